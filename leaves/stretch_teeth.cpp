/*
 * Measures the teeth of a leaf's closed outline by cutting it into stretches, drawing each as a
 * small picture, running the stages on it and joining the findings into one list and one table.
 * The stages answer in margin pixels; runStretch turns these into indices of the outline, and
 * mergeStretches compares them by arc position, which wraps round at the perimeter. Findings are
 * paired with stretches by position, so both lists must keep the same order. Corrections enter
 * twice: first so that the stages measure at the corrected points, then as the final lists of the
 * merge.
 */
#include "stretch_teeth.h"

#include "margin_variables.h"
#include "output.h"
#include "results_table.h"
#include "run.h"
#include "run_state.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace feuilles {

namespace {

constexpr double mmParPouce = 25.4;
// Two points of one kind closer than this along the outline count as the same point; at 1200 dpi
// it is about 11.8 pixels.
constexpr double toleranceMemePointMm = 0.25;
/// A tooth with no sinus found on either side is taken for an end of the
/// leaf when one lies this close to its tip.
constexpr double rayonExtremiteMm = 1.0;
// Marks a value without a measure. It is unequal even to itself, so test for it with std::isnan,
// not with ==.
const double pasNan = std::numeric_limits<double>::quiet_NaN();

/// The stages' lines kept to tell why a stretch stopped; their pictures and
/// files, which belong to a stretch run, dropped.
class SortieEtirement : public revadivo::Sortie {
public:
    // In order of emission: runStretch takes the last one as the reason of a stop.
    std::vector<std::string> lignes;
    void emitLine(const std::string& ligne) override { lignes.push_back(ligne); }
    void emitProgress(const std::string&) override {}
    void writePicture(const std::string&, const cv::Mat&) override {}
    void writeText(const std::string&, const std::string&) override {}
};

// The second modulo brings negative indices back into range: wrap(-1, 5) is (-1 + 5) % 5 = 4. `n`
// must not be zero.
int wrap(int i, int n) { return ((i % n) + n) % n; }
// Same idea for arc positions, with `p` above zero: -30 on a perimeter of 100 gives 70. The outer
// fmod also turns a sum that rounds up to `p` into 0.
double wrapArc(double s, double p) { return std::fmod(std::fmod(s, p) + p, p); }
/// The shorter way round between two arc positions.
double arcDistance(double a, double b, double p) {
    // Positions 98 and 3 on a perimeter of 100 give 95 one way round, hence a distance of 5.
    const double d = wrapArc(a - b, p);
    return std::min(d, p - d);
}

// Both ends are included and the walk may pass index 0: with n = 10, from 8 to 1 gives 8, 9, 0, 1.
// The limit of `n` indices ends the loop even if `fin` is never met.
std::vector<int> stretchIndices(const Etirement& e, int n) {
    std::vector<int> indices;
    for (int i = e.debut;; i = wrap(i + 1, n)) {
        indices.push_back(i);
        if (i == e.fin || static_cast<int>(indices.size()) >= n) break;
    }
    return indices;
}

/// The outline index among `piece` nearest to the scan point `p`.
int nearestIndex(const ContourFerme& contour, const std::vector<int>& piece, const cv::Point2d& p) {
    // `piece` must not be empty. Searching it alone, not the whole outline, keeps a point from
    // landing on another part of the leaf that passes close by.
    int meilleur = piece.front();
    double d2 = std::numeric_limits<double>::infinity();
    for (int i : piece) {
        const cv::Point2d d = contour[static_cast<size_t>(i)] - p;
        const double e = d.x * d.x + d.y * d.y;
        if (e < d2) {
            d2 = e;
            meilleur = i;
        }
    }
    return meilleur;
}

/// A tooth or sinus of one stretch, placed on the whole outline.
struct Repere {
    double s = 0;       ///< arc position, 0 to the perimeter
    int indice = 0;
    bool dent = false;
    // Index of the stretch; -1 for a corrected point that falls in no stretch's part.
    int etirement = 0;
    // Arc distance to the nearer end of the stretch; it decides which of two sightings of one
    // point is kept. Stays 0 for corrected points, which are not compared.
    double centralite = 0;  ///< how far inside its stretch, scan pixels
};

}  // namespace

