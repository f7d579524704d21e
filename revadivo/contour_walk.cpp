#include "contour_walk.h"

namespace revadivo {

// TODO(stage not built yet): replaced by the real stage.
StageStatus walkContour(RunState&) { return StageStatus::continuer(); }

}  // namespace revadivo
