#pragma once
/// First stage: separates the bright leaf from the dark background.

#include "run_state.h"

namespace revadivo {

/// From `image` makes imageGris, imageNB (Otsu), masque and imageFeuille
/// (the run state's grabCut, 8 iterations from the Otsu labels); writes
/// "gray.bmp", "bw.jpg" and "grabcut.jpg" and emits "aa", "bb", "cc". Stops
/// with status 1 when the picture holds no two classes for grabCut to learn
/// from.
StageStatus segmentLeaf(RunState& etat);

}  // namespace revadivo
