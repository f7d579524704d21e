#pragma once
/// The pixels that OpenCV's one-pixel-wide LINE_8 `line` sets between two
/// points on a picture of a given size, found without drawing anything.

#include <opencv2/core.hpp>

#include <vector>

namespace revadivo {

/// Every pixel that cv::line(img of `taille`, a, b, colour, 1, LINE_8, 0)
/// sets, clipped to the picture as the drawing call clips, each once, in the
/// library's own walking order (not sorted).
std::vector<cv::Point> pixelsOfLine(cv::Point a, cv::Point b, cv::Size taille);

}  // namespace revadivo
