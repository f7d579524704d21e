#include "outline_detector.h"

#include "tooth_hierarchy.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace feuilles {

// Why merging sinuses and not scale-space smoothing or curvature peaks: a
// tooth is defined by its two sinuses and its height above the line joining
// them, so the detector works in those terms. Every concave turn of the
// lightly smoothed outline is a candidate sinus; the shallowest notch (its
// depth below the line joining the tips on either side) is merged away
// first, as a botanist looks past a nick to the sinus that bounds a tooth,
// until every projection left reaches the thresholds. Heights are measured
// against local chords, so a curving blade, the apex's turn or a tilted
// flank do not change them, and one merge order gives the lobes (merging on
// to a lobe's depth), the teeth and, from the notches left, the subsidiary
// teeth, with no scale to choose per leaf. Smoothing is kept to half the
// scan's true pixel: it removes the outline's own jitter and the steps of an
// enlarged picture, and nothing the scan can show.

namespace {

// The field's definitions set no size below which a projection stops being
// a tooth; these floors are ours, kept under the smallest teeth botanists
// count (serrulate margins, about 0.2 mm) so that the scan's sampling is the
// floor that binds at 300 dpi and coarser.
constexpr double kHauteurTerrainMm = 0.1;
constexpr double kLargeurTerrainMm = 0.2;
// A scan shows a projection when it spans two of its pixels in height and
// four in width (two on each flank): less and a tooth cannot be told from
// the edge's own sampling noise.
constexpr double kPixelsHauteur = 2.0;
constexpr double kPixelsLargeur = 4.0;
// A projection lower than a tenth of its width is an undulation of the
// margin (a sinuate margin), not a tooth.
constexpr double kRapportMin = 0.1;
// A sinus incised a quarter of the way from the margin to the midvein
// bounds a lobe.
constexpr double kPartLobe = 0.25;
constexpr double kLissagePixels = 0.5;

double distanceBetween(const cv::Point2d& a, const cv::Point2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct FormeContour {
    int feretA = 0, feretB = 0;   ///< outline indices of the two points farthest apart
    double largeurMin = 0.0;      ///< narrowest width over all directions (pixels)
    cv::Point2d centroide;
};

/// The outline's Feret ends, narrowest width (rotating the hull's edges) and
/// centroid.
FormeContour measureShape(const ContourFerme& contour) {
    FormeContour forme;
    std::vector<cv::Point2f> points(contour.begin(), contour.end());
    std::vector<int> coque;
    cv::convexHull(points, coque, false, false);
    double feret = -1.0;
    for (size_t i = 0; i < coque.size(); ++i)
        for (size_t j = i + 1; j < coque.size(); ++j) {
            const double d = distanceBetween(contour[coque[i]], contour[coque[j]]);
            if (d > feret) {
                feret = d;
                forme.feretA = coque[i];
                forme.feretB = coque[j];
            }
        }
    forme.largeurMin = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < coque.size(); ++i) {
        const cv::Point2d a = contour[coque[i]], b = contour[coque[(i + 1) % coque.size()]];
        const double l = distanceBetween(a, b);
        if (l < 1e-9) continue;
        double loin = 0.0;
        for (int k : coque)
            loin = std::max(loin, std::abs((contour[k].x - a.x) * (b.y - a.y) - (contour[k].y - a.y) * (b.x - a.x)) / l);
        forme.largeurMin = std::min(forme.largeurMin, loin);
    }
    if (!std::isfinite(forme.largeurMin)) forme.largeurMin = 0.0;
    double aire = 0.0, cx = 0.0, cy = 0.0;
    for (size_t i = 0; i < contour.size(); ++i) {
        const cv::Point2d& p = contour[i];
        const cv::Point2d& q = contour[(i + 1) % contour.size()];
        const double c = p.x * q.y - q.x * p.y;
        aire += c;
        cx += (p.x + q.x) * c;
        cy += (p.y + q.y) * c;
    }
    forme.centroide = std::abs(aire) > 1e-12 ? cv::Point2d(cx / (3.0 * aire), cy / (3.0 * aire)) : contour[0];
    return forme;
}

/// The blade as an open path resampled every `pasPx` pixels along its arc,
/// with, for each sample, the path vertex nearest it in arc length.
struct Trajet {
    std::vector<cv::Point2d> points;
    std::vector<int> sommetProche;  ///< index into the path's vertices
};

Trajet resampleByArcLength(const std::vector<cv::Point2d>& chemin, double pasPx) {
    Trajet t;
    std::vector<double> abscisse(chemin.size(), 0.0);
    for (size_t i = 1; i < chemin.size(); ++i) abscisse[i] = abscisse[i - 1] + distanceBetween(chemin[i - 1], chemin[i]);
    const double total = abscisse.back();
    const int n = std::max(2, static_cast<int>(std::ceil(total / pasPx)) + 1);
    const double pas = total / (n - 1);
    size_t seg = 0;
    for (int k = 0; k < n; ++k) {
        const double s = std::min(total, k * pas);
        while (seg + 2 < chemin.size() && abscisse[seg + 1] < s) ++seg;
        const double l = abscisse[seg + 1] - abscisse[seg];
        const double u = l > 0 ? std::clamp((s - abscisse[seg]) / l, 0.0, 1.0) : 0.0;
        t.points.push_back(chemin[seg] + u * (chemin[seg + 1] - chemin[seg]));
        t.sommetProche.push_back(static_cast<int>(u < 0.5 ? seg : seg + 1));
    }
    return t;
}

/// Gaussian smoothing by arc length, `sigma` in samples; around the ring
/// when `ferme` (the last sample repeating the first), otherwise with the
/// kernel cut and renormalised at the ends.
std::vector<cv::Point2d> smoothAlongArc(const std::vector<cv::Point2d>& p, double sigma, bool ferme) {
    if (sigma < 0.3 || p.size() < 3) return p;
    const int r = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<double> noyau(2 * r + 1);
    for (int k = -r; k <= r; ++k) noyau[k + r] = std::exp(-0.5 * k * k / (sigma * sigma));
    const int n = static_cast<int>(p.size());
    const int anneau = ferme ? n - 1 : n;
    std::vector<cv::Point2d> q(n);
    for (int i = 0; i < anneau; ++i) {
        cv::Point2d somme(0, 0);
        double poids = 0.0;
        for (int k = -r; k <= r; ++k) {
            int j = i + k;
            if (ferme) j = ((j % anneau) + anneau) % anneau;
            else if (j < 0 || j >= n) continue;
            somme += noyau[k + r] * p[j];
            poids += noyau[k + r];
        }
        q[i] = somme / poids;
    }
    if (ferme) q[n - 1] = q[0];
    return q;
}

/// Candidate sinuses: the sharpest concave turns, each a local minimum of the
/// turning angle over `portee` samples on either side.
std::vector<int> concaveTurns(const std::vector<cv::Point2d>& c, int portee) {
    const int n = static_cast<int>(c.size());
    std::vector<double> virage(n, 0.0);
    for (int i = portee; i + portee < n; ++i) {
        const cv::Point2d a = c[i] - c[i - portee], b = c[i + portee] - c[i];
        // Concave (a turn away from the outside) is negative.
        virage[i] = std::atan2(a.x * b.y - a.y * b.x, a.dot(b));
    }
    std::vector<int> candidats;
    for (int i = portee + 1; i + portee + 1 < n; ++i)
        if (virage[i] < 0 && virage[i] < virage[i - 1] && virage[i] <= virage[i + 1]) candidats.push_back(i);
    return candidats;
}

double confidenceOf(double h, double l, const SeuilsDents& s) {
    const double marge = std::min({h / s.hauteurMinMm, l / s.largeurMinMm, l > 0 ? (h / l) / s.rapportMin : 0.0});
    return marge > 0 ? std::clamp(1.0 - 0.5 / marge, 0.0, 1.0) : 0.0;
}

/// The sinuses that bound lobes. The field: a lobe is a projection whose
/// sinuses are incised at least a quarter of the distance to the midvein,
/// the incision measured from the line joining the two projections' apices
/// beside the sinus, and a blade is lobed when its sinuses reach that. The
/// incision is taken below the hull between the tips on either side: its
/// edge over the sinus joins the apices that stand out nearest on either
/// side, so that merging a shallow sinus beside a lobe does not make the
/// next one look shallow against a tip farther off. Both
/// are read here: each sinus's incision against the distance from that
/// line to the midvein where it is (the midvein taken as the line from the
/// blade's base to its apex; the incision and the distance both read along
/// the one way from the sinus straight across to the midvein), and the
/// blade lobed only when one of them is
/// incised a quarter of the blade's half-width, the distance from the
/// margin to the midvein where the blade is widest. Without the second, a
/// regular tooth near a tapering apex, where the margin closes on the
/// midvein, would be a lobe; without the first, a lobe near the apex, as
/// deep for the blade there as the lower ones, would not. A lobe is a
/// projection: a stretch between two notches that stands out of its
/// sinus-to-sinus line less than a tooth must (a tenth of its width) is
/// none, and the shallower of its two notches is no lobe's sinus; so the
/// concave flank of a drawn-out apex, where the margin closes on the
/// midvein and a small notch is soon a quarter of the way to it, does not
/// split the terminal lobe.
std::vector<int> lobeSinuses(const std::vector<cv::Point2d>& courbe, const std::vector<int>& candidats,
                             const SeuilsDents& seuils, const ReglagesDetection& reglages, const cv::Point2d& base,
                             const cv::Point2d& apex, bool avecNervure) {
    if (!std::isfinite(seuils.profondeurLobeMm)) return {};
    CritereFusion critere;
    critere.partNervureMin = kPartLobe;
    critere.rapportFusionMin = kRapportMin;
    const double demiLargeur = seuils.largeurMaxMm;
    if (avecNervure && !(reglages.demiLargeurLimbeMm > 0)) {
        // A notch the scan cannot show is no sinus, however near the
        // midvein the margin runs (at the apex it meets it).
        critere.partVersNervure = [&](const Encoche& e) {
            if (e.profondeurMm < seuils.hauteurMinMm) return 0.0;
            const cv::Point2d s = courbe[e.fond];
            const cv::Point2d nervure = nearestOnSegment(s, base, apex);
            const double distance = cv::norm(s - nervure);
            double incision = e.profondeurMm;
            if (distance > 0) {
                // "A quarter of the way to the midvein": the way runs from the
                // sinus straight across to the midvein, and the incision is
                // read along that same way, from where it crosses the line
                // joining the apices (the hull's edge). Square to that line
                // instead, the incision comes out short wherever the line is
                // not parallel to the midvein (beside a narrowing base or
                // apex) and is set against a distance taken another way.
                // When the way does not cross the edge between its two ends,
                // the incision square to it stays.
                const cv::Point2d a = courbe[e.bordAvant], b = courbe[e.bordApres];
                const cv::Point2d dehors = (s - nervure) / distance, ab = b - a;
                const double croise = dehors.x * ab.y - dehors.y * ab.x;
                if (std::abs(croise) > 1e-12) {
                    const double t = ((a.x - s.x) * ab.y - (a.y - s.y) * ab.x) / croise;
                    const cv::Point2d x = s + t * dehors;
                    const double u = (x - a).dot(ab) / ab.dot(ab);
                    if (t > 0 && u >= 0 && u <= 1) incision = t;
                }
            }
            return incision / (incision + distance);
        };
    } else {
        // No apex, or the blade's half-width given: the distance to the
        // midvein is that half-width all along.
        critere.partVersNervure = [demiLargeur](const Encoche& e) {
            return demiLargeur > 0 ? e.profondeurMm / demiLargeur : std::numeric_limits<double>::infinity();
        };
    }
    std::vector<int> lobes = mergeSinuses(courbe, candidats, {}, critere);
    const std::vector<ProjectionMarge> projections = projectionsBetween(courbe, lobes);
    bool lobe = false;
    for (size_t i = 0; i < lobes.size() && !lobe; ++i)
        lobe = notchBetween(courbe, projections[i].sommet, projections[i + 1].sommet).profondeurMm >=
               seuils.profondeurLobeMm;
    if (!lobe) lobes.clear();
    return lobes;
}

}  // namespace

