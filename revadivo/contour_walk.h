#pragma once
/// Third stage: walks the outline pixel by pixel into the dense margin and
/// its smoothed copy.

#include "run_state.h"

namespace revadivo {

/// Prints "ff", fills pointsMarge and pointsMargeLisses, draws them on dessin
/// and writes "drawing3.jpg".
StageStatus walkContour(RunState& etat);

}  // namespace revadivo
