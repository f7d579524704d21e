// libFuzzer entry point over the stages after segmentation: the CMake
// option CRENALYSE_FUZZ builds it (scripts/fuzz.sh builds and runs it).

#include "margin_pipeline_fuzz.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
    const std::string probleme = crenalysefuzz::checkMarginPipeline(donnees, taille);
    if (!probleme.empty()) {
        std::fprintf(stderr, "broken promise: %s\n", probleme.c_str());
        std::abort();
    }
    return 0;
}
