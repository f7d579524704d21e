#pragma once
/// What the parts of our exact grabCut share: the size of a mixture, the
/// parallel bands and the squared colour difference. Every
/// revadivo/grab_cut*.cpp includes it, directly or through a part's header.
///
/// Every expression of the parts is written, operand for operand, as the
/// image library evaluates it, so that each density, weight and residual has
/// the library's bits; that holds only if no multiply-add is fused into one
/// rounding. The build compiles every revadivo/grab_cut*.cpp with
/// -ffp-contract=off and, in the same option list, the definition tested
/// here: a part compiled any other way (a file named otherwise, the flag
/// dropped or replaced) stops the build instead of rounding differently.
#ifndef CRENALYSE_NO_FP_CONTRACTION
#error "a part of grabCut built without -ffp-contract=off: its file must be named revadivo/grab_cut*.cpp"
#endif

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>

namespace revadivo::grabcut {

constexpr int kComposantes = 5;  ///< components per Gaussian mixture, as in the library

// ---------------------------------------------------------------- parallel bands

/// Cuts `total` items into contiguous bands, a few per thread, and runs
/// f(debut, fin, bande) on each, bands spread over the library's threads.
/// Callers combine per-band results in band order, so the outcome does not
/// depend on the number of threads.
inline int nombreDeBandes(int total) {
    const int parFil = 4;
    return std::max(1, std::min(total, parFil * std::max(1, cv::getNumThreads())));
}

template <class F>
void forEachBand(int total, int bandes, F&& f) {
    cv::parallel_for_(
        cv::Range(0, bandes),
        [&](const cv::Range& r) {
            for (int b = r.start; b < r.end; ++b) {
                const int debut = static_cast<int>(int64_t(total) * b / bandes);
                const int fin = static_cast<int>(int64_t(total) * (b + 1) / bandes);
                f(debut, fin, b);
            }
        },
        bandes);
}

// ---------------------------------------------------------------- neighbours

inline int carre(int a) { return a * a; }

/// Squared colour difference of two pixels, an integer of at most 3 * 255^2.
inline int ecartCarre(const uchar* a, const uchar* b) {
    return carre(int(a[0]) - int(b[0])) + carre(int(a[1]) - int(b[1])) + carre(int(a[2]) - int(b[2]));
}

}  // namespace revadivo::grabcut
