#include "outline.h"

namespace revadivo {

// TODO(stage not built yet): replaced by the real stage.
StageStatus extractOutline(RunState&) { return StageStatus::continuer(); }

}  // namespace revadivo
