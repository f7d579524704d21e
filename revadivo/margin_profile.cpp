#include "margin_profile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace revadivo {

CourbeIndexee::CourbeIndexee(ListePoints courbe) : courbe_(std::move(courbe)) {
    // The first k with courbe[k].x > x is the first k whose running maximum
    // exceeds x, and running maxima never decrease, so a binary search over
    // them finds it even when x goes back and forth along the curve.
    const size_t m = courbe_.size();
    if (m < 3) return;
    maxima_.reserve(m - 2);
    int plusGrand = INT_MIN;
    for (size_t k = 1; k + 1 < m; ++k) {
        plusGrand = std::max(plusGrand, courbe_[k].x);
        maxima_.push_back(plusGrand);
    }
}

int findCurveSegment(const CourbeIndexee& courbe, int x) {
    const int m = static_cast<int>(courbe.courbe_.size());
    if (m < 2) return -1;
    const auto premier = std::upper_bound(courbe.maxima_.begin(), courbe.maxima_.end(), x);
    if (premier == courbe.maxima_.end()) return m - 2;
    // maxima_[r] belongs to k = r + 1, and the segment is k - 1.
    return static_cast<int>(premier - courbe.maxima_.begin());
}

namespace {

Line serveLine(cv::Point p, const CourbeIndexee& courbe) {
    const int j = findCurveSegment(courbe, p.x);
    const ListePoints& c = courbe.points();
    return Segment(c[j], c[j + 1]).toLine();
}

int saturer(int64_t v) {
    return static_cast<int>(std::min<int64_t>(INT_MAX, std::max<int64_t>(INT_MIN, v)));
}

}  // namespace

int getVerticalOffsetToCurve(cv::Point p, const CourbeIndexee& courbe) {
    const int hauteur = truncateTowardZero(serveLine(p, courbe).yAt(p.x));
    // Lines through picture points stay far inside the int range at picture
    // abscissas; the wide subtraction only keeps a corrupt input defined.
    return saturer(static_cast<int64_t>(hauteur) - p.y);
}

int getDistanceToCurve(cv::Point p, const CourbeIndexee& courbe) {
    return truncateTowardZero(serveLine(p, courbe).distanceTo(p));
}

std::vector<bool> computeMarginSides(const ListePoints& pointsMarge, const CourbeIndexee& pointsMargeLisses) {
    std::vector<bool> enDessous;
    enDessous.reserve(pointsMarge.size());
    for (const cv::Point& p : pointsMarge) enDessous.push_back(getVerticalOffsetToCurve(p, pointsMargeLisses) < 0);
    return enDessous;
}

namespace {

constexpr double RAYON_VOISINAGE = 30.0;
constexpr int BORDURE = 30;

/// Mean of pointsMarge[debut..fin] (both included), each coordinate summed
/// as an integer and divided with truncation toward zero.
cv::Point meanOf(const ListePoints& pointsMarge, int debut, int fin) {
    int64_t sx = 0, sy = 0;
    for (int k = debut; k <= fin; ++k) {
        sx += pointsMarge[k].x;
        sy += pointsMarge[k].y;
    }
    const int64_t c = fin - debut + 1;
    return cv::Point(static_cast<int>(sx / c), static_cast<int>(sy / c));
}

}  // namespace

std::vector<double> computeMarginAngles(const ListePoints& pointsMarge, Sortie& sortie) {
    const int n = static_cast<int>(pointsMarge.size());
    std::vector<double> anglesMarge(BORDURE, DEUX_PI);
    if (n > 2 * BORDURE) {
        anglesMarge.reserve(static_cast<size_t>(n));
        for (int i = BORDURE; i < n - BORDURE; ++i) {
            const cv::Point sommet = pointsMarge[i];
            // Each run stops at the first point beyond the radius, even if
            // the margin comes back within it further on.
            int s = i;
            for (int j = i; j >= 0; --j) {
                if (distance(pointsMarge[j], sommet) > RAYON_VOISINAGE) break;
                s = j;
            }
            int e = i;
            for (int k = i; k < n; ++k) {
                if (distance(pointsMarge[k], sommet) > RAYON_VOISINAGE) break;
                e = k;
            }
            double a = angle3Points(sommet, meanOf(pointsMarge, s, i), meanOf(pointsMarge, i, e), sortie);
            if (std::isnan(a)) a = PI;
            anglesMarge.push_back(a);
        }
    }
    anglesMarge.insert(anglesMarge.end(), BORDURE, DEUX_PI);
    return anglesMarge;
}

}  // namespace revadivo
