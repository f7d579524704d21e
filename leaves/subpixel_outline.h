#pragma once
/// A leaf's outline measured sub-pixel along its edge, closed.

#include "leaf_finding.h"
#include "outline_teeth.h"

#include <vector>

namespace feuilles {

/// The closed sub-pixel outline of `feuille` on the scan `imageBgr` taken at
/// `dpi` (the edge between the leaf and its background, not the pixel chain,
/// which is 3-5 % longer than the true curve): the line where each pixel's
/// colour lies half way from the background's around the leaf to the
/// blade's near its edge, traced by marching squares. Holes are not part of it; along the scan's edge it runs on the
/// scan's border (half a pixel beyond the outer pixels' centres).
ContourFerme subpixelOutline(const cv::Mat& imageBgr, const FeuilleTrouvee& feuille, double dpi);

/// The closed lines where `valeurs` (CV_32F) crosses `seuil`, by marching
/// squares, in the coordinates of its pixels' centres shifted by `origine`;
/// outside the grid counts as `dehors` (below the threshold: a region
/// reaching the grid's edge closes beyond it). Each line has the
/// values above the threshold on the same side; the outer boundary of a
/// region above it has a positive shoelace sum.
std::vector<ContourFerme> isoLines(const cv::Mat& valeurs, double seuil, const cv::Point2d& origine, float dehors);

/// Half the shoelace sum of a closed outline: its area, positive in the
/// orientation of ContourFerme.
double shoelaceArea(const ContourFerme& contour);

}  // namespace feuilles
