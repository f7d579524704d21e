#pragma once
/// Excursions of the margin on either side of its smoothed copy, the
/// sharpest point of each (tooth and sinus candidates), and the removal of
/// candidates that lie almost on top of each other.

#include "run_state.h"

#include <vector>

namespace revadivo {

/// Keep flags of one filtering pass over a tooth list and a sinus list. A
/// pass only clears flags, so every neighbour it reads is still where it was
/// when the pass began; the lists are rebuilt once, at the end.
struct GardeListes {
    std::vector<bool> garderDents;
    std::vector<bool> garderSinus;

    /// Every entry kept.
    GardeListes(size_t nombreDents, size_t nombreSinus);

    /// Removes, in order kept, the entries whose flag is false.
    void rebuild(ListeIndices& dents, ListeIndices& sinus) const;
};

/// croisements: every i from 32 to n - 31 (n = enDessous.size()) where
/// enDessous[i] differs from enDessous[i - 1]; none unless n > 62.
ListeIndices findCrossings(const std::vector<bool>& enDessous);

/// Side of the first excursion: enDessous at the middle of the first two
/// crossings. Needs at least two crossings.
bool premierEnDessous(const ListeIndices& croisements, const std::vector<bool>& enDessous);

struct Candidats {
    ListeIndices dents;
    ListeIndices sinus;
};

/// One candidate per excursion (closed range between consecutive crossings):
/// the earliest point of smallest anglesMarge. Excursions alternate sides,
/// starting below (tooth) when premier is true. Fewer than two crossings give
/// no candidate.
Candidats findExtremes(const ListeIndices& croisements, bool premier, const std::vector<double>& anglesMarge);

/// Clears the flags of tooth/sinus candidate pairs closer than 8 px. A tooth
/// candidate at list position j is compared with the sinus candidates at
/// positions j - 2 .. j + 2, in order; a cleared candidate pairs no more.
void markClosePairs(GardeListes& garde, const ListeIndices& dents, const ListeIndices& sinus,
                    const ListePoints& pointsMarge);

/// markClosePairs on fresh flags, then the rebuild.
void cancelClosePairs(ListeIndices& dents, ListeIndices& sinus, const ListePoints& pointsMarge);

}  // namespace revadivo
