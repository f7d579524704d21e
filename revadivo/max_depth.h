#pragma once
/// The deepest sinus of the margin, below any pair of teeth enclosing it.

#include "run_state.h"

namespace revadivo {

/// Fills profondeurMax, segmentProfondeurMax and segmentEntreDents.
void searchMaxDepth(RunState& etat);

/// Draws the two segments of the maximum on dessin and rewrites "drawing4.jpg".
void drawMaxDepth(RunState& etat);

}  // namespace revadivo
