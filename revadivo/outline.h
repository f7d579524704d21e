#pragma once
/// Second stage: turns the pictures so the leaf fills the top, chooses the
/// leaf's outer contour and keeps its points away from the picture's edges.

#include "run_state.h"

namespace revadivo {

/// Prints "dd" and "ee", writes "drawing2.jpg"; fills contourSansBord and dessin.
StageStatus extractOutline(RunState& etat);

}  // namespace revadivo
