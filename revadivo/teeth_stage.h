#pragma once
/// Margin analysis stage: finds teeth and sinuses along the margin.

#include "run_state.h"

namespace revadivo {

/// Fills dents and sinus, prints the stage markers and counts, marks them on
/// dessin and writes "drawing4.jpg".
StageStatus findTeethAndSinuses(RunState& etat);

}  // namespace revadivo
