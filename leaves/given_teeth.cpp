#include "given_teeth.h"

#include "outline_detector.h"
#include "stretch_teeth.h"
#include "tooth_hierarchy.h"

#include <algorithm>
#include <cmath>

namespace feuilles {

namespace {

/// Distance of `p` inside the line a→b (the outline has its outside on the
/// left of its direction in image coordinates); negative outside.
double insideOf(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& p) {
    const cv::Point2d ab = b - a;
    const double l = std::hypot(ab.x, ab.y);
    if (l <= 0.0) return 0.0;
    return (ab.x * (p.y - a.y) - ab.y * (p.x - a.x)) / l;
}

/// The centroid of the area the closed outline encloses.
cv::Point2d areaCentroid(const ContourFerme& c) {
    double aire = 0.0, x = 0.0, y = 0.0;
    for (size_t i = 0, n = c.size(); i < n; ++i) {
        const cv::Point2d& a = c[i];
        const cv::Point2d& b = c[(i + 1) % n];
        const double w = a.x * b.y - b.x * a.y;
        aire += w;
        x += (a.x + b.x) * w;
        y += (a.y + b.y) * w;
    }
    if (aire == 0.0) return c.empty() ? cv::Point2d() : c.front();
    return {x / (3.0 * aire), y / (3.0 * aire)};
}

}  // namespace

std::vector<DentContour> readGivenTeeth(const ContourFerme& contour, const std::vector<int>& dentsDonnees,
                                        const std::vector<std::optional<GenreDent>>& genresDonnes,
                                        const std::vector<int>& sinus, const CoupePetiole& petiole, double mmParPixel) {
    const int n = static_cast<int>(contour.size());
    std::vector<DentContour> resultat(dentsDonnees.size());
    for (size_t k = 0; k < dentsDonnees.size(); ++k)
        resultat[k].sommet = resultat[k].sinusAvant = resultat[k].sinusApres = dentsDonnees[k];
    for (size_t k = 0; k < dentsDonnees.size() && k < genresDonnes.size(); ++k)
        if (genresDonnes[k]) resultat[k].genre = *genresDonnes[k];
    if (n < 3 || dentsDonnees.empty()) return resultat;

    // The blade as an open path, as the detector reads it: from the petiole
    // cut round to it, or, with no petiole, from the base (the end of the
    // blade's length nearer its centroid) round to it.
    int depart = 0, longueur = n + 1;
    if (petiole.presente()) {
        depart = petiole.debut;
        longueur = (petiole.fin - petiole.debut + n) % n + 1;
    } else {
        const std::pair<int, int> bouts = findLengthEnds(contour);
        const cv::Point2d centre = areaCentroid(contour);
        depart = cv::norm(contour[static_cast<size_t>(bouts.first)] - centre) <=
                         cv::norm(contour[static_cast<size_t>(bouts.second)] - centre)
                     ? bouts.first
                     : bouts.second;
    }
    const auto position = [&](int i) { return (i - depart + n) % n; };
    std::vector<cv::Point2d> courbe(static_cast<size_t>(longueur));
    for (int k = 0; k < longueur; ++k) courbe[static_cast<size_t>(k)] = contour[static_cast<size_t>((depart + k) % n)] * mmParPixel;
    const auto indice = [&](int pos) { return (depart + pos) % n; };
    // The teeth in the path's order (`ordre` maps back to the given order).
    std::vector<size_t> ordre(dentsDonnees.size());
    for (size_t k = 0; k < ordre.size(); ++k) ordre[k] = k;
    std::stable_sort(ordre.begin(), ordre.end(),
                     [&](size_t a, size_t b) { return position(dentsDonnees[a]) < position(dentsDonnees[b]); });
    std::vector<int> dents;
    std::vector<std::optional<GenreDent>> genres;
    for (size_t k : ordre) {
        dents.push_back(dentsDonnees[k]);
        genres.push_back(k < genresDonnes.size() ? genresDonnes[k] : std::nullopt);
    }
    std::vector<DentContour> lues(dents.size());
    for (size_t k = 0; k < dents.size(); ++k) lues[k].sommet = lues[k].sinusAvant = lues[k].sinusApres = dents[k];

    // The sinuses strictly inside the path, in its order.
    std::vector<int> s;
    for (int i : sinus) {
        const int p = position(i);
        if (p > 0 && p < longueur - 1) s.push_back(p);
    }
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());

