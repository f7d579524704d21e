/*
 * Sums path length, chord length and area over the stretch of margin between each tooth's two
 * sinuses, first in pixels, then scaled to millimetres and turned into ratios. Nothing is kept
 * between calls; the conversion needs only the pixel totals, not the margin.
 */
#include "margin_variables.h"

#include <cmath>

namespace revadivo {

double measurePathLength(const ListePoints& marge, int debut, int fin) {
    double longueur = 0;
    // The last step reads marge[fin], so fin must be a valid index; debut == fin gives 0.
    for (int i = debut; i < fin; ++i) {
        const cv::Point d = marge[i + 1] - marge[i];
        longueur += std::hypot(static_cast<double>(d.x), static_cast<double>(d.y));
    }
    return longueur;
}

double measureToothArea(const ListePoints& marge, int debut, int fin) {
    // Coordinates taken from the first point keep the products small.
    const cv::Point origine = marge[debut];
    // Twice the signed area: offsets (0,0), (4,0), (4,3) add 0 then 4*3 - 4*0 = 12, so the result
    // is 6.
    double double_aire = 0;
    for (int i = debut; i < fin; ++i) {
        const cv::Point a = marge[i] - origine, b = marge[i + 1] - origine;
        double_aire += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    // The closing chord runs from the last point back to the origin: its
    // term is zero.
    return std::fabs(double_aire) / 2;
}

VariablesMargePixels computeMarginVariables(const ListePoints& marge, const std::vector<DentMesuree>& dents) {
    VariablesMargePixels v;
    v.nombreDents = static_cast<int>(dents.size());
    for (const DentMesuree& d : dents) {
        v.longueurMarge += measurePathLength(marge, d.sinusAvant, d.sinusApres);
        const cv::Point corde = marge[d.sinusApres] - marge[d.sinusAvant];
        v.longueurMargeInterne += std::hypot(static_cast<double>(corde.x), static_cast<double>(corde.y));
        v.airesDents.push_back(measureToothArea(marge, d.sinusAvant, d.sinusApres));
        v.aireDents += v.airesDents.back();
    }
    return v;
}

VariablesMarge convertMarginVariables(const VariablesMargePixels& pixels, double mmParPixel) {
    VariablesMarge v;
    v.nombreDents = pixels.nombreDents;
    v.longueurMargeMm = pixels.longueurMarge * mmParPixel;
    v.longueurMargeInterneMm = pixels.longueurMargeInterne * mmParPixel;
    // An area takes the scale twice, a length once.
    v.aireDentsMm2 = pixels.aireDents * mmParPixel * mmParPixel;
    v.aireMoyenneDentMm2 = pixels.nombreDents ? v.aireDentsMm2 / pixels.nombreDents : NAN;
    const double interneCm = v.longueurMargeInterneMm / 10;
    // With 8 teeth over 20 mm of chords, interneCm is 2 and the result 4; without teeth the length
    // is 0 and the ratio NaN.
    v.dentsParCm = interneCm > 0 ? pixels.nombreDents / interneCm : NAN;
    v.rapportPerimetres = interneCm > 0 ? v.longueurMargeMm / v.longueurMargeInterneMm : NAN;
    v.aireParPerimetreInterne = interneCm > 0 ? v.aireDentsMm2 / interneCm : NAN;
    return v;
}

std::vector<DentMesuree> tableTeeth(const EtatAnalyse& etat) {
    std::vector<DentMesuree> dents = measuredTeeth(etat.dents, etat.sinus, etat.decalage);
    // Drops teeth from the end only, so the remaining ones keep their indices.
    if (dents.size() > etat.largeursDents.size()) dents.resize(etat.largeursDents.size());
    return dents;
}

}  // namespace revadivo
