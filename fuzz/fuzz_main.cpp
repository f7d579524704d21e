// libFuzzer entry point over the stages after segmentation. Built and run by
// scripts/fuzz.sh, not by the project's build.

#include "margin_pipeline_fuzz.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The stages print their markers and diagnostics on every input; the
    // fuzzer's own report goes to standard error.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
    const std::string probleme = crenalysefuzz::checkMarginPipeline(donnees, taille);
    if (!probleme.empty()) {
        std::fprintf(stderr, "broken promise: %s\n", probleme.c_str());
        std::abort();
    }
    return 0;
}
