#include "stretch_outline_teeth.h"

#include "leaf_finding.h"
#include "outline_detector.h"
#include "subpixel_outline.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace feuilles {

namespace {

namespace contrat = revadivo::contrat;

/// An outline point this close to the picture's edge runs along it: the cut
/// of the stretch, not margin.
constexpr double bordImagePixels = 1.5;

/// The segmentation's leaf as a found leaf: its largest piece of foreground.
bool leafOfSegmentation(const cv::Mat& imageFeuille, FeuilleTrouvee& feuille) {
    if (imageFeuille.empty()) return false;
    cv::Mat etiquettes, stats, centres;
    const int n = cv::connectedComponentsWithStats(imageFeuille, etiquettes, stats, centres, 8, CV_32S);
    int meilleure = 0;
    for (int k = 1; k < n; ++k)
        if (meilleure == 0 || stats.at<int>(k, cv::CC_STAT_AREA) > stats.at<int>(meilleure, cv::CC_STAT_AREA))
            meilleure = k;
    if (meilleure == 0) return false;
    feuille.cadre = cv::Rect(stats.at<int>(meilleure, cv::CC_STAT_LEFT), stats.at<int>(meilleure, cv::CC_STAT_TOP),
                             stats.at<int>(meilleure, cv::CC_STAT_WIDTH), stats.at<int>(meilleure, cv::CC_STAT_HEIGHT));
    feuille.masque = (etiquettes(feuille.cadre) == meilleure);
    return true;
}

int nearestMarginPixel(const cv::Point2d& p, const revadivo::ListePoints& marge) {
    int meilleur = -1;
    double d2 = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < marge.size(); ++i) {
        const double dx = marge[i].x - p.x, dy = marge[i].y - p.y;
        if (dx * dx + dy * dy < d2) d2 = dx * dx + dy * dy, meilleur = static_cast<int>(i);
    }
    return meilleur;
}

}  // namespace

CoupePetiole stretchAwayFromEdges(const ContourFerme& contour, cv::Size taille) {
    const int n = static_cast<int>(contour.size());
    const auto libre = [&](int i) {
        const cv::Point2d& p = contour[static_cast<size_t>(i % n)];
        return p.x > bordImagePixels && p.y > bordImagePixels && p.x < taille.width - 1 - bordImagePixels &&
               p.y < taille.height - 1 - bordImagePixels;
    };
    int depart = 0;
    while (depart < n && libre(depart)) ++depart;
    CoupePetiole troncon;
    if (depart == n) return troncon;  // a leaf wholly inside: no cut, the detector opens it itself
    int meilleurDebut = -1, meilleureLongueur = 0;
    for (int k = 0; k < n;) {
        if (!libre(depart + k)) {
            ++k;
            continue;
        }
        int l = 0;
        while (k + l < n && libre(depart + k + l)) ++l;
        if (l > meilleureLongueur) meilleureLongueur = l, meilleurDebut = depart + k;
        k += l;
    }
    if (meilleureLongueur < 3) return troncon;
    troncon.debut = meilleurDebut % n;
    troncon.fin = (meilleurDebut + meilleureLongueur - 1) % n;
    return troncon;
}

revadivo::ListesDetecteur findStretchTeethOnOutline(const revadivo::EtatAnalyse& etat) {
    revadivo::ListesDetecteur trouvees;
    revadivo::DentsEtSinus& listes = trouvees.listes;
    FeuilleTrouvee feuille;
    if (etat.pointsMarge.empty() || !leafOfSegmentation(etat.imageFeuille, feuille)) return trouvees;
    // The stages work at 1200 dpi; the thresholds follow the scan's own
    // sampling, coarser when the picture was enlarged to 1200 dpi.
    const double mmParPixel = 25.4 / contrat::resolutionParDefaut;
    const double mmParPixelNatif = 25.4 / std::min(etat.resolution, static_cast<double>(contrat::resolutionParDefaut));
    const ContourFerme contour = subpixelOutline(etat.image, feuille, contrat::resolutionParDefaut);
    if (contour.size() < 3) return trouvees;
    ReglagesDetection reglages;
    // A stretch has no apex, and lobes are judged against a blade it does not show whole.
    reglages.sommetDuLimbe = false;
    reglages.demiLargeurLimbeMm = std::numeric_limits<double>::infinity();
    const DetectionContour detection = findOutlineTeeth(contour, mmParPixel, mmParPixelNatif,
                                                        stretchAwayFromEdges(contour, etat.image.size()), reglages);

    // Each tip and sinus on the walked margin, then in the margin's order
    // (the outline may run the other way); a point that would break the
    // alternation (two sinuses of one pixel, a tooth on its sinus) is left out.
    struct Point {
        int indice;  ///< on the margin
        bool dent;
        bool subsidiaire;
        // On one margin pixel the tooth comes first and is kept: a tip and
        // its sinus may fall together on a tiny tooth.
        bool operator<(const Point& o) const { return std::tie(indice, o.dent) < std::tie(o.indice, dent); }
    };
    std::vector<Point> points;
    for (const DentContour& d : detection.dents) {
        const bool subsidiaire = d.genre == GenreDent::subsidiaire;
        for (int i : {d.sinusAvant, d.sommet, d.sinusApres})
            points.push_back({nearestMarginPixel(contour[static_cast<size_t>(i)], etat.pointsMarge), i == d.sommet,
                              subsidiaire});
    }
    std::stable_sort(points.begin(), points.end());
    int precedent = -1;
    bool precedentDent = false;
    for (const Point& p : points) {
        if (p.indice < 0 || p.indice == precedent) continue;
        if (precedent >= 0 && p.dent == precedentDent) continue;
        (p.dent ? listes.dents : listes.sinus).push_back(p.indice);
        if (p.dent) trouvees.subsidiaires.push_back(p.subsidiaire);
        precedent = p.indice;
        precedentDent = p.dent;
    }
    return trouvees;
}

revadivo::AutreDetecteur stretchOutlineDetector() {
    return {contrat::detecteurContour, findStretchTeethOnOutline};
}

}  // namespace feuilles
