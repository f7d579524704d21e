#include "symmetry.h"

namespace revadivo {

// TODO(stage not built yet): replaced by the real stage.
void measureSymmetry(RunState&) {}

}  // namespace revadivo
