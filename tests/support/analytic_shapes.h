#pragma once
/// Shapes whose outline, area and teeth are known exactly, drawn as a
/// scanner sees them: each pixel mixes the leaf's and the background's
/// colours by the share of it the shape covers.

#include <opencv2/core.hpp>

#include <vector>

namespace testsupport {

/// A closed polygon in millimetres, x right and y down from the scan's
/// top-left corner (the corner of its first pixel, not its centre).
using PolygoneMm = std::vector<cv::Point2d>;

PolygoneMm circleMm(const cv::Point2d& centre, double rayon, int cotes = 20000);
PolygoneMm ellipseMm(const cv::Point2d& centre, double a, double b, double angleDeg, int cotes = 200000);
/// A toothed disk: `dents` teeth with their sinuses on a circle of
/// `rayonSinus` and their tips on one of `rayonPointe`, the first tip at
/// angle 0; vertex 2k is sinus k, vertex 2k+1 tip k.
PolygoneMm toothedDiskMm(const cv::Point2d& centre, double rayonSinus, double rayonPointe, int dents);

double perimeterOf(const PolygoneMm& p);
double areaOf(const PolygoneMm& p);  ///< unsigned

/// `forme` drawn at `dpi` on a `tailleMm` scan: leaf colour inside, the
/// background's outside, edge pixels mixed by coverage (16 x 16 samples per
/// pixel); `trou` (optional) is cut out of it.
cv::Mat drawCoverage(const PolygoneMm& forme, double dpi, const cv::Size2d& tailleMm, const cv::Scalar& fond,
                     const cv::Scalar& feuille, const PolygoneMm& trou = {});

/// The share of each pixel `forme` covers (CV_32F, 0 to 1).
cv::Mat coverageOf(const PolygoneMm& forme, double dpi, const cv::Size2d& tailleMm, const PolygoneMm& trou = {});

/// `forme` drawn over the picture `fond` (a scan at `dpi`), mixed by coverage.
cv::Mat drawOverBackground(const PolygoneMm& forme, double dpi, const cv::Mat& fond, const cv::Scalar& feuille);

/// A point in millimetres in the scan's pixel coordinates (pixel centres on
/// integers).
cv::Point2d toScanPixels(const cv::Point2d& mm, double dpi);

}  // namespace testsupport
