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

/// The angle in degrees at P(sommet) between P(a) and P(b).
struct Coin {
    int sommet, a, b;
};

/// A tooth and a sinus next to each other on the margin, with the two
/// angles that make them flat, in the order they are tested.
struct PaireVoisine {
    Coin premier, second;
    int dent, sinus;
    bool lointaine;
};

double angleAt(const ListePoints& p, const Coin& c, Sortie& sortie) {
    return radToDeg(angle3Points(p[c.sommet], p[c.a], p[c.b], sortie));  // NaN passes no threshold
}

}  // namespace

void markFlatPairs(GardeListes& garde, const ListeIndices& dents, const ListeIndices& sinus, bool sinusEnPremier,
                   const PassePlate& passe, const ListePoints& pointsMarge, const CourbeIndexee& pointsMargeLisses,
                   Sortie& sortie) {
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
    // Tests in this order and stops at the first failure: the second angle
    // is computed only when the first passes (a NaN angle emits its own
    // diagnostic).
    auto examine = [&](const PaireVoisine& q, int k) {
        if (!(angleAt(p, q.premier, sortie) > passe.seuil)) return;
        if (!(angleAt(p, q.second, sortie) > passe.seuil)) return;
        if (!garde.garderDents[q.dent] || !garde.garderSinus[q.sinus]) return;
        if (q.lointaine && !pairePlate(k)) return;
        garde.garderDents[q.dent] = false;
        garde.garderSinus[q.sinus] = false;
    };
    auto suivanteExaminee = [&](const PaireSuivante& r, int k) {
        return k + r.dents < nombreDents && k + r.sinus < nombreSinus;
    };

    for (int k = 1; k < m; ++k) {
        if (sinusEnPremier) {
            // Margin reads s[0], d[0], s[1], d[1], ...
            const PaireSuivante& r = passe.sinusPremier;
            examine({{d[k - 1], s[k - 1], s[k]}, {s[k], d[k - 1], d[k]}, k - 1, k, false}, k);
            if (suivanteExaminee(r, k))
                examine({{s[k], d[k - 1], d[k]}, {d[k], s[k], s[k + 1]}, k, k, r.lointaine}, k);
        } else {
            // Margin reads d[0], s[0], d[1], s[1], ...
            const PaireSuivante& r = passe.dentPremiere;
            examine({{s[k - 1], d[k - 1], d[k]}, {d[k], s[k - 1], s[k]}, k, k - 1, false}, k);
            if (suivanteExaminee(r, k))
                examine({{d[k], s[k - 1], s[k]}, {s[k], d[k], d[k + 1]}, k, k, r.lointaine}, k);
        }
    }
}

void pruneFlatPairs(ListeIndices& dents, ListeIndices& sinus, bool sinusEnPremier, const PassePlate& passe,
                    const ListePoints& pointsMarge, const CourbeIndexee& pointsMargeLisses, Sortie& sortie) {
    GardeListes garde(dents.size(), sinus.size());
    markFlatPairs(garde, dents, sinus, sinusEnPremier, passe, pointsMarge, pointsMargeLisses, sortie);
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

void pruneNarrowTeeth(ListeIndices& dents, ListeIndices& sinus, const ListePoints& pointsMarge, Sortie& sortie) {
    const int m = static_cast<int>(std::min(dents.size(), sinus.size()));
    if (m < 2) return;
    GardeListes garde(dents.size(), sinus.size());
    for (int k = 0; k + 1 < m; ++k) {
        if (angleAt(pointsMarge, {dents[k], sinus[k], sinus[k + 1]}, sortie) > 140.0 &&
            distance(pointsMarge[sinus[k]], pointsMarge[sinus[k + 1]]) < 50.0) {
            garde.garderDents[k] = false;
            garde.garderSinus[k + 1] = false;
        }
    }
    garde.rebuild(dents, sinus);
}

}  // namespace revadivo
