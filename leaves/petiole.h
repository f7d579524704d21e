#pragma once
/// Where the petiole leaves the blade.

#include "leaf_finding.h"
#include "outline_teeth.h"

namespace feuilles {

/// The petiole of `feuille` (found at `dpi`) on its closed outline
/// `contour`: a stalk narrower than 3 mm and at least 3 mm long (what finding
/// the leaves keeps of a thin petiole may be no longer), four times longer
/// than wide, standing out of the blade; what a disk of 1.5 mm radius
/// cannot enter. Its cut joins the two outline points where the stalk's
/// sides end, each where it leaves the stalk's line for the blade (the disk
/// cannot enter a narrow base either), across the stalk: its length is the
/// petiole's width at its insertion. A tooth is never one (it is about as long as wide); absent
/// when the leaf has none on its outline (cut off, or lying over the blade).
CoupePetiole findPetiole(const FeuilleTrouvee& feuille, const ContourFerme& contour, double dpi);

}  // namespace feuilles
