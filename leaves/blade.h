#pragma once
/// The blade of one leaf, measured whole on its sub-pixel outline.

#include "outline_teeth.h"

#include <vector>

namespace feuilles {

struct MesuresLimbe {
    double aireCm2 = 0.0;
    double perimetreCm = 0.0;          ///< along the edge, teeth on
    double perimetreInterneCm = 0.0;   ///< every primary tooth cut off along its sinus-to-sinus line
    double aireInterneCm2 = 0.0;       ///< the area inside that internal outline
    double aireDentsCm2 = 0.0;         ///< between the edge and the sinus lines
    double feretCm = 0.0;              ///< the longest distance across the blade
    double feretMinCm = 0.0;           ///< the narrowest width over all directions
    double longueurCoupeeCm = 0.0;     ///< outline running along the scan's edge
    bool margeEntiere = true;          ///< no tooth
    bool coupeeParLeBord = false;
};

/// The blade of `contour` (scan pixels of `mmParPixel` millimetres), without
/// the petiole beyond `petiole` when present, its teeth `dents` cut off for
/// the internal values (a subsidiary tooth goes with the primary it rides
/// on). `tailleScan` tells which stretches of the outline run along the
/// scan's edge.
MesuresLimbe measureBlade(const ContourFerme& contour, const std::vector<DentContour>& dents,
                          const CoupePetiole& petiole, double mmParPixel, const cv::Size& tailleScan);

}  // namespace feuilles
