#pragma once
/// The margin variables written out the literal way, from the margin pixels
/// alone: the raw length walked once over the whole stretch from the first
/// measured sinus to the last, the internal length as the sum of the chords,
/// each tooth's area by the trapezoids under every edge of its closed
/// outline (the margin path, then the chord back). The product's forms
/// (revadivo/margin_variables.h) are proven equal to these by the tests.

#include "measurement.h"
#include "run_state.h"

#include <cmath>
#include <vector>

namespace literal {

struct VariablesMargeLitterales {
    double longueurMarge = 0, longueurMargeInterne = 0, aireDents = 0;
    std::vector<double> airesDents;
};

inline VariablesMargeLitterales computeMarginVariables(const revadivo::ListePoints& marge,
                                                       const std::vector<revadivo::DentMesuree>& dents) {
    VariablesMargeLitterales v;
    if (dents.empty()) return v;
    for (int i = dents.front().sinusAvant; i < dents.back().sinusApres; ++i)
        v.longueurMarge += std::sqrt(std::pow(marge[i + 1].x - marge[i].x, 2.0) + std::pow(marge[i + 1].y - marge[i].y, 2.0));
    for (const revadivo::DentMesuree& d : dents) {
        const cv::Point a = marge[d.sinusAvant], b = marge[d.sinusApres];
        v.longueurMargeInterne += std::sqrt(std::pow(b.x - a.x, 2.0) + std::pow(b.y - a.y, 2.0));
        revadivo::ListePoints contour(marge.begin() + d.sinusAvant, marge.begin() + d.sinusApres + 1);
        contour.push_back(a);  // the chord back to the first sinus
        long double aire = 0;
        for (size_t k = 0; k + 1 < contour.size(); ++k)
            aire += (long double)(contour[k + 1].x - contour[k].x) * (contour[k + 1].y + contour[k].y) / 2;
        v.airesDents.push_back(static_cast<double>(std::fabs(aire)));
        v.aireDents += v.airesDents.back();
    }
    return v;
}

}  // namespace literal