// The state is filled by hand with the drawn stretch, in place of what earlier stages would have
// left, and the stages are entered at "outline". What they find is then carried back to outline
// indices through the stretch's frame.
TrouvailleEtirement runStretch(const ContourFerme& contour, const Etirement& etirement,
                               const CorrectionsContour* corrections) {
    TrouvailleEtirement t;
    SortieEtirement sortie;
    revadivo::EtatAnalyse etat(sortie);
    etat.nomImage = "étirement";
    etat.imageFeuille = drawStretchLeaf(contour, etirement.debut, etirement.fin, etirement.cadre);
    // Assigning a cv::Mat shares its pixels: these pictures are one buffer, so writing into one in
    // place would change the others. Only the colour picture below has its own.
    etat.imageNB = etat.imageFeuille;
    etat.imageGris = etat.imageFeuille;
    cv::cvtColor(etat.imageFeuille, etat.image, cv::COLOR_GRAY2BGR);
    etat.masque = etat.imageFeuille;
    etat.tailleLue = etat.image.size();

    const int n = static_cast<int>(contour.size());
    const std::vector<int> piece = stretchIndices(etirement, n);
    // Run in two parts: corrected points can only be placed once the margin has been walked, and
    // they must be in the state before the "corrections" stage starts.
    revadivo::BilanEtape bilan = revadivo::runStages(etat, "outline", "walk");
    if (!bilan.arret && corrections && !etat.pointsMarge.empty()) {
        // The corrected points of this stretch, each on its nearest margin pixel.
        std::vector<bool> surPiece(contour.size(), false);
        // Lookup table by outline index, so that a corrected point belonging to another stretch is
        // skipped without searching `piece` each time.
        for (int i : piece) surPiece[static_cast<size_t>(i)] = true;
        auto versMarge = [&](const std::vector<int>& indices) {
            revadivo::ListeIndices liste;
            for (int i : indices) {
                if (i < 0 || i >= n || !surPiece[static_cast<size_t>(i)]) continue;
                const cv::Point2d q = etirement.cadre.toFrame(contour[static_cast<size_t>(i)]);
                int meilleur = 0;
                double d2 = std::numeric_limits<double>::infinity();
                for (size_t k = 0; k < etat.pointsMarge.size(); ++k) {
                    const double dx = etat.pointsMarge[k].x - q.x, dy = etat.pointsMarge[k].y - q.y;
                    if (dx * dx + dy * dy < d2) {
                        d2 = dx * dx + dy * dy;
                        meilleur = static_cast<int>(k);
                    }
                }
                // A point farther than 2 pixels from the walked margin is dropped: an offset of
                // (1, 1) gives 2 and is kept, (2, 1) gives 5 and is not.
                if (d2 <= 4.0) liste.push_back(meilleur);
            }
            // The user's order is by list, not by margin; sorting puts the indices in the order of
            // the walk.
            std::sort(liste.begin(), liste.end());
            return liste;
        };
        etat.corrections = revadivo::DentsEtSinus{versMarge(corrections->dents), versMarge(corrections->sinus)};
    }
    if (!bilan.arret) bilan = revadivo::runStages(etat, "corrections");
    // A stop does not return early: whatever the state holds is still read below, and the merge
    // counts the stop.
    if (bilan.arret) {
        t.arret = true;
        t.ligneArret = sortie.lignes.empty() ? std::string() : sortie.lignes.back();
    }

    // From margin pixel to scan point, then to the nearest outline index of this stretch. Two
    // neighbouring pixels may give the same index.
    auto surContour = [&](int iMarge) {
        const cv::Point& q = etat.pointsMarge.at(static_cast<size_t>(iMarge));
        return nearestIndex(contour, piece, etirement.cadre.toScan(cv::Point2d(q.x, q.y)));
    };
    for (int i : etat.dents) t.dents.push_back(surContour(i));
    for (int i : etat.sinus) t.sinus.push_back(surContour(i));

    const revadivo::ColonnesResultats colonnes = revadivo::collectResultColumns(etat);
    const std::vector<revadivo::DentMesuree> mesurees = revadivo::tableTeeth(etat);
    for (size_t k = 0; k < mesurees.size(); ++k) {
        ValeursLigne v;
        // Row k of the columns goes with tooth k of the table; a column too short for it leaves
        // NaN.
        for (size_t c = 0; c < v.size(); ++c) v[c] = k < colonnes[c].size() ? colonnes[c][k] : pasNan;
        // Columns 2, 3 and 6 describe the sinus after the tooth. They are blanked here and filled
        // by mergeStretches, since that sinus may come from another stretch.
        v[2] = v[3] = v[6] = pasNan;
        t.dentsMesurees.emplace_back(surContour(mesurees[k].pointe), v);
    }
    for (size_t e = 0; e < etat.largeursSinus.size(); ++e) {
        // Measured sinuses start `decalage` places into the list: with an offset of 1, width 0
        // belongs to sinus 1.
        const size_t s = e + static_cast<size_t>(etat.decalage);
        if (s >= etat.sinus.size()) break;
        const double angle = e < etat.anglesSinus.size() ? etat.anglesSinus[e] : pasNan;
        const double hauteur = e < etat.hauteursSinus.size() ? etat.hauteursSinus[e] : pasNan;
        // Width, height, angle, in the order mergeStretches copies them into columns 2, 3 and 6.
        t.sinusMesures.push_back({surContour(etat.sinus[s]), {etat.largeursSinus[e], hauteur, angle}});
    }
    t.profondeurMax = etat.profondeurMax;
    return t;
}

