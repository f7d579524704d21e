#pragma once
/// The variables of digital leaf physiognomy on generated whole leaves,
/// measured by the whole-leaf part (leaf finding, sub-pixel outline, petiole
/// cut, blade) and set against the generator's exact truth, variable by
/// variable, in the units and meanings of the `dilp` R package: what it reads
/// (blade area, raw and internal perimeters and areas, Feret, minimum Feret
/// as the widest extent perpendicular to the Feret line, petiole width and
/// area, tooth counts) and what it derives from them (TC:IP, PR, FDR, tooth
/// area, TA:BA, mean primary tooth area). The teeth come either from the
/// outline detector alone or from the truth, each true sinus and tip taken
/// to the nearest point of the found outline, so that the blade's own
/// measures are judged apart from the finding of teeth.

#include "whole_leaf_truth.h"

#include "blade.h"
#include "leaf_finding.h"
#include "outline_detector.h"
#include "petiole.h"
#include "subpixel_outline.h"

#include <cmath>
#include <string>
#include <vector>

namespace banc {

/// Where a measured leaf's teeth (and petiole cut) come from.
enum class SourceDents {
    verite,             ///< the true teeth, the petiole cut at its true insertion
    veriteCoupeTrouvee, ///< the true teeth, the petiole cut where the whole-leaf part finds it
    detecteur,          ///< the outline detector's teeth, the petiole found
};

/// One leaf's variables, in dilp's units (cm, cm², counts).
struct VariablesDilp {
    double aireLimbe = 0.0, perimetreBrut = 0.0, perimetreInterne = 0.0, aireBrute = 0.0, aireInterne = 0.0,
           feret = 0.0, feretMinimum = 0.0, largeurPetiole = 0.0, airePetiole = 0.0;
    int primaires = 0, subsidiaires = 0;
    double aireDents = 0.0;  ///< between the edge and the sinus lines, measured as such

