#pragma once
/// The teeth of a closed outline as the margin stages find them: each
/// stretch (outline_stretches.h) goes through the stages from "outline" on,
/// with its own leaf instead of a segmentation, and what they find comes back
/// to the outline's indices.

#include "outline_stretches.h"
#include "outline_teeth.h"

#include <array>
#include <string>
#include <vector>

namespace feuilles {

/// The ten values of a row of the stages' table (revadivo::ColonnesResultats
/// order), in the stages' units: 1200-dpi pixels, radians, percent. NaN where
/// nothing was measured.
using ValeursLigne = std::array<double, 10>;

/// What the stages found on one stretch, on the closed outline's indices.
struct TrouvailleEtirement {
    std::vector<int> dents;  ///< in the stretch's order
    std::vector<int> sinus;
    /// Each tooth the stages measured (a sinus on each side), its tip's index
    /// and its row: the sinus columns there are empty (NaN).
    std::vector<std::pair<int, ValeursLigne>> dentsMesurees;
    /// Each sinus the stages measured between two teeth: index, width,
    /// height (1200-dpi pixels) and angle (radians).
    std::vector<std::pair<int, std::array<double, 3>>> sinusMesures;
    double profondeurMax = 0.0;  ///< 1200-dpi pixels
    bool arret = false;          ///< a stage stopped the run on this stretch
    std::string ligneArret;      ///< its last line then
};

/// Teeth and sinuses given by hand (a corrections file), as outline indices.
struct CorrectionsContour {
    std::vector<int> dents;
    std::vector<int> sinus;
};

/// Runs the stages on `etirement` of `contour`: the frame's leaf
/// (drawStretchLeaf) given as the segmented leaf, a sink that keeps their
/// lines and drops their files, and the found points taken to the nearest
/// outline point of the stretch. With `corrections`, those of its points
/// that lie on the stretch replace the detector's, as the stages take a
/// corrections file, and are measured.
TrouvailleEtirement runStretch(const ContourFerme& contour, const Etirement& etirement,
                               const CorrectionsContour* corrections = nullptr);

/// One row of a leaf's table: a tooth with a sinus on each side.
struct LigneDent {
    DentContour dent;
    ValeursLigne valeurs{};  ///< the sinus columns: the sinus after the tooth
};

/// The teeth and sinuses of a whole outline.
struct DentsDuContour {
    std::vector<int> dents;  ///< outline indices, in the outline's order
    std::vector<int> sinus;
    /// The measured teeth in the outline's order: their numbers are their
    /// rows, from 1.
    std::vector<LigneDent> lignes;
    double profondeurMax = 0.0;  ///< the deepest sinus of any stretch, 1200-dpi pixels
    int etirements = 0;          ///< stretches run
    int etirementsArretes = 0;   ///< stretches a stage stopped: the teeth are incomplete
    std::string ligneArret;      ///< the first of their lines
    /// The two ends of the leaf's length (its apex and its base or petiole's
    /// tip), never inside a tooth.
    std::array<int, 2> extremites{{-1, -1}};
};

/// Merges the stretches' findings: each stretch gives the teeth and sinuses
/// of its middle part, the border between two neighbours moved to where
/// neither found anything near; a tooth or sinus found twice (within 0.25 mm)
/// is one. A projection whose sinuses enclose one of `jamaisDents` (the
/// apex, the base) is not a tooth. With `corrections`, its lists are the
/// result, whole, each point measured by the stretch whose part holds it.
/// A tooth whose span from sinus to sinus runs over a point of `horsMarge`
/// (empty, or one flag per outline point: the scan's edge, the petiole) has
/// no row.
DentsDuContour mergeStretches(const ContourFerme& contour, double dpi, const std::vector<Etirement>& etirements,
                              const std::vector<TrouvailleEtirement>& trouvailles,
                              const std::vector<int>& jamaisDents, const CorrectionsContour* corrections = nullptr,
                              const std::vector<bool>& horsMarge = {});

/// The two points of the outline farthest apart (the ends of its Feret
/// diameter): the apex and the base (or the petiole's tip).
std::pair<int, int> findLengthEnds(const ContourFerme& contour);

/// cutStretches, runStretch on each, mergeStretches with the apex and the
/// base never teeth; `corrections` (or null) as those take them.
DentsDuContour findOutlineTeeth(const ContourFerme& contour, double dpi, const std::vector<bool>& horsMarge,
                                const CorrectionsContour* corrections = nullptr);

}  // namespace feuilles
