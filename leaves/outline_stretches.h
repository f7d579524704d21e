#pragma once
/// A leaf's closed outline cut into overlapping stretches, each brought into
/// the frame the margin stages expect: 1200 dpi, the leaf above, the margin
/// crossing the picture from its left edge to its right edge, the leaf running
/// off the top, left and right edges, the background dark.

#include "outline_teeth.h"

#include <opencv2/core.hpp>

#include <vector>

namespace feuilles {

/// The pixels of a picture at 1200 dpi laid over a part of the scan: a turn
/// (never a mirror) and a scale. Frame pixel (X, Y) lies at scan point
/// origine + (X / facteur) axeX + (Y / facteur) axeY.
struct CadreEtirement {
    cv::Point2d origine;
    cv::Point2d axeX;       ///< unit vector of the frame's columns, in the scan
    cv::Point2d axeY;       ///< unit vector of its rows: away from the leaf
    double facteur = 1.0;   ///< frame pixels per scan pixel (1200 / the scan's dpi)
    cv::Size taille;

    cv::Point2d toFrame(const cv::Point2d& pointScan) const;
    cv::Point2d toScan(const cv::Point2d& pointCadre) const;
};

/// The cumulative length of the outline at each of its points (0 at the
/// first), in scan pixels; the whole perimeter is `abscisses.back()` plus the
/// closing piece, which perimeterOf gives.
std::vector<double> measureArcPositions(const ContourFerme& contour);
double perimeterOf(const ContourFerme& contour);

/// The frame of the stretch of `contour` from index `debut` to index `fin`
/// (in the outline's order, wrapping past the end), as a hand-cut stretch is
/// prepared: the chord between its two ends across the whole width at
/// `facteur` frame pixels per scan pixel, the leaf above, the picture
/// `aspect` times as high as wide with the chord at `fraction` of its height.
/// The outline's order runs from the right edge to the left one, so that the
/// frame turns the scan without mirroring it. A short chord gets a taller
/// part above it, enough for the stages to take the leaf for one.
CadreEtirement frameStretch(const ContourFerme& contour, int debut, int fin, double facteur, double aspect = 0.62,
                            double fraction = 0.6);

/// The stages' leaf in `cadre`: the part of the picture above the outline's
/// stretch from `debut` to `fin` (255), drawn sub-pixel from the outline;
/// whatever of the leaf lies beyond the stretch (the other side of a narrow
/// blade, holes) is filled, so that this stretch is the only margin the
/// stages see.
cv::Mat drawStretchLeaf(const ContourFerme& contour, int debut, int fin, const CadreEtirement& cadre);

/// One stretch of a closed outline and the part of it that it answers for.
struct Etirement {
    int debut = 0;   ///< outline index of its first point
    int fin = 0;     ///< of its last point (below debut when it wraps)
    /// Arc positions (scan pixels from the outline's first point, possibly
    /// beyond the perimeter when wrapping) of the part whose teeth and sinuses
    /// this stretch gives: its middle, away from the ends the stages cannot
    /// see well. The cores of consecutive stretches meet end to end.
    double debutCoeur = 0.0;
    double finCoeur = 0.0;
    CadreEtirement cadre;
};

/// Overlapping stretches along `contour` (scan pixels at `dpi`), each at most
/// 40 mm long and shorter where the outline bends: a stretch must cross its
/// frame from edge to edge without turning back, within the frame's height.
/// Where no stretch of 3 mm or more fits (a sharp apex, a petiole's tip) and
/// on points of `horsMarge` (the outline running along the scan's edge, which
/// is not margin), the outline is left uncovered. `horsMarge` is empty or one
/// flag per point.
std::vector<Etirement> cutStretches(const ContourFerme& contour, double dpi, const std::vector<bool>& horsMarge);

}  // namespace feuilles
