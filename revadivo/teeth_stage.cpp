#include "teeth_stage.h"

namespace revadivo {

// TODO(stage not built yet): replaced by the real stage.
StageStatus findTeethAndSinuses(RunState&) { return StageStatus::continuer(); }

}  // namespace revadivo
