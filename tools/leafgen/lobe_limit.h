#pragma once
/// Toothed blades kept unlobed. The field calls a projection a lobe when
/// the sinuses beside it are incised at least a quarter of the way from the
/// margin to the midvein; a tall tooth on a narrow blade gets there, and the
/// truth of a toothed kind would then call "toothed, unlobed" a blade the
/// definition calls lobed. The notches are measured as a reader of the scan
/// measures them: below the hull of the margin between the two tips beside
/// the notch, against the distance from there to the midvein where the
/// notch is, and against the blade's half-width, since near a tapering apex
/// the margin closes on the midvein and an ordinary tooth there is no lobe.

#include "whole_leaf_shape.h"

#include <vector>

namespace leafgen {

/// The field's share: a sinus incised this part of the way makes a lobe.
constexpr double kPartLobe = 0.25;
/// The share the toothed kinds stay under: a fifth. A scan read at 300 dpi
/// moves a notch's depth and its tips by a fraction of a pixel, its reader
/// takes the midvein as a straight line and may bridge a notch from a tip
/// beyond the nearest one, all of which can deepen a notch a little against
/// the quarter; a fifth keeps 20 % of it clear.
constexpr double kPartSure = 0.2;

/// One notch between two neighbouring tips of the same side.
struct IncisionEncoche {
    int fond = -1;                ///< the outline's point deepest below the hull between the tips
    double profondeurMm = 0.0;    ///< how deep
    double partNervure = 0.0;     ///< depth / (depth + the point's distance to the midvein)
    double partDemiLargeur = 0.0; ///< depth / the blade's half-width (half its narrowest width)
};

/// The notches of `contour`, the exact outline of `forme` in the shape's own
/// frame (buildLeafOutline): between each two neighbouring tips on a side,
/// primary or subsidiary, and between each two neighbouring primary tips.
/// The midvein is the nearer of the curved midrib and the straight line from
/// the blade's base (the middle of the petiole's insertion) to its apex.
std::vector<IncisionEncoche> toothNotches(const ContourExact& contour, const FormeFeuille& forme);

/// How far toward a lobe the deepest notch goes: over toothNotches, the
/// largest of the smaller of its two shares; 0 without notches. A blade is
/// lobed by the field's definition when this reaches kPartLobe.
double lobeShare(const ContourExact& contour, const FormeFeuille& forme);

/// Lowers the teeth of a toothed, unlobed `forme` (sets partIncisionMax,
/// from 0.9 kPartSure down by 15 % a step, eight steps at most) until
/// lobeShare stays under kPartSure; a shape already under it, lobed or
/// without teeth is left exactly as it is. Teeth never go under the kinds'
/// 0.2 mm floor, so a blade of a few millimetres may stay above it.
void keepTeethUnlobed(FormeFeuille& forme);

}  // namespace leafgen
