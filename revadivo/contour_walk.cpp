#include "contour_walk.h"

#include "contract.h"
#include "segment_pixels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>

namespace revadivo {

namespace {

constexpr int DEMI_LARGEUR_LISSAGE = 35;

void drawPolyline(cv::Mat& image, const ListePoints& points, const cv::Scalar& couleur) {
    for (size_t k = 1; k < points.size(); ++k)
        cv::line(image, points[k - 1], points[k], couleur, 1, cv::LINE_8, 0);
}

}  // namespace

cv::Mat drawSegmentMask(const Segment& segment, cv::Size taille) {
    cv::Mat masque = cv::Mat::zeros(taille, CV_8UC1);
    cv::line(masque, segment.p1, segment.p2, cv::Scalar(255, 255, 255, 0), 1, cv::LINE_8, 0);
    return masque;
}

ListePoints getPointsOfSegment(const Segment& segment, cv::Size taille) {
    const cv::Point a = segment.p1;
    const cv::Point b = segment.p2;
    ListePoints points;
    if (a.x == b.x) {
        const int pas = a.y < b.y ? 1 : -1;
        for (int y = a.y;; y += pas) {
            points.emplace_back(a.x, y);
            if (y == b.y) break;
        }
        return points;
    }
    // The drawn pixels, found without drawing, then put in the order of a
    // scan of the segment's box: columns from p1 towards p2, and in each
    // column rows from p1's row towards p2's.
    points = pixelsOfLine(a, b, taille);
    const int sx = a.x < b.x ? 1 : -1;
    const int sy = a.y > b.y ? -1 : 1;
    std::sort(points.begin(), points.end(), [&](const cv::Point& p, const cv::Point& q) {
        const int64_t colP = int64_t{sx} * (p.x - a.x), colQ = int64_t{sx} * (q.x - a.x);
        if (colP != colQ) return colP < colQ;
        return int64_t{sy} * (p.y - a.y) < int64_t{sy} * (q.y - a.y);
    });
    return points;
}

std::optional<ListePoints> getAllPointsOfContour(ListePoints contour, cv::Size taille) {
    if (contour.empty()) return std::nullopt;
    ListePoints points;
    // The closing piece, from the last point back to the first, is not walked:
    // the margin is an open path.
    for (size_t k = 1; k < contour.size(); ++k) {
        const ListePoints piece = getPointsOfSegment(Segment(contour[k - 1], contour[k]), taille);
        points.insert(points.end(), piece.begin(), piece.end());
    }
    return points;
}

ListePoints removeConsecutiveDuplicates(const ListePoints& liste) {
    ListePoints uniques;
    if (liste.empty()) return uniques;
    uniques.reserve(liste.size());
    uniques.push_back(liste[0]);
    for (size_t k = 1; k < liste.size(); ++k)
        if (liste[k] != liste[k - 1]) uniques.push_back(liste[k]);
    return uniques;
}

ListePoints smoothContour(const ListePoints& liste, int n) {
    const int64_t total = static_cast<int64_t>(liste.size());
    // Prefix sums make every window cost the same whatever n; 64-bit sums give
    // the 32-bit results wherever those do not overflow.
    std::vector<int64_t> sommesX(liste.size() + 1, 0), sommesY(liste.size() + 1, 0);
    for (size_t k = 0; k < liste.size(); ++k) {
        sommesX[k + 1] = sommesX[k] + liste[k].x;
        sommesY[k + 1] = sommesY[k] + liste[k].y;
    }
    ListePoints lisse;
    lisse.reserve(liste.size());
    for (int64_t j = 0; j < total; ++j) {
        const int64_t lo = std::max<int64_t>(j - n, 0);
        const int64_t hi = std::min<int64_t>(j + n, total - 1);
        const int64_t compte = hi - lo + 1;
        lisse.emplace_back(static_cast<int>((sommesX[hi + 1] - sommesX[lo]) / compte),
                           static_cast<int>((sommesY[hi + 1] - sommesY[lo]) / compte));
    }
    return lisse;
}

BilanEtape walkContour(EtatAnalyse& etat) {
    Sortie& sortie = *etat.sortie;
    sortie.emitLine(contrat::ff.texte);
    const cv::Size taille = etat.imageFeuille.size();

    const std::optional<ListePoints> marche = getAllPointsOfContour(etat.contourSansBord, taille);
    if (!marche) {
        sortie.emitLine(contrat::contourVide.texte);
        return BilanEtape::stop(1);
    }
    etat.pointsMarge = removeConsecutiveDuplicates(*marche);
    // A margin of one pixel (an outline of a single point, or one that walks
    // back onto its start) has no piece to smooth and walk again.
    if (etat.pointsMarge.size() < 2) {
        sortie.emitLine(contrat::margePonctuelle.texte);
        return BilanEtape::stop(1);
    }

    const std::optional<ListePoints> marcheLisse =
        getAllPointsOfContour(smoothContour(etat.pointsMarge, DEMI_LARGEUR_LISSAGE), taille);
    etat.pointsMargeLisses = removeConsecutiveDuplicates(marcheLisse.value_or(ListePoints{}));

    drawPolyline(etat.dessin, etat.contourSansBord, cv::Scalar(0, 0, 255, 0));
    drawPolyline(etat.dessin, etat.pointsMargeLisses, cv::Scalar(255, 0, 255, 0));
    sortie.writePicture("drawing3.jpg", etat.dessin);
    return BilanEtape::proceed();
}

}  // namespace revadivo
