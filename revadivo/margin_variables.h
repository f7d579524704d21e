#pragma once
/// The margin variables of leaf physiognomy over the measured teeth: how
/// many, the raw margin length (the walked margin), the internal margin
/// length (each tooth cut off by the chord between its two sinuses), the
/// tooth areas (between the margin and those chords), and the ratios made
/// from them.

#include "measurement.h"
#include "run_state.h"

#include <vector>

namespace revadivo {

/// The variables in the run's pixels. Consecutive measured teeth share a
/// sinus (the sinus after one is the sinus before the next), so their
/// stretches of margin meet end to end and the whole stretch, from the first
/// tooth's first sinus to the last tooth's second sinus, is walked once.
struct VariablesMargePixels {
    int nombreDents = 0;
    double longueurMarge = 0;         ///< sum of the distances between consecutive margin pixels
    double longueurMargeInterne = 0;  ///< sum of the teeth's chords
    std::vector<double> airesDents;   ///< per tooth, in square pixels
    double aireDents = 0;             ///< their sum
};

/// The same in the units of the teeth file. The ratios are NaN (null in the
/// file) when the internal length is 0 (every chord of zero length).
struct VariablesMarge {
    int nombreDents = 0;
    double longueurMargeMm = 0;
    double longueurMargeInterneMm = 0;
    double aireDentsMm2 = 0;
    double aireMoyenneDentMm2 = 0;
    double dentsParCm = 0;               ///< TC:IP, teeth per centimetre of internal margin
    double rapportPerimetres = 0;        ///< PR, raw over internal length
    double aireParPerimetreInterne = 0;  ///< tooth area per internal margin, mm² per cm
};

/// Length of the margin path from index `debut` to index `fin` (debut <= fin):
/// the sum of the distances between its consecutive pixels.
double measurePathLength(const ListePoints& marge, int debut, int fin);

/// Area between the margin path from `debut` to `fin` and the straight line
/// that closes it (the shoelace formula over the path's pixels): where the
/// path crosses to the other side of the line, that part counts against the
/// rest, so the result is the net area, without sign.
double measureToothArea(const ListePoints& marge, int debut, int fin);

/// The variables of `dents` (each with its two sinuses, in margin order) on
/// the margin `marge`.
VariablesMargePixels computeMarginVariables(const ListePoints& marge, const std::vector<DentMesuree>& dents);

/// `pixels` in millimetres, `mmParPixel` being the side of one pixel.
VariablesMarge convertMarginVariables(const VariablesMargePixels& pixels, double mmParPixel);

/// The measured teeth of the run: those of the rows of the results table.
std::vector<DentMesuree> tableTeeth(const EtatAnalyse& etat);

}  // namespace revadivo
