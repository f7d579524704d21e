#pragma once
/// Per-tooth measurement pass: widths, heights, angles, apical angles.

#include "run_state.h"

#include <opencv2/core.hpp>

namespace revadivo {

/// Height of a point above a base: the distance from `sommet` to the foot of
/// the perpendicular (a centred segment of `longueurPerpendiculaire` px,
/// truncated to pixels) on the base's line.
Segment heightSegment(const Segment& base, cv::Point sommet, double longueurPerpendiculaire);

/// Whether the margin starts with a sinus: the first margin position of the
/// first sinus's point is below that of the first tooth's point. An empty
/// list gives false (there is nothing to offset).
bool startsWithSinus(const ListeIndices& dents, const ListeIndices& sinus, const ListePoints& pointsMarge);

/// The measuring pass: prints its markers, sets decalage, makes dessinApical
/// and appends the eight tooth and sinus series in margin order, drawing each
/// tooth's apical lines; writes "drawing77.jpg" once, with every tooth's
/// lines, when the pass ends (the last of the per-tooth rewrites, which would
/// each give a picture that the next overwrites). Stops the run with
/// status 1 after "bug !" when an apical search cannot go on, having written
/// the drawing of the teeth measured so far.
StageStatus measureTeeth(RunState& etat);

}  // namespace revadivo
