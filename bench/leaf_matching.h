#pragma once
/// What the benchmarks on generated leaves share: a kind of leaf (how it
/// departs from the generator's defaults), and the matching of a run's tips
/// to the generator's true tips.

#include "leaf_generator.h"
#include "run_state.h"

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

namespace banc {

/// A detected tip within this distance (pixels of the generated picture) of
/// a true tip is that tooth.
constexpr double rayonAppariement = 15.0;

struct Genre {
    const char* nom;
    std::function<void(leafgen::ParametresFeuille&)> regler;
};

/// The kinds of leaf the benchmarks run: the generator's defaults, then one
/// departure each.
inline const std::vector<Genre>& leafKinds() {
    static const std::vector<Genre> g = {
        {"plain", [](leafgen::ParametresFeuille&) {}},
        {"asymmetric", [](leafgen::ParametresFeuille& p) { p.asymetrie = -0.6; }},
        {"rounded", [](leafgen::ParametresFeuille& p) { p.arrondi = 0.5; }},
        {"low teeth", [](leafgen::ParametresFeuille& p) { p.hauteurDent = 25; }},
        {"doubly serrate", [](leafgen::ParametresFeuille& p) {
             p.sousDents = 2;
             p.hauteurSousDent = 15;
         }},
        {"wavy, tilted", [](leafgen::ParametresFeuille& p) {
             p.ondulation = 20;
             p.inclinaison = 0.05;
         }},
        {"at the bottom", [](leafgen::ParametresFeuille& p) { p.feuilleEnBas = true; }},
        {"noisy", [](leafgen::ParametresFeuille& p) { p.bruit = 25; }},
    };
    return g;
}

/// Margin point `indice` of a run in the frame of the picture the generator
/// made: the half turn undone, then, for a run on that picture reduced by
/// `facteur`, the centre of the reduced pixel in the generator's pixels.
inline cv::Point2d inGeneratedPicture(const revadivo::EtatAnalyse& etat, int indice, double facteur = 1.0) {
    cv::Point2d p = etat.pointsMarge[indice];
    if (etat.demiTour) p = {etat.image.cols - 1.0 - p.x, etat.image.rows - 1.0 - p.y};
    if (facteur == 1.0) return p;
    return (p + cv::Point2d(0.5, 0.5)) * facteur - cv::Point2d(0.5, 0.5);
}

/// The index in `indices` (margin indices of tips) of the tip nearest to the
/// true tip `t` within `rayon` generator pixels, or -1.
inline int nearestTip(const revadivo::EtatAnalyse& etat, const std::vector<int>& indices, cv::Point2d t, double rayon,
                      double facteur = 1.0) {
    int meilleur = -1;
    double d = rayon;
    for (size_t k = 0; k < indices.size(); ++k) {
        const double dk = cv::norm(inGeneratedPicture(etat, indices[k], facteur) - t);
        if (dk <= d) {
            d = dk;
            meilleur = static_cast<int>(k);
        }
    }
    return meilleur;
}

}  // namespace banc
