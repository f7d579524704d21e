#pragma once
/// A leaf's outline measured sub-pixel along its edge, closed.

#include "leaf_finding.h"
#include "outline_teeth.h"

namespace feuilles {

/// The closed sub-pixel outline of `feuille` on the scan `imageBgr` (the
/// edge between the leaf and its background, not the pixel chain, which is
/// 3-5 % longer than the true curve).
ContourFerme subpixelOutline(const cv::Mat& imageBgr, const FeuilleTrouvee& feuille);

}  // namespace feuilles
