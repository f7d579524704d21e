#pragma once
/// Reference forms of the margin walk and of the smoothed-margin lookup,
/// written the slow, literal way: a full-size picture drawn and scanned per
/// segment, a scan from the start of the curve per query. The product's fast
/// forms are proven equal to these; the benchmark times both.

#include "contour_walk.h"
#include "geometry.h"
#include "run_state.h"

#include <opencv2/core.hpp>

#include <vector>

namespace literal {

using revadivo::ListePoints;
using revadivo::Segment;

/// The segment drawn alone on a new black picture of `taille`, then its box
/// scanned column by column from p1 towards p2 and, in each column, row by
/// row from p1's row towards p2's; a vertical segment is listed without
/// looking at the picture. Both ends must lie inside the picture.
inline ListePoints pointsOfSegment(const Segment& s, cv::Size taille) {
    const cv::Mat masque = revadivo::drawSegmentMask(s, taille);
    const int x1 = s.p1.x, y1 = s.p1.y, x2 = s.p2.x, y2 = s.p2.y;
    ListePoints points;
    if (x1 == x2) {
        const int pas = y1 < y2 ? 1 : -1;
        for (int y = y1;; y += pas) {
            points.emplace_back(x1, y);
            if (y == y2) break;
        }
        return points;
    }
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 > y2 ? -1 : 1;
    for (int x = x1;; x += sx) {
        for (int y = y1;; y += sy) {
            if (masque.at<uchar>(y, x) == 255) points.emplace_back(x, y);
            if (y == y2) break;
        }
        if (x == x2) break;
    }
    return points;
}

/// Every piece of the open polyline walked with pointsOfSegment, in order
/// (inner corners twice in a row).
inline ListePoints allPointsOfContour(const ListePoints& contour, cv::Size taille) {
    ListePoints points;
    for (size_t k = 1; k < contour.size(); ++k) {
        const ListePoints piece = pointsOfSegment(Segment(contour[k - 1], contour[k]), taille);
        points.insert(points.end(), piece.begin(), piece.end());
    }
    return points;
}

/// The curve's serving segment for abscissa x, by a scan from its start: the
/// first k from 1 to m - 2 with courbe[k].x > x gives k - 1, else m - 2.
/// The curve holds two points or more.
inline int findCurveSegment(const ListePoints& courbe, int x) {
    const int m = static_cast<int>(courbe.size());
    for (int k = 1; k <= m - 2; ++k)
        if (courbe[k].x > x) return k - 1;
    return m - 2;
}

/// enDessous with the scan above: the curve's serving segment line at p.x,
/// truncated, minus p.y, below 0.
inline std::vector<bool> marginSides(const ListePoints& pointsMarge, const ListePoints& courbe) {
    std::vector<bool> enDessous;
    enDessous.reserve(pointsMarge.size());
    for (const cv::Point& p : pointsMarge) {
        const int j = findCurveSegment(courbe, p.x);
        const revadivo::Line ligne = Segment(courbe[j], courbe[j + 1]).toLine();
        const long long decalage = static_cast<long long>(revadivo::truncateTowardZero(ligne.yAt(p.x))) - p.y;
        enDessous.push_back(decalage < 0);
    }
    return enDessous;
}

}  // namespace literal
