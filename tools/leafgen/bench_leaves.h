#pragma once
/// The generated leaves the benchmark measures, from a small scan to a large
/// one. The three keep teeth of about the same pixel size, so that a larger
/// picture means a longer margin with more teeth, as on real 1200-dpi scans
/// of larger leaflets. The equivalence test of the fast routines uses them
/// too.

#include "leaf_generator.h"

#include <string>
#include <vector>

namespace banc {

struct FeuilleDeBanc {
    std::string nom;  ///< "small", "medium", "large"
    leafgen::ParametresFeuille parametres;
};

inline leafgen::ParametresFeuille leafParams(int largeur, int hauteur, int nombreDents, double hauteurDent, int sousDents,
                                      double hauteurSousDent, double inclinaison, double ondulation,
                                      uint32_t graine) {
    leafgen::ParametresFeuille p;
    p.largeur = largeur;
    p.hauteur = hauteur;
    p.nombreDents = nombreDents;
    p.hauteurDent = hauteurDent;
    p.sousDents = sousDents;
    p.hauteurSousDent = hauteurSousDent;
    p.inclinaison = inclinaison;
    p.ondulation = ondulation;
    p.graine = graine;
    return p;
}

/// About 1600 x 1200 with 15 teeth, 3200 x 2400 with 30 and 4800 x 3600 with
/// 60; the two larger ones doubly serrate (secondary teeth on the flanks).
inline std::vector<FeuilleDeBanc> benchmarkLeaves() {
    return {
        {"small", leafParams(1600, 1200, 15, 80.0, 0, 0.0, 0.03, 15.0, 11)},
        {"medium", leafParams(3200, 2400, 30, 90.0, 2, 14.0, -0.02, 30.0, 12)},
        {"large", leafParams(4800, 3600, 60, 70.0, 1, 12.0, 0.02, 40.0, 13)},
    };
}

}  // namespace banc
