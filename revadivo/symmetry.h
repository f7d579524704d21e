#pragma once
/// Symmetry of each measured tooth, halves mirrored onto each other.

#include "run_state.h"

namespace revadivo {

/// Fills symetriesCentre and symetriesPerpendiculaire.
void measureSymmetry(RunState& etat);

}  // namespace revadivo