    double tcip() const { return perimetreInterne > 0 ? (primaires + subsidiaires) / perimetreInterne : 0.0; }
    double pr() const { return perimetreInterne > 0 ? perimetreBrut / perimetreInterne : 0.0; }
    double aireFeuille() const { return aireLimbe + airePetiole; }
    /// FDR: the diameter of the disc of the leaf's area over the Feret length.
    double fdr() const { return feret > 0 ? 2.0 * std::sqrt(aireFeuille() / M_PI) / feret : 0.0; }
    double tab() const { return aireLimbe > 0 ? aireDents / aireLimbe : 0.0; }
    double aireMoyennePrimaire() const { return primaires > 0 ? aireDents / primaires : 0.0; }
};

/// The names of the variables compared, in the table's order, and each one's
/// value; the bound it is held to (2 % or 5 %, 0 for exact counts).
struct VariableComparee {
    const char* nom;
    double (*valeur)(const VariablesDilp&);
    double borne;
};

inline const std::vector<VariableComparee>& comparedVariables() {
    static const std::vector<VariableComparee> v = {
        {"blade_area", [](const VariablesDilp& x) { return x.aireLimbe; }, 0.02},
        {"raw_blade_perimeter", [](const VariablesDilp& x) { return x.perimetreBrut; }, 0.02},
        {"internal_raw_blade_perimeter", [](const VariablesDilp& x) { return x.perimetreInterne; }, 0.02},
        {"raw_blade_area", [](const VariablesDilp& x) { return x.aireBrute; }, 0.02},
        {"internal_raw_blade_area", [](const VariablesDilp& x) { return x.aireInterne; }, 0.02},
        {"feret", [](const VariablesDilp& x) { return x.feret; }, 0.02},
        {"minimum_feret", [](const VariablesDilp& x) { return x.feretMinimum; }, 0.02},
        {"petiole_width", [](const VariablesDilp& x) { return x.largeurPetiole; }, 0.0},
        {"petiole_area", [](const VariablesDilp& x) { return x.airePetiole; }, 0.0},
        {"leaf_area", [](const VariablesDilp& x) { return x.aireFeuille(); }, 0.02},
        {"FDR", [](const VariablesDilp& x) { return x.fdr(); }, 0.02},
        {"TC:IP", [](const VariablesDilp& x) { return x.tcip(); }, 0.02},
        {"PR", [](const VariablesDilp& x) { return x.pr(); }, 0.02},
        {"tooth_area", [](const VariablesDilp& x) { return x.aireDents; }, 0.05},
        {"TA:BA", [](const VariablesDilp& x) { return x.tab(); }, 0.05},
        {"mean_primary_tooth_area", [](const VariablesDilp& x) { return x.aireMoyennePrimaire(); }, 0.05},
    };
    return v;
}

/// The widest extent of the true blade perpendicular to its Feret line (the
/// truth file gives the narrowest caliper, another measure), from the true
/// outline's blade part; 0 without outlines.
inline double trueWidthAcrossFeretCm(const VeriteScan& scan, const FeuilleLue& f) {
    if (f.contour.size() < 3 || f.contourFinLimbe < 2) return 0.0;
    const std::vector<cv::Point2d> limbe(f.contour.begin(), f.contour.begin() + f.contourFinLimbe + 1);
    return feuilles::measureCalipers(limbe).largeurAuFeret * scan.mmParPixel() / 10.0;
}

/// The true leaf's variables.
inline VariablesDilp trueVariables(const VeriteScan& scan, const FeuilleLue& f) {
    VariablesDilp v;
    v.aireLimbe = v.aireBrute = f.limbe.aireCm2;
    v.perimetreBrut = f.limbe.perimetreCm;
    v.perimetreInterne = f.limbe.perimetreInterneCm;
    v.aireInterne = f.limbe.aireInterneCm2;
    v.feret = f.limbe.feretCm;
    v.feretMinimum = trueWidthAcrossFeretCm(scan, f);
    v.largeurPetiole = f.largeurPetioleCm;
    v.airePetiole = f.airePetioleCm2;
    v.primaires = f.primaryTeeth();
    v.subsidiaires = static_cast<int>(f.dents.size()) - v.primaires;
    v.aireDents = f.limbe.aireDentsCm2;
    return v;
}

/// The index of the outline point nearest `p`.
inline int nearestOutlinePoint(const feuilles::ContourFerme& c, cv::Point2d p) {
    int meilleur = 0;
    double d2 = INFINITY;
    for (size_t i = 0; i < c.size(); ++i) {
        const cv::Point2d e = c[i] - p;
        const double d = e.dot(e);
        if (d < d2) {
            d2 = d;
            meilleur = static_cast<int>(i);
        }
    }
    return meilleur;
}

/// The true teeth of `f` on the found outline: each sinus and tip taken to
/// its nearest outline point, the kind kept.
inline std::vector<feuilles::DentContour> trueTeethOnOutline(const FeuilleLue& f, const feuilles::ContourFerme& c) {
    std::vector<feuilles::DentContour> dents;
    for (const SaillieLue& s : f.dents) {
        feuilles::DentContour d;
        d.sinusAvant = nearestOutlinePoint(c, s.sinusAvant);
        d.sommet = nearestOutlinePoint(c, s.sommet);
        d.sinusApres = nearestOutlinePoint(c, s.sinusApres);
        d.genre = s.subsidiaire ? feuilles::GenreDent::subsidiaire : feuilles::GenreDent::primaire;
        d.hauteurMm = s.hauteurMm;
        d.largeurMm = s.largeurMm;
        d.confiance = 1.0;
        dents.push_back(d);
    }
    return dents;
}

/// One found leaf, measured and matched to its true leaf.
struct FeuilleComparee {
    int vraie = -1;  ///< index in the truth's leaves
    VariablesDilp mesure, verite;
    bool toutesDentsTrouvees = false;  ///< every true tip matched and no other tip found
    double ecartApexMm = 0.0;          ///< from the true apex to the found outline
};

/// The variables of the whole, untouched leaves of one scan (cut and touching
/// leaves, and leaves on no true leaf, are left out), measured with the teeth
/// from `source`.
inline std::vector<FeuilleComparee> compareScanVariables(const cv::Mat& image, const VeriteScan& verite,
                                                         SourceDents source) {
    std::vector<FeuilleComparee> resultat;
    const double mmParPixel = verite.mmParPixel();
    const feuilles::FeuillesDuScan trouvees = feuilles::findLeaves(image, verite.dpi);
    std::vector<bool> vue(verite.feuilles.size(), false);
    for (const feuilles::FeuilleTrouvee& t : trouvees.feuilles) {
        if (t.touchante || t.coupeeParLeBord) continue;
        const int i = verite.leafAt(t.pointInterieur);
        if (i < 0 || vue[static_cast<size_t>(i)]) continue;
        vue[static_cast<size_t>(i)] = true;
        const FeuilleLue& vraie = verite.feuilles[static_cast<size_t>(i)];
        if (vraie.coupeeParLeBord || vraie.touchante) continue;
        const feuilles::ContourFerme contour = feuilles::subpixelOutline(image, t, verite.dpi);
        feuilles::CoupePetiole petiole;
        std::vector<feuilles::DentContour> dents;
        if (source == SourceDents::verite && vraie.petiole)
            petiole = {nearestOutlinePoint(contour, vraie.insertion[0]), nearestOutlinePoint(contour, vraie.insertion[1])};
        else if (source != SourceDents::verite)
            petiole = feuilles::findPetiole(t, contour, verite.dpi);
        if (source != SourceDents::detecteur) {
            dents = trueTeethOnOutline(vraie, contour);
        } else {
            dents = feuilles::findOutlineTeeth(contour, mmParPixel, mmParPixel, petiole).dents;
        }
        const feuilles::MesuresLimbe b = feuilles::measureBlade(contour, dents, petiole, mmParPixel, image.size());
        const feuilles::MesuresPetiole p = feuilles::measurePetiole(contour, petiole, mmParPixel);
        FeuilleComparee c;
        c.vraie = i;
        {
            const cv::Point2d e = contour[static_cast<size_t>(nearestOutlinePoint(contour, vraie.apex))] - vraie.apex;
            c.ecartApexMm = std::sqrt(e.dot(e)) * mmParPixel;
        }
        c.verite = trueVariables(verite, vraie);
        VariablesDilp& m = c.mesure;
        m.aireLimbe = m.aireBrute = b.aireCm2;
        m.perimetreBrut = b.perimetreCm;
        m.perimetreInterne = b.perimetreInterneCm;
        m.aireInterne = b.aireInterneCm2;
        m.feret = b.feretCm;
        m.feretMinimum = b.largeurAuFeretCm;
        m.largeurPetiole = p.largeurCm;
        m.airePetiole = p.aireCm2;
        m.aireDents = b.aireDentsCm2;
        std::vector<cv::Point2d> pointesP, pointesS;
        for (const feuilles::DentContour& d : dents) {
            (d.genre == feuilles::GenreDent::primaire ? m.primaires : m.subsidiaires)++;
            (d.genre == feuilles::GenreDent::primaire ? pointesP : pointesS).push_back(contour[static_cast<size_t>(d.sommet)]);
        }
        const Appariement ap = matchLeafTips(verite, vraie, pointesP, false);
        const Appariement as = matchLeafTips(verite, vraie, pointesS, true);
        c.toutesDentsTrouvees = ap.apparies == ap.vrais && ap.apparies == ap.trouves && as.apparies == as.vrais &&
                                as.apparies == as.trouves;
        resultat.push_back(c);
    }
    return resultat;
}

}  // namespace banc
