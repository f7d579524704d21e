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

/// One flat-pair pass (passe 1: above 110 degrees, passe 2: above 130):
/// clears in `garde` (fresh, sized to the lists) both flags of every
/// adjacent tooth-sinus pair whose two angles exceed the threshold, under
/// the guards and far-pair rule of that pass. Angles and distances use the
/// lists as given, cleared entries included. The far-pair rule looks at the
/// smoothed margin only when the pair's outer neighbours are over 135 px apart.
void markFlatPairs(GardeListes& garde, const ListeIndices& dents, const ListeIndices& sinus, bool sinusEnPremier,
                   int passe, const ListePoints& pointsMarge, const CourbeIndexee& pointsMargeLisses);

/// markFlatPairs on fresh flags, then the rebuild (no trimming).
void pruneFlatPairs(ListeIndices& dents, ListeIndices& sinus, bool sinusEnPremier, int passe,
                    const ListePoints& pointsMarge, const CourbeIndexee& pointsMargeLisses);

/// Clears the flags at the first and last positions of each list, whether
/// or not they are already cleared; an empty list has nothing to clear.
void trimEnds(GardeListes& garde);

/// For a margin starting with a sinus: removes each tooth wider than 140
/// degrees between two sinuses closer than 50 px, together with the sinus
/// after it. Angles use the lists as given.
void pruneNarrowTeeth(ListeIndices& dents, ListeIndices& sinus, const ListePoints& pointsMarge);

}  // namespace revadivo