// The two outline points farthest apart. Such a pair lies on the convex hull, so comparing the
// hull's points two by two is enough and spares the whole outline. Fewer than two points give {0,
// 0}.
std::pair<int, int> findLengthEnds(const ContourFerme& contour) {
    if (contour.size() < 2) return {0, 0};
    // convexHull takes 32-bit points only; the distances below still use the outline's doubles.
    std::vector<cv::Point2f> points;
    points.reserve(contour.size());
    for (const cv::Point2d& p : contour) points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    std::vector<int> enveloppe;
    // The last argument asks for indices into the outline instead of points.
    cv::convexHull(points, enveloppe, false, false);
    std::pair<int, int> ends{0, 0};
    double loin = -1;
    for (size_t a = 0; a < enveloppe.size(); ++a)
        for (size_t b = a + 1; b < enveloppe.size(); ++b) {
            const cv::Point2d d = contour[static_cast<size_t>(enveloppe[a])] - contour[static_cast<size_t>(enveloppe[b])];
            const double e = d.x * d.x + d.y * d.y;
            if (e > loin) {
                loin = e;
                ends = {enveloppe[a], enveloppe[b]};
            }
        }
    return ends;
}

// Gives each stretch a part of the outline, keeps the points found in it, joins double sightings,
// drops teeth at `jamaisDents`, then builds a row for each tooth that has a sinus on both sides
// and measures. `horsMarge` is either empty or holds one flag per outline point.
DentsDuContour mergeStretches(const ContourFerme& contour, double dpi, const std::vector<Etirement>& etirements,
                              const std::vector<TrouvailleEtirement>& trouvailles,
                              const std::vector<int>& jamaisDents, const CorrectionsContour* corrections,
                              const std::vector<bool>& horsMarge) {
    DentsDuContour resultat;
    resultat.etirements = static_cast<int>(etirements.size());
    const int n = static_cast<int>(contour.size());
    if (etirements.empty() || n == 0) return resultat;
    const std::vector<double> abscisses = measureArcPositions(contour);
    const double p = perimeterOf(contour);
    const double pixelsParMm = dpi / mmParPouce;
    const double tolerance = toleranceMemePointMm * pixelsParMm;
    auto arc = [&](int i) { return abscisses[static_cast<size_t>(i)]; };
    const size_t m = etirements.size();

    for (const TrouvailleEtirement& t : trouvailles)
        if (t.arret) {
            // The count goes up for each stopped stretch, but only the first one's line is kept.
            if (resultat.etirementsArretes++ == 0) resultat.ligneArret = t.ligneArret;
        }

    // Where each stretch's part begins and ends, 0 to the perimeter.
    std::vector<double> debuts(m), fins(m);
    for (size_t j = 0; j < m; ++j) {
        debuts[j] = wrapArc(etirements[j].debutCoeur, p);
        fins[j] = wrapArc(etirements[j].finCoeur, p);
    }
    // Between two neighbours, the border moves to where neither found a
    // point, so that no tooth is taken twice or lost at it.
    for (size_t j = 0; j < m; ++j) {
        const size_t k = (j + 1) % m;
        // Only parts that touch share a border to move; where margin was left out between them,
        // both ends stay as planned.
        if (m < 2 || arcDistance(fins[j], debuts[k], p) > 1e-6) continue;
        auto longueur = [&](size_t e) { return wrapArc(arc(etirements[e].fin) - arc(etirements[e].debut), p); };
        // The border may shift by at most an eighth of the shorter stretch, tried in 41 positions:
        // for 800 pixels, from -100 to +100 by steps of 5.
        const double marge = std::min(longueur(j), longueur(k)) / 8;
        std::vector<double> voisins;
        for (size_t e : {j, k}) {
            for (int i : trouvailles[e].dents) voisins.push_back(arc(i));
            for (int i : trouvailles[e].sinus) voisins.push_back(arc(i));
        }
        double meilleur = fins[j], ecart = -1;
        for (int pas = -20; pas <= 20; ++pas) {
            const double c = fins[j] + marge * pas / 20.0;
            double proche = std::numeric_limits<double>::infinity();
            for (double v : voisins) proche = std::min(proche, arcDistance(c, v, p));
            // Ties go to the planned border.
            if (proche > ecart + 1e-9) {
                ecart = proche;
                meilleur = c;
            }
        }
        // Both sides take the same value, so the parts still touch without overlapping. The shift
        // may have crossed arc 0, hence the wrap.
        fins[j] = debuts[k] = wrapArc(meilleur, p);
    }

    std::vector<Repere> reperes;
    for (size_t j = 0; j < m; ++j) {
        const double longueurCoeur = wrapArc(fins[j] - debuts[j], p);
        const double sDebut = arc(etirements[j].debut);
        const double longueurEtirement = wrapArc(arc(etirements[j].fin) - sDebut, p);
        auto prendre = [&](int i, bool dent) {
            const double s = arc(i);
            // The start belongs to the part and the end does not, so a point right on a shared
            // border is taken once. For a part from 950 to 50 on a perimeter of 1000, the length
            // is 100: position 20 gives 70 and is taken, 50 gives 100 and is left.
            if (wrapArc(s - debuts[j], p) >= longueurCoeur) return;
            const double r = wrapArc(s - sDebut, p);
            reperes.push_back({s, i, dent, static_cast<int>(j), std::min(r, longueurEtirement - r)});
        };
        for (int i : trouvailles[j].dents) prendre(i, true);
        for (int i : trouvailles[j].sinus) prendre(i, false);
    }
    std::sort(reperes.begin(), reperes.end(), [](const Repere& a, const Repere& b) { return a.s < b.s; });

    // One point found by two stretches: the one that saw it farther from its ends.
    for (bool fusion = true; fusion && reperes.size() > 1;) {
        fusion = false;
        for (size_t a = 0; a < reperes.size() && reperes.size() > 1; ++a) {
            // The modulo also compares the last point with the first, which may be neighbours
            // across arc 0.
            const size_t b = (a + 1) % reperes.size();
            const Repere &ra = reperes[a], &rb = reperes[b];
            // Two close points from the same stretch are left alone: the stages saw them as
            // distinct.
            if (ra.dent != rb.dent || ra.etirement == rb.etirement || arcDistance(ra.s, rb.s, p) > tolerance)
                continue;
            // On equal centrality the earlier point stays. Erasing shifts the list and invalidates
            // the references, so the search starts again from the beginning.
            reperes.erase(reperes.begin() + static_cast<long>(ra.centralite >= rb.centralite ? b : a));
            fusion = true;
            break;
        }
    }

    // The ends of the leaf are never teeth.
    const size_t total = reperes.size();
    // Nearest sinus before (-1) or after (+1) point q, skipping teeth; null when there is none.
    // The -1 cast to unsigned wraps, but adding `total` first makes the sum right: q = 0, total =
    // 5, one step back gives 4.
    auto sinusVoisin = [&](size_t q, int sens) -> const Repere* {
        for (size_t pas = 1; pas < total; ++pas) {
            const Repere& r = reperes[(q + total + static_cast<size_t>(sens) * pas) % total];
            if (!r.dent) return &r;
        }
        return nullptr;
    };
    std::vector<bool> garde(total, true);
    for (size_t q = 0; q < total; ++q) {
        if (!reperes[q].dent) continue;
        const Repere* avant = sinusVoisin(q, -1);
        const Repere* apres = sinusVoisin(q, +1);
        for (int x : jamaisDents) {
            if (x < 0 || x >= n) continue;
            const double sx = arc(x);
            if (avant && apres) {
                // An end anywhere between the two sinuses drops the tooth, however far from its
                // tip: with sinuses at 100 and 300 and an end at 250, 150 < 200, so it goes.
                if (wrapArc(sx - avant->s, p) < wrapArc(apres->s - avant->s, p)) garde[q] = false;
            } else if (arcDistance(sx, reperes[q].s, p) < rayonExtremiteMm * pixelsParMm) {
                // Without sinuses to bound the tooth, closeness to the tip decides: under 1 mm,
                // about 47 pixels at 1200 dpi.
                garde[q] = false;
            }
        }
    }
    std::vector<Repere> retenus;
    for (size_t q = 0; q < total; ++q)
        if (garde[q]) retenus.push_back(reperes[q]);
    if (corrections) {
        // The user's lists are final; each point goes with the stretch whose
        // part holds it, for its measures.
        retenus.clear();
        for (bool dent : {true, false})
            for (int i : dent ? corrections->dents : corrections->sinus) {
                // Indices come from outside this run; one beyond the outline would read past the
                // arc table.
                if (i < 0 || i >= n) continue;
                Repere r{arc(i), i, dent, -1, 0};
                for (size_t j = 0; j < m; ++j)
                    if (wrapArc(r.s - debuts[j], p) < wrapArc(fins[j] - debuts[j], p)) r.etirement = static_cast<int>(j);
                retenus.push_back(r);
            }
        std::sort(retenus.begin(), retenus.end(), [](const Repere& a, const Repere& b) { return a.s < b.s; });
    }

    // These lists are in arc order and may hold more teeth than there are rows: the tests below
    // drop rows, not points.
    for (const Repere& r : retenus) (r.dent ? resultat.dents : resultat.sinus).push_back(r.indice);

    // The rows: teeth between two sinuses, each with the stages' measures of
    // the stretch that gave it (else of any stretch that measured the same tip).
    const double pixelEtapes = mmParPouce / 1200.0;
    // With fewer than three points, the neighbours before and after a tooth would be the same
    // point.
    const size_t nr = retenus.size();
    for (size_t q = 0; q < nr && nr >= 3; ++q) {
        const Repere& r = retenus[q];
        const Repere& avant = retenus[(q + nr - 1) % nr];
        const Repere& apres = retenus[(q + 1) % nr];
        if (!r.dent || avant.dent || apres.dent) continue;
        bool surLeBord = false;
        // Walks the outline from one sinus up to the next, wrapping at its end; a single flagged
        // point on the way costs the tooth its row.
        if (!horsMarge.empty())
            for (int i = avant.indice; i != apres.indice && !surLeBord; i = wrap(i + 1, n))
                surLeBord = horsMarge[static_cast<size_t>(i)];
        if (surLeBord) continue;
        const ValeursLigne* valeurs = nullptr;
        if (r.etirement >= 0)
            for (const auto& [i, v] : trouvailles[static_cast<size_t>(r.etirement)].dentsMesurees)
                if (i == r.indice) valeurs = &v;
        for (size_t j = 0; j < m && !valeurs; ++j)
            for (const auto& [i, v] : trouvailles[j].dentsMesurees)
                if (!valeurs && arcDistance(arc(i), r.s, p) <= tolerance) valeurs = &v;
        // No stretch measured this tip, which can happen to a corrected tooth: it stays in the
        // list but gets no row.
        if (!valeurs) continue;
        LigneDent ligne;
        ligne.valeurs = *valeurs;
        const std::array<double, 3>* sinus = nullptr;
        if (apres.etirement >= 0)
            for (const auto& [i, v] : trouvailles[static_cast<size_t>(apres.etirement)].sinusMesures)
                if (i == apres.indice) sinus = &v;
        for (size_t j = 0; j < m && !sinus; ++j)
            for (const auto& [i, v] : trouvailles[j].sinusMesures)
                if (!sinus && arcDistance(arc(i), apres.s, p) <= tolerance) sinus = &v;
        // When no measure is found for the sinus, the row is kept and its three columns stay NaN.
        if (sinus) {
            ligne.valeurs[2] = (*sinus)[0];
            ligne.valeurs[3] = (*sinus)[1];
            ligne.valeurs[6] = (*sinus)[2];
        }
        ligne.dent.sinusAvant = avant.indice;
        ligne.dent.sommet = r.indice;
        ligne.dent.sinusApres = apres.indice;
        ligne.dent.genre = GenreDent::primaire;
        // The stages' lengths are in pixels of 1200 dpi, whatever the scan's own resolution: a
        // width of 60 is 60 × 25.4 / 1200 = 1.27 mm.
        ligne.dent.largeurMm = ligne.valeurs[0] * pixelEtapes;
        ligne.dent.hauteurMm = ligne.valeurs[1] * pixelEtapes;
        ligne.dent.confiance = 1.0;
        resultat.lignes.push_back(ligne);
    }
    for (const TrouvailleEtirement& t : trouvailles) resultat.profondeurMax = std::max(resultat.profondeurMax, t.profondeurMax);
    return resultat;
}

DentsDuContour findOutlineTeeth(const ContourFerme& contour, double dpi, const std::vector<bool>& horsMarge,
                                const CorrectionsContour* corrections) {
    const std::vector<Etirement> etirements = cutStretches(contour, dpi, horsMarge);
    std::vector<TrouvailleEtirement> trouvailles;
    trouvailles.reserve(etirements.size());
    // One finding per stretch, pushed even when the stretch stopped, so that positions still match
    // in the merge.
    for (const Etirement& e : etirements) trouvailles.push_back(runStretch(contour, e, corrections));
    const std::pair<int, int> bouts = findLengthEnds(contour);
    DentsDuContour d =
        mergeStretches(contour, dpi, etirements, trouvailles, {bouts.first, bouts.second}, corrections, horsMarge);
    // Set here because mergeStretches receives the ends only as points to keep free of teeth and
    // does not record them.
    d.extremites = {{bouts.first, bouts.second}};
    return d;
}

}  // namespace feuilles