    // Each tooth's projection: the number of sinuses before it on the path.
    std::vector<int> projection(dents.size(), -1);
    for (size_t k = 0; k < dents.size(); ++k) {
        const int p = position(dents[k]);
        if (p <= 0 || p >= longueur - 1) continue;
        projection[k] = static_cast<int>(std::lower_bound(s.begin(), s.end(), p) - s.begin());
    }
    // The sinus bounding projection j before and after it; -1 at an open
    // end of the path (the petiole's cut).
    const auto sinusAvant = [&](int j) { return j > 0 ? s[static_cast<size_t>(j - 1)] : -1; };
    const auto sinusApres = [&](int j) { return j < static_cast<int>(s.size()) ? s[static_cast<size_t>(j)] : -1; };

    // The rule, on the given sinuses: which are subsidiary notches.
    std::vector<bool> subsidiaire(s.size(), false);
    if (s.size() >= 2) {
        std::vector<int> largeurs;
        for (size_t j = 0; j + 1 < s.size(); ++j) largeurs.push_back(s[j + 1] - s[j]);
        std::nth_element(largeurs.begin(), largeurs.begin() + largeurs.size() / 2, largeurs.end());
        const int porteeNormale = std::max(1, 2 * largeurs[largeurs.size() / 2]);
        subsidiaire = subsidiaryNotches(courbe, s, {s.front(), s.back()}, kRapportSubsidiaire, kVoisinsSubsidiaire,
                                        porteeNormale);
    }
    // Of the teeth between two sinuses that are not subsidiary, the highest
    // above the line joining them is primary.
    std::vector<GenreDent> genre(dents.size(), GenreDent::primaire);
    for (size_t k = 0; k < dents.size();) {
        size_t fin = k + 1;
        if (projection[k] >= 0) {
            // The group runs on while the sinuses between are subsidiary.
            while (fin < dents.size() && projection[fin] >= 0) {
                bool joints = true;
                for (int j = projection[fin - 1]; j < projection[fin] && joints; ++j)
                    joints = subsidiaire[static_cast<size_t>(j)];
                if (!joints) break;
                ++fin;
            }
            const int a = sinusAvant(projection[k]), b = sinusApres(projection[fin - 1]);
            const cv::Point2d pa = courbe[static_cast<size_t>(a >= 0 ? a : 0)];
            const cv::Point2d pb = courbe[static_cast<size_t>(b >= 0 ? b : longueur - 1)];
            size_t haute = k;
            for (size_t q = k; q < fin; ++q) {
                genre[q] = GenreDent::subsidiaire;
                if (-insideOf(pa, pb, courbe[static_cast<size_t>(position(dents[q]))]) >
                    -insideOf(pa, pb, courbe[static_cast<size_t>(position(dents[haute]))]))
                    haute = q;
            }
            genre[haute] = GenreDent::primaire;
        }
        k = fin;
    }
    for (size_t k = 0; k < dents.size() && k < genres.size(); ++k)
        if (genres[k]) genre[k] = *genres[k];

