/*
 * Cuts the margin into excursions wherever the side flag flips, then takes the point of smallest
 * angle in each as a tooth or sinus candidate, the side of the first excursion deciding which list
 * each later one feeds. Opposite candidates that nearly touch are then dropped in pairs, through
 * flags applied in one rebuild.
 */
#include "extremes.h"

#include <algorithm>

namespace revadivo {

GardeListes::GardeListes(size_t nombreDents, size_t nombreSinus)
    : garderDents(nombreDents, true), garderSinus(nombreSinus, true) {}

namespace {

// Needs at least one flag per entry of liste, in the same order, since garder is indexed
// unchecked.
void keepFlagged(ListeIndices& liste, const std::vector<bool>& garder) {
    ListeIndices gardes;
    gardes.reserve(liste.size());
    for (size_t k = 0; k < liste.size(); ++k)
        if (garder[k]) gardes.push_back(liste[k]);
    liste.swap(gardes);
}

}  // namespace

void GardeListes::rebuild(ListeIndices& dents, ListeIndices& sinus) const {
    keepFlagged(dents, garderDents);
    keepFlagged(sinus, garderSinus);
}

ListeIndices findCrossings(const std::vector<bool>& enDessous) {
    // Signed, so a short margin makes n - 30 negative and skips the loop; in size_t it would wrap
    // to a huge bound.
    const int n = static_cast<int>(enDessous.size());
    ListeIndices croisements;
    // Turning angles exist only from 30 to n - 31; starting at 32 keeps every
    // excursion, and so every candidate, inside that band.
    for (int i = 32; i < n - 30; ++i)
        if (enDessous[i] != enDessous[i - 1]) croisements.push_back(i);
    return croisements;
}

bool premierEnDessous(const ListeIndices& croisements, const std::vector<bool>& enDessous) {
    // A crossing is the first index on its new side: with crossings 40 and 47, indices 40 to 46
    // agree and 43 speaks for them.
    const int milieu = (croisements[0] + croisements[1]) / 2;
    return enDessous[milieu];
}

Candidats findExtremes(const ListeIndices& croisements, bool premier, const std::vector<double>& anglesMarge) {
    Candidats candidats;
    for (size_t k = 0; k + 1 < croisements.size(); ++k) {
        double meilleur = 1000000.0;
        int indice = -1;
        // Closed range: the first point of the next excursion competes too.
        for (int i = croisements[k]; i <= croisements[k + 1]; ++i) {
            if (anglesMarge[i] < meilleur) {
                meilleur = anglesMarge[i];
                indice = i;
            }
        }
        // With premier false, k = 0 feeds sinus and k = 1 dents.
        const bool pair = k % 2 == 0;
        const bool dessous = premier ? pair : !pair;
        (dessous ? candidats.dents : candidats.sinus).push_back(indice);
    }
    return candidats;
}

void markClosePairs(GardeListes& garde, const ListeIndices& dents, const ListeIndices& sinus,
                    const ListePoints& pointsMarge) {
    const int nombreSinus = static_cast<int>(sinus.size());
    for (int j = 0; j < static_cast<int>(dents.size()); ++j) {
        // The window is by place in the lists, not by place along the margin.
        const int fin = std::min(j + 2, nombreSinus - 1);
        for (int t = std::max(0, j - 2); t <= fin; ++t) {
            // The first close partner in window order wins, not the nearest: once tooth j is
            // cleared, later values of t fail on its flag.
            if (distance(pointsMarge[dents[j]], pointsMarge[sinus[t]]) < 8.0 && garde.garderDents[j] &&
                garde.garderSinus[t]) {
                garde.garderDents[j] = false;
                garde.garderSinus[t] = false;
            }
        }
    }
}

void cancelClosePairs(ListeIndices& dents, ListeIndices& sinus, const ListePoints& pointsMarge) {
    GardeListes garde(dents.size(), sinus.size());
    markClosePairs(garde, dents, sinus, pointsMarge);
    garde.rebuild(dents, sinus);
}

}  // namespace revadivo
