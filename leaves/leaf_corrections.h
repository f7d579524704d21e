#pragma once
/// Corrections of a whole scan: one file beside the scan (`<scan>.dents.json`)
/// holding a list of leaves, each known by a point inside it and carrying its
/// edited teeth and sinuses. A leaf is matched by that point, never by its
/// number, which may change from one run to the next.

#include "leaf_finding.h"
#include "outline_teeth.h"
#include "stretch_teeth.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace feuilles {

/// What a correction says of the leaf's petiole.
enum class PetioleCorrige {
    trouve,     ///< nothing: the petiole the run finds
    aucun,      ///< `null`: no petiole, the whole outline is blade
    coupe,      ///< the cut's two outline points, `debut` and `fin`
    insertion,  ///< one point at the insertion: the run cuts across there
};

struct CorrectionFeuille {
    cv::Point2d point;                 ///< inside the leaf, scan pixels
    /// Whether the correction gives teeth and sinuses (either list present);
    /// without them the leaf keeps the teeth found.
    bool dentsDonnees = false;
    std::vector<cv::Point2d> dents;    ///< scan pixels
    /// The kind of each tooth of `dents` set by hand; none: from the rule.
    std::vector<std::optional<GenreDent>> genres;
    std::vector<cv::Point2d> sinus;
    std::optional<bool> margeEntiere;  ///< the margin state set by hand
    PetioleCorrige petiole = PetioleCorrige::trouve;
    cv::Point2d petioleDebut, petioleFin;  ///< `coupe`; `insertion` in petioleDebut
};

struct LectureCorrectionsScan {
    std::vector<CorrectionFeuille> feuilles;
    std::string erreur;  ///< the line refusing the file; empty when it is read
};

/// Reads {"feuilles": [{"point_interieur": [x, y], "dents": [{"x": .., "y":
/// .., "genre": ..}, ...], "sinus": [...], "marge_entiere": .., "petiole":
/// ..}, ...]} from the JSON `texte` of `nomFichier` (a leaf's own dents.json
/// is such an element; docs/corrections.md gives each member). Other members
/// are ignored; a malformed one refuses the file.
LectureCorrectionsScan parseScanCorrections(const std::string& texte, const std::string& nomFichier);

/// The correction whose point lies inside the leaf's mask (the first such),
/// or -1.
int matchLeafCorrection(const std::vector<CorrectionFeuille>& corrections, const FeuilleTrouvee& feuille);

/// The correction's points on `contour`, each on the nearest outline point,
/// and each list in the outline's order. The line refusing a point farther
/// than `distanceMax` scan pixels from the outline; empty when all are taken.
std::string placeCorrections(const CorrectionFeuille& correction, const ContourFerme& contour, double distanceMax,
                             const std::string& nomFichier, CorrectionsContour& resultat);

/// The kinds set by hand of the placed teeth `dents` (outline indices, as
/// placeCorrections gives them): for each, that of the correction's tooth
/// placed on it (the last one when two fall on the same point), if any.
std::vector<std::optional<GenreDent>> placedKinds(const CorrectionFeuille& correction, const ContourFerme& contour,
                                                  const std::vector<int>& dents);

/// The petiole the correction sets on `contour` (its kind not `trouve`):
/// none, the cut between the outline points nearest its two points (the
/// smaller part beyond it the petiole, whichever way round they are), or the
/// cut across the petiole at its insertion point (cutPetioleAt). The line
/// refusing it (a point farther than `distanceMax` scan pixels from the
/// outline, no cut near the insertion); empty when it is placed.
std::string placePetiole(const CorrectionFeuille& correction, const ContourFerme& contour, double distanceMax,
                         double mmParPixel, const std::string& nomFichier, CoupePetiole& resultat);

/// The cut across the petiole at `insertion`: of the chords joining two
/// outline points within 3 mm + `tolerance` of it, passing within
/// `tolerance` of it, running inside the leaf and cutting off a part at
/// least twice as long as the chord (its area at least twice the chord's
/// square), the shortest; the smaller part is the petiole. Absent when no
/// chord qualifies.
CoupePetiole cutPetioleAt(const ContourFerme& contour, const cv::Point2d& insertion, double tolerance,
                          double mmParPixel);

}  // namespace feuilles