    // The spans: a subsidiary tooth its own sinuses; a primary one from the
    // primary sinus before it to the one after it.
    std::vector<size_t> primaires;
    for (size_t k = 0; k < dents.size(); ++k) {
        lues[k].genre = genre[k];
        if (projection[k] < 0) continue;
        if (genre[k] == GenreDent::primaire) primaires.push_back(k);
        const int a = sinusAvant(projection[k]), b = sinusApres(projection[k]);
        if (a >= 0 && b >= 0) {
            lues[k].sinusAvant = indice(a);
            lues[k].sinusApres = indice(b);
        }
    }
    // The deepest sinus between two neighbouring primary tips.
    const auto sinusPrimaire = [&](size_t p, size_t q) {
        const cv::Point2d& a = courbe[static_cast<size_t>(position(dents[p]))];
        const cv::Point2d& b = courbe[static_cast<size_t>(position(dents[q]))];
        int meilleur = -1;
        for (int j = projection[p]; j < projection[q]; ++j)
            if (meilleur < 0 || insideOf(a, b, courbe[static_cast<size_t>(s[static_cast<size_t>(j)])]) >
                                    insideOf(a, b, courbe[static_cast<size_t>(s[static_cast<size_t>(meilleur)])]))
                meilleur = j;
        return meilleur;  // index into s
    };
    for (size_t u = 0; u < primaires.size(); ++u) {
        const size_t k = primaires[u];
        // Before the first primary tooth and after the last, every tooth
        // rides on it: it spans from the first tooth's sinus to the last's.
        int a, b;
        if (u > 0) {
            const int j = sinusPrimaire(primaires[u - 1], k);
            a = j >= 0 ? s[static_cast<size_t>(j)] : sinusAvant(projection[k]);
        } else {
            size_t premiere = k;
            while (premiere > 0 && projection[premiere - 1] >= 0) --premiere;
            a = sinusAvant(projection[premiere]);
        }
        if (u + 1 < primaires.size()) {
            const int j = sinusPrimaire(k, primaires[u + 1]);
            b = j >= 0 ? s[static_cast<size_t>(j)] : sinusApres(projection[k]);
        } else {
            size_t derniere = k;
            while (derniere + 1 < dents.size() && projection[derniere + 1] >= 0) ++derniere;
            b = sinusApres(projection[derniere]);
        }
        // A flank that runs down into a smooth sinus with no notch of its
        // own (the sinus a list keeps for two teeth apart, beside a lobe
        // or the apex) ends at its foot, as the detector ends it: on a side
        // more than twice as long as the other and carrying no other tooth.
        const int t = position(dents[k]);
        if (a >= 0 && b >= 0 && a < t && b > t) {
            const bool seuleAvant = k == 0 || projection[k - 1] < 0 || position(dents[k - 1]) < a;
            const bool seuleApres = k + 1 == dents.size() || projection[k + 1] < 0 || position(dents[k + 1]) > b;
            if (seuleAvant && t - a > 2 * (b - t)) {
                const int pied = footBeside(courbe, a, t, (b - t) / 2);
                if (pied > 0) a = pied;
            } else if (seuleApres && b - t > 2 * (t - a)) {
                const int pied = footBeside(courbe, t, b, (t - a) / 2);
                if (pied > 0) b = pied;
            }
        }
        if (a >= 0 && b >= 0 && a < position(dents[k]) && b > position(dents[k])) {
            lues[k].sinusAvant = indice(a);
            lues[k].sinusApres = indice(b);
        }
    }
    // A subsidiary tooth rides on its primary: within the primary's span
    // (the notch between them may be missing from a list, which keeps one
    // sinus where two teeth lie apart).
    for (size_t k = 0; k < dents.size(); ++k) {
        if (genre[k] != GenreDent::subsidiaire || lues[k].sinusAvant == lues[k].sommet) continue;
        const int t = position(dents[k]);
        for (size_t p : primaires) {
            if (lues[p].sinusAvant == lues[p].sommet) continue;
            const int a = position(lues[p].sinusAvant), b = position(lues[p].sinusApres);
            if (t <= a || t >= b) continue;
            const int sa = std::max(a, position(lues[k].sinusAvant));
            const int sb = std::min(b, position(lues[k].sinusApres));
            lues[k].sinusAvant = indice(sa);
            lues[k].sinusApres = indice(sb);
        }
    }
    for (size_t k = 0; k < ordre.size(); ++k) resultat[ordre[k]] = lues[k];
    return resultat;
}

}  // namespace feuilles
