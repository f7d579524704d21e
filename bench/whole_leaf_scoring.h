#pragma once
/// Scoring what a whole-leaf run (or a teeth detector) found on a generated
/// scan against the scan's truth: leaves found and false leaves, recall and
/// precision of primary and subsidiary tips, and the relative error of each
/// blade value. A found leaf is the true leaf whose outline holds the found
/// leaf's inside point, never matched by its number; one that lies on no
/// true leaf (a label, a ruler, dust) is a false leaf. The benchmarks fill
/// `FeuilleMesuree` from their run and print the table.

#include "whole_leaf_truth.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace banc {

/// What a run gave for one leaf, in the scan's pixels and in cm / cm².
struct FeuilleMesuree {
    cv::Point2d pointInterieur;
    std::vector<cv::Point2d> pointesPrimaires;
    std::vector<cv::Point2d> pointesSubsidiaires;
    std::optional<LimbeLu> limbe;  ///< absent when the blade was not measured
};

/// The blade values scored, by their names in the truth file.
inline const std::vector<std::string>& bladeValueNames() {
    static const std::vector<std::string> n = {"aire_cm2",        "perimetre_cm", "perimetre_interne_cm",
                                               "aire_interne_cm2", "aire_dents_cm2", "feret_cm",
                                               "feret_min_cm",     "longueur_coupee_cm"};
    return n;
}

inline double bladeValue(const LimbeLu& l, const std::string& nom) {
    if (nom == "aire_cm2") return l.aireCm2;
    if (nom == "perimetre_cm") return l.perimetreCm;
    if (nom == "perimetre_interne_cm") return l.perimetreInterneCm;
    if (nom == "aire_interne_cm2") return l.aireInterneCm2;
    if (nom == "aire_dents_cm2") return l.aireDentsCm2;
    if (nom == "feret_cm") return l.feretCm;
    if (nom == "feret_min_cm") return l.feretMinCm;
    return l.longueurCoupeeCm;
}

struct Bilan {
    int feuillesVraies = 0;    ///< true leaves, touching ones left out (a run reports them unmeasured)
    int feuillesTrouvees = 0;  ///< true leaves some found leaf lies on
    int faussesFeuilles = 0;   ///< found leaves on no true leaf
    int doublons = 0;          ///< found leaves on a true leaf already found
    Appariement primaires, subsidiaires;
    /// Per blade value, the relative errors (measured − true) / true, on
    /// whole leaves only (a cut leaf's values depend on where it is cut).
    std::map<std::string, std::vector<double>> erreurs;

    void add(const Bilan& b) {
        feuillesVraies += b.feuillesVraies;
        feuillesTrouvees += b.feuillesTrouvees;
        faussesFeuilles += b.faussesFeuilles;
        doublons += b.doublons;
        primaires.add(b.primaires);
        subsidiaires.add(b.subsidiaires);
        for (const auto& [nom, e] : b.erreurs) erreurs[nom].insert(erreurs[nom].end(), e.begin(), e.end());
    }
    /// The largest |relative error| of a value, 0 when none was measured.
    double worstError(const std::string& nom) const {
        double pire = 0.0;
        const auto e = erreurs.find(nom);
        if (e != erreurs.end())
            for (double x : e->second) pire = std::max(pire, std::fabs(x));
        return pire;
    }
};

inline Bilan scoreScan(const VeriteScan& verite, const std::vector<FeuilleMesuree>& trouvees) {
    Bilan b;
    std::vector<bool> vue(verite.feuilles.size(), false);
    for (const FeuilleLue& f : verite.feuilles) b.feuillesVraies += f.touchante ? 0 : 1;
    for (const FeuilleMesuree& m : trouvees) {
        const int i = verite.leafAt(m.pointInterieur);
        if (i < 0) {
            ++b.faussesFeuilles;
            continue;
        }
        if (vue[i]) {
            ++b.doublons;
            continue;
        }
        vue[i] = true;
        const FeuilleLue& f = verite.feuilles[i];
        if (f.touchante) continue;
        ++b.feuillesTrouvees;
        b.primaires.add(matchLeafTips(verite, f, m.pointesPrimaires, false));
        b.subsidiaires.add(matchLeafTips(verite, f, m.pointesSubsidiaires, true));
        if (m.limbe && !f.coupeeParLeBord)
            for (const std::string& nom : bladeValueNames()) {
                if (nom == "longueur_coupee_cm" || (nom == "aire_dents_cm2" && f.limbe.aireDentsCm2 == 0.0)) continue;
                b.erreurs[nom].push_back(relativeError(bladeValue(*m.limbe, nom), bladeValue(f.limbe, nom)));
            }
    }
    // True leaves no found leaf lies on count against recall of their teeth.
    for (size_t i = 0; i < verite.feuilles.size(); ++i) {
        const FeuilleLue& f = verite.feuilles[i];
        if (vue[i] || f.touchante) continue;
        b.primaires.add(matchLeafTips(verite, f, {}, false));
        b.subsidiaires.add(matchLeafTips(verite, f, {}, true));
    }
    return b;
}

/// One row of the benchmarks' table (Markdown).
inline void printScoreHeader(std::FILE* sortie = stdout) {
    std::fprintf(sortie,
                 "| collection | leaves found | false leaves | primary recall | primary precision | subsidiary recall | "
                 "subsidiary precision | worst error: area, perimeter, internal perimeter, Feret |\n"
                 "|---|---:|---:|---:|---:|---:|---:|---|\n");
}

inline void printScoreRow(const std::string& nom, const Bilan& b, std::FILE* sortie = stdout) {
    auto pc = [](int n, int d) {
        if (d == 0) return std::string("-");
        char texte[32];
        std::snprintf(texte, sizeof texte, "%.1f %%", 100.0 * n / d);
        return std::string(texte);
    };
    std::fprintf(sortie, "| %s | %d / %d | %d | %s | %s | %s | %s | %.2f %%, %.2f %%, %.2f %%, %.2f %% |\n", nom.c_str(),
                 b.feuillesTrouvees, b.feuillesVraies, b.faussesFeuilles,
                 pc(b.primaires.apparies, b.primaires.vrais).c_str(),
                 pc(b.primaires.apparies, b.primaires.trouves).c_str(),
                 pc(b.subsidiaires.apparies, b.subsidiaires.vrais).c_str(),
                 pc(b.subsidiaires.apparies, b.subsidiaires.trouves).c_str(), 100.0 * b.worstError("aire_cm2"),
                 100.0 * b.worstError("perimetre_cm"), 100.0 * b.worstError("perimetre_interne_cm"),
                 100.0 * b.worstError("feret_cm"));
}

}  // namespace banc
