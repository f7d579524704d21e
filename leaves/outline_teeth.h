#pragma once
/// What the parts of a whole-leaf run share about one leaf: its closed
/// outline, the teeth found on it, the projections set aside, and where the
/// petiole is cut off. Only the whole-leaf part includes it; the margin
/// stages never see it.

#include <opencv2/core.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace feuilles {

/// A leaf's closed outline, sub-pixel, in the scan's pixels (x = column,
/// y = row, from the centre of the top-left pixel); the last point joins the
/// first. Oriented so that its shoelace sum, sum of x[i]*y[i+1] - x[i+1]*y[i],
/// is positive in those coordinates.
using ContourFerme = std::vector<cv::Point2d>;

enum class GenreDent { primaire, subsidiaire };

/// One tooth of a closed outline, as indices into its ContourFerme: walking
/// the outline in its order from sinusAvant one meets sommet, then sinusApres
/// (indices wrap around the end of the outline).
struct DentContour {
    int sinusAvant = 0;
    int sommet = 0;
    int sinusApres = 0;
    GenreDent genre = GenreDent::primaire;
    double hauteurMm = 0.0;  ///< the tip above the line joining its two sinuses
    double largeurMm = 0.0;  ///< the distance between its two sinuses
    double confiance = 0.0;  ///< 0 to 1
};

/// A projection of the margin that is not counted as a tooth, kept with the
/// reason ("lobe", "sous la résolution du scan") so that a correction can
/// take it back.
struct ProjectionEcartee {
    DentContour forme;
    std::string raison;
};

/// Where the petiole leaves the blade: the blade is the outline from `debut`
/// to `fin` in the outline's order, closed by the straight cut from `fin`
/// back to `debut`. Absent (-1) when no petiole was found or it is off.
struct CoupePetiole {
    int debut = -1;
    int fin = -1;
    bool presente() const { return debut >= 0 && fin >= 0; }
};

/// The point of the segment from `a` to `b` nearest `p` (`a` when they meet).
inline cv::Point2d nearestOnSegment(const cv::Point2d& p, const cv::Point2d& a, const cv::Point2d& b) {
    const cv::Point2d ab = b - a;
    const double l2 = ab.dot(ab);
    const double t = l2 > 0.0 ? std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : 0.0;
    return a + t * ab;
}

/// The distance from `p` to the segment from `a` to `b` (to `a` when they meet).
inline double distanceToSegment(const cv::Point2d& p, const cv::Point2d& a, const cv::Point2d& b) {
    return cv::norm(p - nearestOnSegment(p, a, b));
}

}  // namespace feuilles
