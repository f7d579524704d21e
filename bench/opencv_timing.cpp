// Stand-ins for the library's imwrite and grabCut in the benchmark program:
// each calls the library's own function and notes its time in the journal,
// so that the picture writes and grabCut inside a stage are timed exactly
// where they happen, without touching the stages. Defining them in the
// program makes every call from the analysis library come here; the
// library's definitions are found behind this one with RTLD_NEXT.

#include "bench_support.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace banc {

Journal& journal() {
    static Journal j;
    return j;
}

}  // namespace banc

namespace {

template <class Fonction>
Fonction libraryFunction(const char* symbole) {
    void* f = ::dlsym(RTLD_NEXT, symbole);
    if (!f) {
        std::fprintf(stderr, "crenalyse_bench: %s not found in the image library\n", symbole);
        std::abort();
    }
    return reinterpret_cast<Fonction>(f);
}

}  // namespace

namespace cv {

bool imwrite(const String& filename, InputArray img, const std::vector<int>& params) {
    using Fonction = bool (*)(const String&, InputArray, const std::vector<int>&);
    static const Fonction bibliotheque = libraryFunction<Fonction>(
        "_ZN2cv7imwriteERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERKSt6vectorIiSaIiEE");
    bool ecrit = false;
    const double ms = banc::chronometrer([&] { ecrit = bibliotheque(filename, img, params); });
    banc::journal().ecritures.push_back({filename, ms});
    return ecrit;
}

void grabCut(InputArray img, InputOutputArray mask, Rect rect, InputOutputArray bgdModel, InputOutputArray fgdModel,
             int iterCount, int mode) {
    using Fonction = void (*)(InputArray, InputOutputArray, Rect, InputOutputArray, InputOutputArray, int, int);
    static const Fonction bibliotheque = libraryFunction<Fonction>(
        "_ZN2cv7grabCutERKNS_11_InputArrayERKNS_17_InputOutputArrayENS_5Rect_IiEES5_S5_ii");
    const auto debut = banc::Horloge::now();
    // Noted even when the library throws (the stage catches it).
    struct Note {
        banc::Horloge::time_point debut;
        ~Note() { banc::journal().grabCutMs += banc::millisecondes(banc::Horloge::now() - debut); }
    } note{debut};
    bibliotheque(img, mask, rect, bgdModel, fgdModel, iterCount, mode);
}

}  // namespace cv
