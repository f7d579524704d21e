#pragma once
/// What a whole-leaf run knows of a scan and of each of its leaves, for its
/// files and its drawing.

#include "blade.h"
#include "leaf_finding.h"
#include "outline_teeth.h"
#include "stretch_teeth.h"

#include "contract.h"
#include "margin_variables.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace feuilles {

/// The scan's resolution and how far to trust it.
struct ResolutionScan {
    double dpi = 1200;
    const char* source = nullptr;  ///< one of revadivo::contrat::sourcesResolution
    bool douteuse = false;         ///< assumed, implausible, or giving implausible leaves
};

/// One leaf of the scan and what was measured on it.
struct FeuilleMesuree {
    FeuilleTrouvee trouvee;
    ContourFerme contour;         ///< empty for a leaf not measured (touching others)
    DentsDuContour dents;
    MesuresLimbe limbe;
    CoupePetiole petiole;         ///< where the blade ends and the petiole begins, when found
    bool mesuree = false;         ///< its blade was measured
    std::string fichierCorrections;  ///< the file whose teeth replaced the detector's; empty when none
    bool margeCorrigee = false;   ///< limbe.margeEntiere was set by hand (a corrections file)
    bool margeDesDents = true;    ///< the state the teeth give, whatever the hand set
    bool petioleCorrige = false;  ///< the petiole cut (or its absence) was set by hand
    const char* detecteur = revadivo::contrat::detecteurEtapes;  ///< which detector found its teeth
    /// The kind of each tooth of dents.dents, when the outline detector
    /// found them or a correction gave them (given_teeth.h); empty: every
    /// tooth primary.
    std::vector<GenreDent> genres;
    /// The teeth with their own sinuses and kinds, when the outline detector
    /// found them: what the blade is cut by.
    std::vector<DentContour> dentsDetectees;
    /// The projections the outline detector did not count, with why (a lobe,
    /// a tooth finer than the scan shows...), kept so that a user sees them.
    std::vector<ProjectionEcartee> ecartees;

    int primaryCount() const;
    int subsidiaryCount() const;

    bool dentsIncompletes() const { return dents.etirementsArretes > 0; }
};

struct ScanFeuilles {
    std::string nomImage;
    cv::Size taille;
    ResolutionScan resolution;
    std::vector<FeuilleMesuree> feuilles;
};

/// The teeth of the leaf's table as the blade takes them.
std::vector<DentContour> tableTeethOf(const FeuilleMesuree& feuille);

/// The margin variables of the leaf's table teeth, measured along its
/// sub-pixel outline (scan pixels): the raw length from each tooth's sinus to
/// the next, the chord between them, the area between the two.
revadivo::VariablesMargePixels measureOutlineMarginVariables(const ContourFerme& contour,
                                                             const std::vector<LigneDent>& lignes);

/// The leaf's "results.csv": the stages' table over its measured teeth, its
/// rows numbered as on the scan's drawing.
std::string buildLeafResults(const FeuilleMesuree& feuille);

/// The leaf's "dents.json": the stretch run's teeth file over the closed
/// outline (points in scan pixels), with the leaf's own members.
std::string buildLeafTeethFile(const ScanFeuilles& scan, const FeuilleMesuree& feuille);

/// "feuilles.csv": one row per leaf.
std::string buildLeavesTable(const ScanFeuilles& scan);

/// "feuilles.jpg": the scan with each leaf's outline and number and its
/// measured teeth numbered as in its table.
cv::Mat drawLeaves(const cv::Mat& image, const ScanFeuilles& scan);

}  // namespace feuilles
