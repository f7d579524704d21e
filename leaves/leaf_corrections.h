#pragma once
/// Corrections of a whole scan: one file beside the scan (`<scan>.dents.json`)
/// holding a list of leaves, each known by a point inside it and carrying its
/// edited teeth and sinuses. A leaf is matched by that point, never by its
/// number, which may change from one run to the next.

#include "leaf_finding.h"
#include "outline_teeth.h"
#include "stretch_teeth.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace feuilles {

struct CorrectionFeuille {
    cv::Point2d point;                 ///< inside the leaf, scan pixels
    std::vector<cv::Point2d> dents;    ///< scan pixels
    std::vector<cv::Point2d> sinus;
};

struct LectureCorrectionsScan {
    std::vector<CorrectionFeuille> feuilles;
    std::string erreur;  ///< the line refusing the file; empty when it is read
};

/// Reads {"feuilles": [{"point_interieur": [x, y], "dents": [{"x": .., "y":
/// ..}, ...], "sinus": [...]}, ...]} from the JSON `texte` of `nomFichier`
/// (a leaf's own dents.json is such an element). Other members are ignored.
LectureCorrectionsScan parseScanCorrections(const std::string& texte, const std::string& nomFichier);

/// The correction whose point lies inside the leaf's mask (the first such),
/// or -1.
int matchLeafCorrection(const std::vector<CorrectionFeuille>& corrections, const FeuilleTrouvee& feuille);

/// The correction's points on `contour`, each on the nearest outline point,
/// and each list in the outline's order. The line refusing a point farther
/// than `distanceMax` scan pixels from the outline; empty when all are taken.
std::string placeCorrections(const CorrectionFeuille& correction, const ContourFerme& contour, double distanceMax,
                             const std::string& nomFichier, CorrectionsContour& resultat);

}  // namespace feuilles
