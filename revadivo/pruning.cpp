#include "pruning.h"

#include <algorithm>

namespace revadivo {

int firstPosition(const ListeIndices& liste, const ListePoints& pointsMarge) {
    if (pointsMarge.empty()) return -1;
    const cv::Point cible = pointsMarge[liste[0]];
    for (size_t r = 0; r < pointsMarge.size(); ++r)
        if (pointsMarge[r] == cible) return static_cast<int>(r);
    return -1;
}

bool sinusFirst(const ListeIndices& dents, const ListeIndices& sinus, const ListePoints& pointsMarge) {
    if (dents.empty() || sinus.empty()) return false;
    return firstPosition(sinus, pointsMarge) < firstPosition(dents, pointsMarge);
}

namespace {

/// Angle in degrees at P(u) between P(v) and P(w); NaN passes no threshold.
double angleAt(const ListePoints& p, int u, int v, int w) { return radToDeg(angle3Points(p[u], p[v], p[w])); }

}  // namespace

void markFlatPairs(GardeListes& garde, const ListeIndices& dents, const ListeIndices& sinus, bool sinusEnPremier,
                   int passe, const ListePoints& pointsMarge, const CourbeIndexee& pointsMargeLisses) {
    const double seuil = passe == 1 ? 110.0 : 130.0;
    const int nombreDents = static_cast<int>(dents.size());
    const int nombreSinus = static_cast<int>(sinus.size());
    const int m = std::min(nombreDents, nombreSinus);
    if (m < 2) return;
    const ListeIndices& d = dents;
    const ListeIndices& s = sinus;
    const ListePoints& p = pointsMarge;

    // A wide pair whose outer neighbours are far apart is only flat if its
    // sinus hugs the smoothed margin.
    auto pairePlate = [&](int k) {
        return distance(p[d[k - 1]], p[s[k + 1]]) <= 135.0 || getDistanceToCurve(p[s[k]], pointsMargeLisses) <= 3;
    };
    // Tests in this order and stops at the first failure: the angles are
    // computed only as far as needed (a NaN angle prints its own diagnostic).
    auto essayer = [&](auto anglePremier, auto angleSecond, int dent, int sinusDeLaPaire, bool lointain, int k) {
        if (!(anglePremier() > seuil)) return;
        if (!(angleSecond() > seuil)) return;
        if (!garde.garderDents[dent] || !garde.garderSinus[sinusDeLaPaire]) return;
        if (lointain && !pairePlate(k)) return;
        garde.garderDents[dent] = false;
        garde.garderSinus[sinusDeLaPaire] = false;
    };

    for (int k = 1; k < m; ++k) {
        if (sinusEnPremier) {
            // Margin reads s[0], d[0], s[1], d[1], ...
            essayer([&] { return angleAt(p, d[k - 1], s[k - 1], s[k]); },
                    [&] { return angleAt(p, s[k], d[k - 1], d[k]); }, k - 1, k, false, k);
            const bool conditionB = passe == 1 ? (k + 1 < nombreDents && k + 1 < nombreSinus) : (k + 2 < nombreSinus);
            if (conditionB)
                essayer([&] { return angleAt(p, s[k], d[k - 1], d[k]); },
                        [&] { return angleAt(p, d[k], s[k], s[k + 1]); }, k, k, passe == 1, k);
        } else {
            // Margin reads d[0], s[0], d[1], s[1], ...
            essayer([&] { return angleAt(p, s[k - 1], d[k - 1], d[k]); },
                    [&] { return angleAt(p, d[k], s[k - 1], s[k]); }, k, k - 1, false, k);
            const bool conditionB = passe == 1 ? (k + 1 < nombreDents) : (k + 2 < nombreDents && k + 1 < nombreSinus);
            if (conditionB)
                essayer([&] { return angleAt(p, d[k], s[k - 1], s[k]); },
                        [&] { return angleAt(p, s[k], d[k], d[k + 1]); }, k, k, passe == 2, k);
        }
    }
}

void pruneFlatPairs(ListeIndices& dents, ListeIndices& sinus, bool sinusEnPremier, int passe,
                    const ListePoints& pointsMarge, const CourbeIndexee& pointsMargeLisses) {
    GardeListes garde(dents.size(), sinus.size());
    markFlatPairs(garde, dents, sinus, sinusEnPremier, passe, pointsMarge, pointsMargeLisses);
    garde.rebuild(dents, sinus);
}

void trimEnds(GardeListes& garde) {
    // By position: an end already cleared by the pass is not replaced by the
    // next survivor.
    for (std::vector<bool>* garder : {&garde.garderDents, &garde.garderSinus}) {
        if (garder->empty()) continue;
        garder->front() = false;
        garder->back() = false;
    }
}

void pruneNarrowTeeth(ListeIndices& dents, ListeIndices& sinus, const ListePoints& pointsMarge) {
    const int m = static_cast<int>(std::min(dents.size(), sinus.size()));
    if (m < 2) return;
    GardeListes garde(dents.size(), sinus.size());
    for (int k = 0; k + 1 < m; ++k) {
        if (angleAt(pointsMarge, dents[k], sinus[k], sinus[k + 1]) > 140.0 &&
            distance(pointsMarge[sinus[k]], pointsMarge[sinus[k + 1]]) < 50.0) {
            garde.garderDents[k] = false;
            garde.garderSinus[k + 1] = false;
        }
    }
    garde.rebuild(dents, sinus);
}

}  // namespace revadivo
