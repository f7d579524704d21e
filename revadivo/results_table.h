#pragma once
/// The results table "results.csv", for spreadsheets set to French conventions.

#include "run_state.h"

namespace revadivo {

/// Writes "results.csv" in the working folder from the ten series and
/// profondeurMax. Returns false, after printing one line, when the file
/// cannot be written.
bool writeResults(const RunState& etat);

}  // namespace revadivo
