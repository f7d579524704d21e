#pragma once
/// Finds the leaves of a whole scan: one or several leaves on a uniform
/// light, grey or dark background, beside labels, rulers, colour cards and
/// dust, which are not leaves.

#include <opencv2/core.hpp>

#include <vector>

namespace feuilles {

/// One object of the scan taken for a leaf, in the scan's own pixels.
struct FeuilleTrouvee {
    int numero = 0;               ///< its label in the scan (the numbering rule of findLeaves); never an identity
    cv::Point2d pointInterieur;   ///< a point inside the blade: what identifies the leaf
    cv::Point2d centroide;
    cv::Rect cadre;               ///< its bounding box, within the scan
    cv::Mat masque;               ///< CV_8U, cadre's size: 255 on the leaf, 0 elsewhere and in its holes
    std::vector<cv::Point> contour;  ///< the outer boundary, every pixel (scan coordinates)
    bool coupeeParLeBord = false; ///< it touches the scan's edge
    bool touchante = false;       ///< several leaves touching: one object, reported, not measured
};

struct FeuillesDuScan {
    std::vector<FeuilleTrouvee> feuilles;  ///< in the order of their numbers
    int objetsEcartes = 0;                 ///< labels, rulers, dust and fragments set aside
};

/// The leaves of `imageBgr`, a scan at `dpi` dots per inch (sizes of the
/// rules are in millimetres).
FeuillesDuScan findLeaves(const cv::Mat& imageBgr, double dpi);

}  // namespace feuilles
