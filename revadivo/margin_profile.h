#pragma once
/// Margin profile: on which side of the smoothed margin each margin point
/// lies, and how sharply the margin turns at each point.

#include "run_state.h"

#include <vector>

namespace revadivo {

/// A curve (the smoothed margin) with what its segment lookup needs, built
/// once so that each query costs a binary search instead of a scan from the
/// start of the curve.
class CourbeIndexee {
public:
    explicit CourbeIndexee(ListePoints courbe);

    const ListePoints& points() const { return courbe_; }
    /// Whether segments can be looked up at all (two points or more).
    bool utilisable() const { return courbe_.size() >= 2; }

private:
    friend int findCurveSegment(const CourbeIndexee& courbe, int x);

    ListePoints courbe_;
    /// maxima_[k - 1] = the largest courbe[1..k].x, for k = 1 .. m - 2.
    std::vector<int> maxima_;
};

/// Index j of the segment courbe[j]..courbe[j+1] that serves abscissa x: the
/// first k >= 1 (k <= m - 2) with courbe[k].x > x gives j = k - 1, otherwise
/// the last segment m - 2. courbe[0].x is never looked at. Needs a usable
/// curve (two points or more); answers -1 otherwise.
int findCurveSegment(const CourbeIndexee& courbe, int x);

/// Height of the curve's serving segment line at p.x, truncated, minus p.y:
/// negative when p lies lower in the picture than the curve. Usable curve only.
int getVerticalOffsetToCurve(cv::Point p, const CourbeIndexee& courbe);

/// Perpendicular distance from p to the line of the curve's serving
/// segment, truncated. Usable curve only.
int getDistanceToCurve(cv::Point p, const CourbeIndexee& courbe);

/// enDessous: entry i is true when pointsMarge[i] lies strictly lower than
/// the smoothed margin (offset below 0). Usable curve only.
std::vector<bool> computeMarginSides(const ListePoints& pointsMarge, const CourbeIndexee& pointsMargeLisses);

/// anglesMarge: 30 fillers of 2*pi, the turning angle (radians) of every
/// point from 30 to n - 31 when n > 60, then 30 fillers again. The angle at
/// a point is taken between the means of the runs of points within 30 px
/// before and after it; a NaN angle (a mean on the vertex) becomes pi.
/// angle3Points's diagnostics go to `sortie`.
std::vector<double> computeMarginAngles(const ListePoints& pointsMarge, Sortie& sortie);

}  // namespace revadivo
