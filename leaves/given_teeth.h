#pragma once
/// Teeth given by hand (a corrections file) read as the outline detector
/// reads its own: the kind of each, from the rule that tells subsidiary
/// notches where the hand sets none, and the span each cuts off the blade.

#include "outline_teeth.h"

#include <optional>
#include <vector>

namespace feuilles {

/// The teeth `dents` (outline indices, in the outline's order) with the
/// sinuses `sinus` (the same), on the blade `petiole` leaves (the whole
/// outline when absent), `contour` in scan pixels of `mmParPixel` mm. Each
/// tooth's kind is `genres[k]` when set, else the detector's rule
/// (subsidiaryNotches over the given sinuses, the first and last sinus
/// standing apart; of the teeth between two sinuses that are not
/// subsidiary, the one standing highest above the line joining those two
/// is primary, the others subsidiary). A primary tooth spans from the
/// primary sinus before it to the one after it, the subsidiary teeth beside
/// it inside (between two primary teeth the primary sinus is the one lying
/// deepest below the line joining their tips), a flank more than twice as
/// long as its other one and carrying no other tooth ending at its foot
/// (footBeside), as the detector ends a tooth beside a lobe or the apex; a
/// subsidiary tooth spans its own two sinuses, within the span of the
/// primary it lies in. A tooth without a sinus on a side within the blade
/// spans nothing (its sinuses are its tip).
std::vector<DentContour> readGivenTeeth(const ContourFerme& contour, const std::vector<int>& dents,
                                        const std::vector<std::optional<GenreDent>>& genres,
                                        const std::vector<int>& sinus, const CoupePetiole& petiole, double mmParPixel);

}  // namespace feuilles
