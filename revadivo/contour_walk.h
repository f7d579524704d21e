#pragma once
/// Third stage: walks the outline pixel by pixel into the dense margin and
/// its smoothed copy.

#include "geometry.h"
#include "run_state.h"

#include <opencv2/core.hpp>

#include <optional>

namespace revadivo {

/// Emits "ff", fills pointsMarge and pointsMargeLisses, draws them on dessin
/// and writes "drawing3.jpg". Stops (status 1, one line printed) when
/// contourSansBord is empty or the walked margin is a single pixel.
BilanEtape walkContour(EtatAnalyse& etat);

/// Every pixel of the open polyline through `contour`, piece after piece, each
/// piece from its first end to its second (inner corners occur twice in a
/// row). One point gives an empty list; an empty contour gives no answer.
std::optional<ListePoints> getAllPointsOfContour(ListePoints contour, cv::Size taille);

/// The pixels that cv::line (thickness 1, LINE_8) sets for `segment` on a
/// picture of size `taille`, ordered column by column from p1 towards p2 and,
/// within a column, row by row from p1's row towards p2's. A vertical segment
/// is listed from p1 to p2 without consulting the picture. Allocates no
/// picture: the cost follows the segment's length.
ListePoints getPointsOfSegment(const Segment& segment, cv::Size taille);

/// A new black single-channel picture of size `taille` with the segment drawn
/// in 255 (thickness 1, LINE_8).
cv::Mat drawSegmentMask(const Segment& segment, cv::Size taille);

/// The first point, then every point that differs from the one just before it
/// in the input. An empty list gives an empty list.
ListePoints removeConsecutiveDuplicates(const ListePoints& liste);

/// Moving average of half-width n, the window cut at both ends of the list;
/// each coordinate's mean truncated toward zero. Same length as the input.
ListePoints smoothContour(const ListePoints& liste, int n);

}  // namespace revadivo
