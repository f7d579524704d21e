#include "results_table.h"

namespace revadivo {

// TODO(stage not built yet): replaced by the real stage.
bool writeResults(const RunState&) { return true; }

}  // namespace revadivo
