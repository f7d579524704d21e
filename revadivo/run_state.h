#pragma once
/// What one analysis run carries from stage to stage. The driver owns it for
/// the whole run; each stage reads what it needs and adds what it makes.

#include "contract.h"
#include "geometry.h"
#include "grab_cut.h"
#include "memory_budget.h"
#include "output.h"

#include <opencv2/core.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace revadivo {

using ListePoints = std::vector<cv::Point>;
using ListeIndices = std::vector<int>;
using Serie = std::vector<double>;

/// How a stage ended: the run goes on, or it stops with the exit status of
/// the process (the stage has already emitted its one line).
struct BilanEtape {
    bool arret = false;
    int statut = 0;

    static BilanEtape proceed() { return {}; }
    static BilanEtape stop(int statut) { return {true, statut}; }
};

/// Teeth and sinuses as indices into pointsMarge, each list in margin order.
struct DentsEtSinus {
    ListeIndices dents;
    ListeIndices sinus;
};

struct EtatAnalyse;

/// What a detector other than the margin stages finds: lists as a
/// corrections file's (indices into pointsMarge in margin order, teeth and
/// sinuses alternating), and the kind of each tooth.
struct ListesDetecteur {
    DentsEtSinus listes;
    std::vector<bool> subsidiaires;  ///< by tooth of listes.dents: rides on a larger tooth's flank
};

/// A detector of the teeth other than the margin stages (asked with
/// --detecteur), run on the walked margin.
struct AutreDetecteur {
    std::string nom;  ///< empty: the stages' own detector alone
    std::function<ListesDetecteur(const EtatAnalyse&)> trouver;
};

struct EtatAnalyse {
    /// Every console line and file of the run leaves through `sortie`, which
    /// must outlive the state.
    explicit EtatAnalyse(Sortie& sortie) : sortie(&sortie) {}

    Sortie* sortie;  ///< never null
    /// The segmentation stage's grabCut, ours by default; a benchmark or a
    /// test may hand in another routine with the same contract.
    FonctionGrabCut grabCut = [](const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                                 int iterations, const SuiviIterations& aChaqueIteration) {
        exactGrabCut(image, masque, modeleFond, modeleFeuille, iterations, aChaqueIteration);
    };
    /// What the machine can still give the run, read before segmenting; a
    /// test may hand in other figures.
    std::function<LimitesMemoire()> limitesMemoire = [] { return readMemoryLimits(); };

    std::string nomImage = contrat::imageParDefaut;
    /// A teeth file whose teeth and sinuses replace the detector's (empty:
    /// none); read once the margin is walked.
    std::string fichierCorrections;
    /// The detector whose lists replace the stages' when no corrections file
    /// is named (none by default).
    AutreDetecteur autreDetecteur;

    /// The picture's resolution in dots per inch and where it comes from (one
    /// of contrat::sourcesResolution).
    double resolution = contrat::resolutionParDefaut;
    const char* sourceResolution = contrat::sourceDefaut;
    /// Run pixels per pixel of the picture as read: `image` was resampled to
    /// 1200 dpi by this factor (1: as read).
    double facteurEchelle = 1.0;
    /// The picture's size as read, before any resampling (empty: that of `image`).
    cv::Size tailleLue;

    // Pictures. image, imageNB and imageFeuille are turned together when the
    // leaf fills the bottom of the scan.
    cv::Mat image;         ///< colour, as decoded (BGR), at 1200 dpi
    cv::Mat imageGris;     ///< gray version of image
    cv::Mat imageNB;       ///< Otsu split, 0 or 255
    cv::Mat masque;        ///< grabCut labels
    cv::Mat imageFeuille;  ///< grabCut foreground, 255 = leaf
    /// The pictures were turned half a turn (leaf at the bottom of the scan):
    /// every point below is in the turned frame.
    bool demiTour = false;

    // Outline.
    std::vector<ListePoints> contours;
    ListePoints contourFeuille;
    ListePoints contourSansBord;
    cv::Mat dessinContours;
    cv::Mat dessin;  ///< annotations of the whole run

    // Margin.
    ListePoints pointsMarge;        ///< every margin pixel, in order
    ListePoints pointsMargeLisses;  ///< the smoothed margin, walked again

    /// The corrections file's teeth and sinuses, taken to this margin; when
    /// set, the margin analysis uses them instead of the detector's.
    std::optional<DentsEtSinus> corrections;
    /// Where `corrections` came from: empty for the corrections file, else
    /// the name of the other detector that found them.
    std::string detecteurCorrections;
    /// With the other detector's lists, the kind of each tooth of `dents`
    /// (true: subsidiary); empty when the kinds are not known.
    std::vector<bool> dentsSubsidiaires;

    // Teeth and sinuses, as indices into pointsMarge in margin order.
    ListeIndices dents;
    ListeIndices sinus;
    int decalage = 0;  ///< 1 when the margin starts with a sinus

    cv::Mat dessinApical;

    // Measurement series, margin order; lengths in pixels, angles in radians.
    Serie largeursDents;
    Serie hauteursDents;
    Serie largeursSinus;
    Serie hauteursSinus;
    Serie rapportsHauteurLargeur;
    Serie anglesDents;
    Serie anglesSinus;
    Serie anglesApicaux;
    Serie symetriesCentre;
    Serie symetriesPerpendiculaire;

    double profondeurMax = 0.0;
    Segment segmentProfondeurMax;
    Segment segmentEntreDents;
};

}  // namespace revadivo
