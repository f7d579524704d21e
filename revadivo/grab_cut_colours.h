#pragma once
/// The distinct colours of a picture, and the library's k-means over the
/// colour samples of one side, evaluated once per distinct colour.

#include "grab_cut_common.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace revadivo::grabcut {

/// The distinct colours of the picture, numbered in increasing order of
/// their 24-bit key: one presence bit per possible colour and a running
/// count per 64-bit word turn a colour into its number without storing
/// anything per pixel.
class TableCouleurs {
public:
    TableCouleurs() : presence_(kMots, 0) {}

    static uint32_t cle(const uchar* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

    /// Safe from several threads at once.
    void mark(uint32_t cle) {
        uint64_t* mot = &presence_[cle >> 6];
        const uint64_t bit = uint64_t(1) << (cle & 63);
        if (!(__atomic_load_n(mot, __ATOMIC_RELAXED) & bit)) __atomic_fetch_or(mot, bit, __ATOMIC_RELAXED);
    }

    /// Numbers the marked colours; after it, numero() and cle(numero) hold.
    void numberColours();

    uint32_t numero(uint32_t cle) const {
        const uint64_t avant = (uint64_t(1) << (cle & 63)) - 1;
        return rangs_[cle >> 6] + static_cast<uint32_t>(__builtin_popcountll(presence_[cle >> 6] & avant));
    }

    size_t taille() const { return cles_.size(); }
    uint32_t cle(size_t numero) const { return cles_[numero]; }

private:
    static constexpr size_t kMots = (size_t(1) << 24) / 64;
    std::vector<uint64_t> presence_;
    std::vector<uint32_t> rangs_;
    std::vector<uint32_t> cles_;
};

/// The labels the library's k-means gives one side's samples when grabCut
/// seeds a mixture: min(kComposantes, n) clusters, k-means++ centres with
/// three trials, ten rounds, one attempt, drawn from the calling thread's
/// generator exactly as the library draws. `numeros` holds each sample's
/// colour number in `couleurs`, in sample order; at least one sample.
std::vector<int> clusterColours(const std::vector<uint32_t>& numeros, const TableCouleurs& couleurs);

}  // namespace revadivo::grabcut
