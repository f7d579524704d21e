#pragma once
/// The analysis run from start to end: version line, input, every stage in
/// order. Returns the process's exit status (0, 1, or -1 when the input
/// picture cannot be read).

#include <string>

namespace revadivo {

int runAnalysis(const std::string& nomImage);

}  // namespace revadivo
