#pragma once
/// Cleaning of the tooth and sinus candidates into the final teeth and
/// sinuses: shallow bump-and-notch pairs go, then the two ends of each list,
/// then (when the margin starts with a sinus) wide teeth between close sinuses.

#include "extremes.h"
#include "margin_profile.h"

namespace revadivo {

/// Smallest r with pointsMarge[r] equal to pointsMarge[liste[0]] (the margin
/// may pass again over a pixel, so r can be below liste[0]); -1 when
/// pointsMarge is empty. liste must not be empty.
int firstPosition(const ListeIndices& liste, const ListePoints& pointsMarge);

/// Whether the margin reads a sinus before any tooth: firstPosition of the
/// sinus list strictly below that of the tooth list (a shared point counts
/// as tooth first). With either list empty there is no order to read: false.
bool sinusFirst(const ListeIndices& dents, const ListeIndices& sinus, const ListePoints& pointsMarge);

/// At each position k >= 1 a flat-pair pass examines the pair that ends at
/// entry k of the lists, then the pair that follows it. The second is
/// examined only when the lists hold more than k + dents teeth and k + sinus
/// sinuses, and, when `lointaine`, it is flat only if it passes the far-pair
/// rule: its outer neighbours at most 135 px apart, or its sinus at most 3 px
/// from the smoothed margin.
struct PaireSuivante {
    int dents;
    int sinus;
    bool lointaine;
};

/// What one flat-pair pass removes: pairs whose two angles both exceed
/// `seuil` degrees, the following pair under the rule of the margin's
/// reading (sinus first or tooth first).
struct PassePlate {
    double seuil;
    PaireSuivante sinusPremier;
    PaireSuivante dentPremiere;
};

constexpr PassePlate premierePassePlate{110.0, {1, 1, true}, {1, 0, false}};
constexpr PassePlate secondePassePlate{130.0, {0, 2, false}, {2, 1, true}};

/// One flat-pair pass: clears in `garde` (fresh, sized to the lists) both
/// flags of every adjacent tooth-sinus pair that `passe` finds flat and
/// whose flags are both still set. Angles and distances use the lists as
/// given, cleared entries included; angle diagnostics go to `sortie`.
void markFlatPairs(GardeListes& garde, const ListeIndices& dents, const ListeIndices& sinus, bool sinusEnPremier,
                   const PassePlate& passe, const ListePoints& pointsMarge, const CourbeIndexee& pointsMargeLisses,
                   Sortie& sortie);

/// markFlatPairs on fresh flags, then the rebuild (no trimming).
void pruneFlatPairs(ListeIndices& dents, ListeIndices& sinus, bool sinusEnPremier, const PassePlate& passe,
                    const ListePoints& pointsMarge, const CourbeIndexee& pointsMargeLisses, Sortie& sortie);

/// Clears the flags at the first and last positions of each list, whether
/// or not they are already cleared; an empty list has nothing to clear.
void trimEnds(GardeListes& garde);

/// For a margin starting with a sinus: removes each tooth wider than 140
/// degrees between two sinuses closer than 50 px, together with the sinus
/// after it. Angles use the lists as given.
void pruneNarrowTeeth(ListeIndices& dents, ListeIndices& sinus, const ListePoints& pointsMarge, Sortie& sortie);

}  // namespace revadivo
