#pragma once
/// Per-tooth measurement pass: widths, heights, angles, apical angles.

#include "run_state.h"

namespace revadivo {

/// Fills decalage, dessinApical and the eight tooth and sinus series.
StageStatus measureTeeth(RunState& etat);

}  // namespace revadivo
