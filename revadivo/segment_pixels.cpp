#include "segment_pixels.h"

#include <opencv2/imgproc.hpp>

namespace revadivo {

std::vector<cv::Point> pixelsOfLine(cv::Point a, cv::Point b, cv::Size taille) {
    std::vector<cv::Point> pixels;
    if (taille.width <= 0 || taille.height <= 0) return pixels;
    // cv::line with thickness 1 and LINE_8 walks exactly this iterator
    // (8-connected, left to right), clipping the segment to the picture.
    cv::LineIterator it(taille, a, b, 8, true);
    pixels.reserve(static_cast<size_t>(it.count > 0 ? it.count : 0));
    for (int i = 0; i < it.count; ++i, ++it) pixels.push_back(it.pos());
    return pixels;
}

}  // namespace revadivo
