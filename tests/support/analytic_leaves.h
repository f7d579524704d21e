#pragma once
/// Whole leaves drawn from formulas, with their exact truth: a blade (an
/// ellipse, ovate or lopsided, or a lobed star), teeth of a chosen profile
/// laid along its margin away from the apex and the base, an optional
/// petiole, and the closed sub-pixel outline a scan at a given density would
/// give (blurred by its pixel, with edge noise). For the outline detector's
/// tests and benchmark; independent of it.

#include "outline_teeth.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace analytique {

enum class Profil {
    scie,        ///< serrate: straight flanks, sharp tip and sinus
    crenele,     ///< crenate: rounded tip, sharp sinus
    arrondi,     ///< rounded tip and rounded sinus
    scieDouble,  ///< serrate with subsidiary teeth on the flanks
    crochu,      ///< hooked: concave front flank, tip bent toward the apex
    aucun,       ///< entire margin
};

struct Description {
    // Blade (mm)
    double demiLongueurMm = 30.0;
    double demiLargeurMm = 14.0;
    double ovale = 0.0;       ///< broader toward the base (0 an ellipse)
    double biais = 0.0;       ///< one side broader than the other
    int lobes = 0;            ///< palmate lobes (a star of this many points), 0 for none
    double profondeurLobes = 0.0;  ///< relative radius swing of the lobes
    // Teeth
    Profil profil = Profil::scie;
    double hauteurMm = 1.0;
    double largeurMm = 3.0;
    double variation = 0.15;  ///< each tooth's size drawn within ±this share
    double pointe = 0.55;     ///< where the tip lies across the tooth (0.5 symmetric)
    double hauteurSubMm = 0.5;  ///< subsidiary teeth (scieDouble)
    double partSub = 1.0;       ///< share of flanks that carry one
    double zoneApex = 0.04;     ///< share of the perimeter left entire around the apex
    double zoneBase = 0.08;     ///< and around the base
    // Scan
    double dpi = 1200.0;       ///< the outline's frame
    double dpiNatif = 0.0;     ///< the scan's true density (0: the frame's)
    double bruitPx = 0.1;      ///< edge noise, in true pixels (standard deviation)
    double rugositeMm = 0.0;   ///< fine waviness of the margin (amplitude)
    bool petiole = false;
    unsigned graine = 1;
};

struct Feuille {
    feuilles::ContourFerme contour;
    feuilles::CoupePetiole petiole;
    double mmParPixel = 0.0;
    double mmParPixelNatif = 0.0;
    std::vector<cv::Point2d> sommetsPrimaires;     ///< true tips, outline pixels
    std::vector<cv::Point2d> sommetsSubsidiaires;  ///< true tips, outline pixels
    double hauteurMinPrimaireMm = 0.0;             ///< the lowest primary tooth drawn
    std::vector<double> hauteursPrimairesMm;       ///< each primary tooth's height, as sommetsPrimaires
    std::vector<double> hauteursSubsidiairesMm;    ///< each subsidiary tooth's height, as sommetsSubsidiaires
    int lobes = 0;
};

Feuille makeAnalyticLeaf(const Description& d);

/// A leaf of the whole-leaf generator (tools/leafgen, a generator written
/// apart from the detector) of kind `genre`, its exact outline placed at a
/// random angle and sampled every pixel of a `dpi` frame with 0.1 pixel of
/// edge noise, the blade first so that its petiole's cut runs from the last
/// blade sample back to 0; with its truth.
Feuille sampleWholeLeafShape(const std::string& genre, double dpi, unsigned graine);

/// One-to-one matching of found tips to true ones within `toleranceMm`
/// (nearest pairs first).
struct Appariement {
    int vrais = 0;
    int trouves = 0;
    int apparies = 0;
    double rappel() const { return vrais ? double(apparies) / vrais : 1.0; }
    double precision() const { return trouves ? double(apparies) / trouves : 1.0; }
    Appariement& operator+=(const Appariement& o) {
        vrais += o.vrais;
        trouves += o.trouves;
        apparies += o.apparies;
        return *this;
    }
};
Appariement matchTips(const std::vector<cv::Point2d>& vrais, const std::vector<cv::Point2d>& trouves,
                      double toleranceMm, double mmParPixel);

}  // namespace analytique
