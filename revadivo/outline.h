#pragma once
/// Second stage: turns the pictures so the leaf fills the top, chooses the
/// leaf's outer contour and keeps its points away from the picture's edges.

#include "run_state.h"

#include <opencv2/core.hpp>

#include <optional>

namespace revadivo {

/// Emits "dd" and "ee", writes "drawing2.jpg"; fills contours,
/// contourFeuille, contourSansBord, dessinContours and dessin. Turns image,
/// imageNB and imageFeuille half a turn when the leaf does not fill the top.
/// Stops (status 1, one line printed) when the picture has no row 10.
BilanEtape extractOutline(EtatAnalyse& etat);

/// Whether more than 70 % of row 10 of `imageFeuille` is 255 (the leaf
/// already fills the top); no answer when the picture has 10 rows or fewer.
std::optional<bool> leafFillsTop(const cv::Mat& imageFeuille);

/// Mean point of the list, each coordinate truncated toward zero; no answer
/// for an empty list.
std::optional<cv::Point> getContourCenter(const ListePoints& liste);

/// Whether more than 300 of 360 samples, one per degree on a circle 3 pixels
/// beyond the contour's farthest point from its centre, fall on 255 pixels of
/// `image` (row 0 and column 0 never count). No answer for an empty contour.
std::optional<bool> isContourSurrounded(ListePoints contour, const cv::Mat& image);

/// The points of `contour` from its second on, in order, lying strictly more
/// than 10 pixels inside every edge of a picture of size `taille`.
ListePoints trimEdgePoints(const ListePoints& contour, cv::Size taille);

}  // namespace revadivo
