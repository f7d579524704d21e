#include "max_depth.h"

namespace revadivo {

// TODO(stage not built yet): replaced by the real stage.
void searchMaxDepth(RunState&) {}
void drawMaxDepth(RunState&) {}

}  // namespace revadivo