int DetectionContour::primaryCount() const {
    return static_cast<int>(std::count_if(dents.begin(), dents.end(), [](const DentContour& d) { return d.genre == GenreDent::primaire; }));
}

int DetectionContour::subsidiaryCount() const {
    return static_cast<int>(dents.size()) - primaryCount();
}

SeuilsDents toothThresholds(double mmParPixelNatif, double demiLargeurLimbeMm) {
    SeuilsDents s;
    s.hauteurMinMm = std::max(kHauteurTerrainMm, kPixelsHauteur * mmParPixelNatif);
    s.largeurMinMm = std::max(kLargeurTerrainMm, kPixelsLargeur * mmParPixelNatif);
    s.rapportMin = kRapportMin;
    s.largeurMaxMm = demiLargeurLimbeMm;
    s.profondeurLobeMm = kPartLobe * demiLargeurLimbeMm;
    s.lissageMm = kLissagePixels * mmParPixelNatif;
    s.rapportSubsidiaire = kRapportSubsidiaire;
    return s;
}

DetectionContour findOutlineTeeth(const ContourFerme& contour, double mmParPixel, double mmParPixelNatif,
                                  const CoupePetiole& petiole, const ReglagesDetection& reglages) {
    if (!(mmParPixel > 0) || !std::isfinite(mmParPixel) || !(mmParPixelNatif > 0) || !std::isfinite(mmParPixelNatif))
        throw std::invalid_argument("findOutlineTeeth: the scale must be a positive number of mm per pixel");
    const int n = static_cast<int>(contour.size());
    if (petiole.presente() && (petiole.debut >= n || petiole.fin >= n || petiole.debut == petiole.fin))
        throw std::invalid_argument("findOutlineTeeth: the petiole cut lies outside the outline");
    // Detail finer than the outline's own frame is not there either.
    const double mmNatif = std::max(mmParPixelNatif, mmParPixel);

    DetectionContour res;
    if (n < 8) {
        res.seuils = toothThresholds(mmNatif, reglages.demiLargeurLimbeMm);
        return res;
    }
    const FormeContour forme = measureShape(contour);
    const double demiLargeur = reglages.demiLargeurLimbeMm > 0 ? reglages.demiLargeurLimbeMm : 0.5 * forme.largeurMin * mmParPixel;
    res.seuils = toothThresholds(mmNatif, demiLargeur);
    const SeuilsDents& seuils = res.seuils;

    // The blade as an open path: from the petiole cut round to it, or, with
    // no petiole, from the base round to the base, the base being the end of
    // the blade's length nearer its centroid (blades are broader below the
    // middle more often than above). The path's ends are never inside a tooth.
    int depart, longueur;
    cv::Point2d pointBase;
    if (petiole.presente()) {
        depart = petiole.debut;
        longueur = ((petiole.fin - petiole.debut) % n + n) % n + 1;
        pointBase = 0.5 * (contour[petiole.debut] + contour[petiole.fin]);
    } else {
        const bool aEstBase = distanceBetween(contour[forme.feretA], forme.centroide) <=
                              distanceBetween(contour[forme.feretB], forme.centroide);
        depart = aEstBase ? forme.feretA : forme.feretB;
        longueur = n + 1;
        pointBase = contour[depart];
        res.baseLimbe = depart;
    }
    std::vector<cv::Point2d> chemin(longueur);
    for (int k = 0; k < longueur; ++k) chemin[k] = contour[(depart + k) % n];
    const auto indiceContour = [&](int sommetChemin) { return (depart + sommetChemin) % n; };

    int sommetChemin = -1;
    if (reglages.sommetDuLimbe) {
        double loin = -1.0;
        for (int k = 0; k < longueur; ++k) {
            const double d = distanceBetween(chemin[k], pointBase);
            if (d > loin) {
                loin = d;
                sommetChemin = k;
            }
        }
        res.sommetLimbe = indiceContour(sommetChemin);
    }

    // Resample finer than a quarter of the true pixel (and than the frame),
    // in millimetres from here on.
    double perimetrePx = 0.0;
    for (int k = 1; k < longueur; ++k) perimetrePx += distanceBetween(chemin[k - 1], chemin[k]);
    const double pasMm = std::max(std::min(0.25 * mmNatif, mmParPixel), perimetrePx * mmParPixel / 200000.0);
    Trajet trajet = resampleByArcLength(chemin, pasMm / mmParPixel);
    for (cv::Point2d& p : trajet.points) p *= mmParPixel;
    const std::vector<cv::Point2d> courbe = smoothAlongArc(trajet.points, seuils.lissageMm / pasMm, !petiole.presente());
    const int m = static_cast<int>(courbe.size());
    const int portee = std::max(1, static_cast<int>(std::lround(seuils.lissageMm / pasMm)));
    const std::vector<int> candidats = concaveTurns(courbe, portee);

    int sommetCourbe = -1;
    if (sommetChemin >= 0) {
        for (int j = 0; j < m; ++j)
            if (trajet.sommetProche[j] >= sommetChemin) {
                sommetCourbe = j;
                break;
            }
    }

    // Lobes first: the sinuses that are still there once every notch
    // incised less than a quarter of the way to the midvein is merged away.
    // They bound everything below.
    const std::vector<int> lobes = lobeSinuses(courbe, candidats, seuils, reglages, pointBase * mmParPixel,
                                               sommetCourbe >= 0 ? courbe[sommetCourbe] : pointBase * mmParPixel,
                                               sommetCourbe >= 0);

    // Teeth by the field's floors alone, then by the scan's sampling: what
    // the second pass takes away is set aside as under the scan's sampling.
    CritereFusion critereTerrain;
    critereTerrain.profondeurMinMm = critereTerrain.hauteurMinMm = kHauteurTerrainMm;
    critereTerrain.largeurMinMm = kLargeurTerrainMm;
    critereTerrain.rapportMin = kRapportMin;
    const std::vector<int> sinusTerrain = mergeSinuses(courbe, candidats, lobes, critereTerrain);
    CritereFusion critere;
    critere.profondeurMinMm = critere.hauteurMinMm = seuils.hauteurMinMm;
    critere.largeurMinMm = seuils.largeurMinMm;
    critere.rapportMin = seuils.rapportMin;
    std::vector<int> sinusBruts = mergeSinuses(courbe, sinusTerrain, lobes, critere);
    // A sinus is a notch between two projections. On a whole leaf the
    // path's ends are the blade's own, at the petiole's insertion, and cut
    // through no tooth (a stretch's ends, at the picture's edges, may: a half
    // tooth there is kept). The concave turn where the stalk flares into the
    // base, a few pixels past the cut, has nothing standing out between it
    // and the cut: it is no sinus, and the blade beyond it (the smooth base
    // below the lowest tooth) is the path's end, not a projection a tooth
    // could ride on.
    if (petiole.presente() && reglages.sommetDuLimbe) {
        const auto rienAvant = [&](int a, int b) {
            double h = 0.0;
            farthestOutside(courbe, a, b, &h);
            return h < seuils.hauteurMinMm;
        };
        while (!sinusBruts.empty() && !std::binary_search(lobes.begin(), lobes.end(), sinusBruts.front()) &&
               rienAvant(0, sinusBruts.front()))
            sinusBruts.erase(sinusBruts.begin());
        while (!sinusBruts.empty() && !std::binary_search(lobes.begin(), lobes.end(), sinusBruts.back()) &&
               rienAvant(sinusBruts.back(), m - 1))
            sinusBruts.pop_back();
    }

    std::vector<int> sinus = settleSinuses(courbe, sinusBruts);
    std::vector<int> bornes;  // lobe sinuses, and the apex's, after settling
    for (size_t i = 0; i < sinus.size(); ++i)
        if (std::binary_search(lobes.begin(), lobes.end(), sinusBruts[i])) bornes.push_back(sinus[i]);
    const std::vector<int> sinusLobes = bornes;
    std::vector<ProjectionMarge> projections = projectionsBetween(courbe, sinus);
    int projectionApex = -1;
    for (size_t i = 0; i < projections.size(); ++i)
        if (sommetCourbe > projections[i].debut && sommetCourbe < projections[i].fin) projectionApex = static_cast<int>(i);
    // The apex and the blade's two ends stand apart: their sinuses are not
    // compared with the teeth's when telling subsidiary notches, as the
    // stretch of blade beyond them would make those notches look shallow.
    if (projectionApex >= 0) {
        if (projections[projectionApex].debut > 0) bornes.push_back(projections[projectionApex].debut);
        if (projections[projectionApex].fin < m - 1) bornes.push_back(projections[projectionApex].fin);
    }
    if (!sinus.empty()) {
        bornes.push_back(sinus.front());
        bornes.push_back(sinus.back());
    }
    std::sort(bornes.begin(), bornes.end());
    const auto estBorne = [&](int i) { return std::binary_search(sinusLobes.begin(), sinusLobes.end(), i); };
    // The margin's direction about a sinus is taken over twice the median
    // width of the projections: a tooth and its neighbours' flanks (on a
    // lobed blade, the notch is measured below the hull instead).
    std::vector<int> largeurs;
    for (const ProjectionMarge& p : projections)
        if (p.bordee) largeurs.push_back(p.fin - p.debut);
    std::nth_element(largeurs.begin(), largeurs.begin() + largeurs.size() / 2, largeurs.end());
    const int porteeNormale = largeurs.empty() ? 1 : std::max(1, largeurs[largeurs.size() / 2] * 2);
    const std::vector<bool> subsidiaire =
        subsidiaryNotches(courbe, sinus, bornes, seuils.rapportSubsidiaire, kVoisinsSubsidiaire, porteeNormale,
                          !sinusLobes.empty());

    const auto enDent = [&](int debut, int sommet, int fin, double h, double l) {
        DentContour d;
        d.sinusAvant = indiceContour(trajet.sommetProche[debut]);
        d.sommet = indiceContour(trajet.sommetProche[sommet]);
        d.sinusApres = indiceContour(trajet.sommetProche[fin]);
        d.hauteurMm = h;
        d.largeurMm = l;
        return d;
    };
    const auto ecarter = [&](const DentContour& d, const char* raison) { res.ecartees.push_back({d, raison}); };

    // A primary tooth spans from primary sinus to primary sinus, the
    // subsidiary teeth on its flanks inside it; its tip is the one standing
    // highest above that span.
    std::vector<std::pair<int, DentContour>> comptees;  // (tip on the curve, tooth)
    size_t premier = 0;
    while (premier < projections.size()) {
        size_t dernier = premier;
        while (dernier < sinus.size() && subsidiaire[dernier]) ++dernier;
        int debut = projections[premier].debut, fin = projections[dernier].fin;
        const bool bordee = premier > 0 && dernier + 1 < projections.size();
        double hauteur = 0.0;
        int principal = static_cast<int>(premier);
        int sommet = farthestOutside(courbe, debut, fin, &hauteur);
        double largeur = distanceBetween(courbe[debut], courbe[fin]);
        const bool apex = projectionApex >= static_cast<int>(premier) && projectionApex <= static_cast<int>(dernier);
        // Between two lobe sinuses with no tooth's sinus: a whole lobe.
        const bool lobeEntier = bordee && estBorne(debut) && estBorne(fin) && premier == dernier;
        // The last tooth before a lobe's sinus, the apex or an end runs down
        // into that smooth sinus with no notch of its own: its foot on that
        // side is where its flank meets the sinus's curve, the sharpest
        // concave turn at the tooth's own scale. A whole lobe has no such
        // tooth: its flanks are its own.
        for (const bool cote : {true, false}) {
            const int borne = cote ? debut : fin;
            const bool echoue = hauteur < seuils.rapportMin * largeur || largeur > seuils.largeurMaxMm;
            if (!bordee || apex || lobeEntier || !echoue || !std::binary_search(bornes.begin(), bornes.end(), borne))
                continue;
            const int autre = cote ? fin : debut;
            const int portee = std::abs(autre - sommet) / 2;
            // A lobe's sinus can be narrower than the tooth's foot and turn in
            // more sharply: no turn measured over a span that reaches it is
            // looked at. (The apex's and an end's are broad.)
            const int recul = estBorne(borne) ? portee : 0;
            const int pied = footBeside(courbe, cote ? debut + recul : sommet, cote ? sommet : fin - recul, portee);
            if (pied < 0) continue;
            (cote ? debut : fin) = pied;
            sommet = farthestOutside(courbe, debut, fin, &hauteur);
            largeur = distanceBetween(courbe[debut], courbe[fin]);
        }
        for (size_t i = premier; i <= dernier; ++i)
            if (sommet >= projections[i].debut && sommet <= projections[i].fin) principal = static_cast<int>(i);
        DentContour primaire = enDent(debut, sommet, fin, hauteur, largeur);
        primaire.confiance = confidenceOf(hauteur, largeur, seuils);
        if (apex) {
            ecarter(primaire, kRaisonApex);
        } else if (lobeEntier) {
            ecarter(primaire, kRaisonLobe);
        } else if (bordee && !lobes.empty() && hauteur >= seuils.profondeurLobeMm) {
            // On a lobed blade, a projection as high as the blade's sinuses
            // must be incised is a lobe or the blade's base, whichever the
            // lobes below say, and no tooth.
            ecarter(primaire, kRaisonFormeLimbe);
        } else if (bordee && largeur > seuils.largeurMaxMm) {
            ecarter(primaire, kRaisonFormeLimbe);
        } else if (bordee && hauteur < seuils.rapportMin * largeur) {
            ecarter(primaire, kRaisonOndulation);
        } else if (bordee) {
            comptees.emplace_back(sommet, primaire);
        }
        if (!apex) {
            for (size_t i = premier; i <= dernier; ++i) {
                const ProjectionMarge& p = projections[i];
                if (static_cast<int>(i) == principal || !p.bordee) continue;
                if (p.hauteurMm < seuils.rapportMin * p.largeurMm) continue;
                DentContour d = enDent(p.debut, p.sommet, p.fin, p.hauteurMm, p.largeurMm);
                d.genre = GenreDent::subsidiaire;
                d.confiance = confidenceOf(p.hauteurMm, p.largeurMm, seuils);
                comptees.emplace_back(p.sommet, d);
            }
        }
        premier = dernier + 1;
    }
    std::sort(comptees.begin(), comptees.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& c : comptees) res.dents.push_back(c.second);
    res.margeDentee = res.primaryCount() > 0;

    // Lobes that carry teeth are set aside whole, once.
    const std::vector<ProjectionMarge> projectionsLobes = projectionsBetween(courbe, lobes);
    // Between two lobe sinuses, a lobe. The blade's base beside the lowest
    // ones makes two basal lobes (a palmate or cordate blade's) when the
    // base is itself a sinus, incised below the line joining their apices
    // as deep as the blade's sinuses must be; a base that stands out of
    // that line is the blade's own and no lobe.
    bool lobesBasaux = false;
    if (!lobes.empty()) {
        const cv::Point2d a = courbe[projectionsLobes.back().sommet], b = courbe[projectionsLobes.front().sommet];
        const cv::Point2d base = pointBase * mmParPixel, ab = b - a;
        const double l = std::hypot(ab.x, ab.y);
        lobesBasaux = l > 0 && -((base.x - a.x) * ab.y - (base.y - a.y) * ab.x) / l >= seuils.profondeurLobeMm;
    }
    for (const ProjectionMarge& p : projectionsLobes) {
        if (lobes.empty() || (!p.bordee && !lobesBasaux)) continue;
        DentContour d = enDent(p.debut, p.sommet, p.fin, p.hauteurMm, p.largeurMm);
        const bool dejaLa = std::any_of(res.ecartees.begin(), res.ecartees.end(), [&](const ProjectionEcartee& e) {
            return e.raison == kRaisonLobe &&
                   distanceBetween(contour[e.forme.sommet], contour[d.sommet]) * mmParPixel <= 0.25 * p.largeurMm;
        });
        if (!dejaLa) ecarter(d, kRaisonLobe);
    }

    // What the field's floors keep and the scan's sampling does not.
    if (sinusTerrain.size() != sinusBruts.size()) {
        for (const ProjectionMarge& p : projectionsBetween(courbe, sinusTerrain)) {
            if (!p.bordee || (sommetCourbe > p.debut && sommetCourbe < p.fin)) continue;
            if (p.hauteurMm >= seuils.profondeurLobeMm || p.largeurMm > seuils.largeurMaxMm) continue;
            const double proche = std::max(seuils.hauteurMinMm, 0.25 * p.largeurMm);
            const bool gardee = std::any_of(comptees.begin(), comptees.end(), [&](const auto& c) {
                return distanceBetween(courbe[c.first], courbe[p.sommet]) <= proche;
            }) || std::any_of(projections.begin(), projections.end(), [&](const ProjectionMarge& q) {
                return distanceBetween(courbe[q.sommet], courbe[p.sommet]) <= proche;
            });
            if (!gardee) ecarter(enDent(p.debut, p.sommet, p.fin, p.hauteurMm, p.largeurMm), kRaisonSousResolution);
        }
    }
    return res;
}

}  // namespace feuilles
