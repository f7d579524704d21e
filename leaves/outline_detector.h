#pragma once
/// The teeth of a leaf found on its closed sub-pixel outline, as a botanist
/// counts them: projections of the margin between two sinuses, large enough
/// to be teeth and small enough not to be lobes, primary or subsidiary, with
/// what was set aside and why. docs/whole-leaves.md gives the rule, its
/// thresholds and where each definition comes from.

#include "outline_teeth.h"

#include <vector>

namespace feuilles {

/// The thresholds of one leaf, in millimetres, from the field's definitions
/// and the scan's true sampling (toothThresholds).
struct SeuilsDents {
    double hauteurMinMm = 0.0;      ///< a tooth's tip above its sinus-to-sinus line
    double largeurMinMm = 0.0;      ///< its sinus-to-sinus width
    double rapportMin = 0.0;        ///< height / width: lower is an undulation, not a tooth
    double largeurMaxMm = 0.0;      ///< wider is the blade's own shape (or a lobe), not a tooth
    double profondeurLobeMm = 0.0;  ///< the blade is lobed when a sinus is incised this deep below the line joining its neighbouring tips
    double lissageMm = 0.0;         ///< the outline is smoothed by arc length at this scale
    double rapportSubsidiaire = 0.0;  ///< a notch shallower than this share of its neighbours' is subsidiary
};

struct ReglagesDetection {
    /// A whole leaf: the blade's apex is never a tooth, and the ends of the
    /// blade at the petiole's cut are the blade's own (no tooth is cut
    /// there). Off for a stretch of margin crossing a picture, which has no
    /// apex (its two ends are the cut given as `petiole`, and may cut a
    /// tooth in half).
    bool sommetDuLimbe = true;
    /// The blade's half-width in mm, which lobes and the largest tooth are
    /// measured against; 0 takes it from the outline (half its narrowest
    /// width over all directions). A stretch, whose outline is not the whole
    /// blade, gives it here or leaves lobes unlooked-for with infinity.
    double demiLargeurLimbeMm = 0.0;
};

struct DetectionContour {
    std::vector<DentContour> dents;            ///< counted teeth, in the outline's order from the blade's start
    std::vector<ProjectionEcartee> ecartees;   ///< lobes, the apex, teeth under the scan's sampling, ...
    bool margeDentee = false;                  ///< at least one primary tooth
    int sommetLimbe = -1;                      ///< outline index of the blade's apex (-1: none)
    int baseLimbe = -1;                        ///< outline index of its base (the cut's middle with a petiole)
    SeuilsDents seuils;                        ///< the thresholds this leaf was read with

    int primaryCount() const;
    int subsidiaryCount() const;
};

/// "Much shallower": a notch under half the depth of the deepest notch near
/// it is subsidiary; the nearest three sinuses on either side cover two
/// subsidiary teeth on each flank of a primary one. Teeth given by hand
/// without a kind are read with the same rule (given_teeth.h).
inline constexpr double kRapportSubsidiaire = 0.5;
inline constexpr int kVoisinsSubsidiaire = 3;

/// Reasons a projection is set aside (ProjectionEcartee::raison).
inline constexpr const char* kRaisonLobe = "lobe";
inline constexpr const char* kRaisonSousResolution = "sous la résolution du scan";
inline constexpr const char* kRaisonApex = "apex";
inline constexpr const char* kRaisonFormeLimbe = "forme du limbe";
inline constexpr const char* kRaisonOndulation = "ondulation";

/// The thresholds for a scan whose true sampling is `mmParPixelNatif` and a
/// blade `demiLargeurLimbeMm` wide on either side of its midvein.
SeuilsDents toothThresholds(double mmParPixelNatif, double demiLargeurLimbeMm);

/// The teeth of `contour` (scan pixels of `mmParPixel` mm; the scan's own
/// sampling `mmParPixelNatif` mm, coarser when the picture was enlarged) on
/// the blade `petiole` leaves (the whole outline when absent: it is then
/// opened at the blade's base). Throws std::invalid_argument for a scale
/// that is not a positive number or a cut outside the outline.
DetectionContour findOutlineTeeth(const ContourFerme& contour, double mmParPixel, double mmParPixelNatif,
                                  const CoupePetiole& petiole, const ReglagesDetection& reglages = {});

}  // namespace feuilles
