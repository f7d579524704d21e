#include "measurement.h"

namespace revadivo {

// TODO(stage not built yet): replaced by the real stage.
StageStatus measureTeeth(RunState&) { return StageStatus::continuer(); }

}  // namespace revadivo
