#pragma once
/// What one analysis run carries from stage to stage. The driver owns it for
/// the whole run; each stage reads what it needs and adds what it makes.

#include "geometry.h"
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
struct StageStatus {
    bool arret = false;
    int statut = 0;

    static StageStatus continuer() { return {}; }
    static StageStatus arreter(int statut) { return {true, statut}; }
};

/// Called after each round of the segmentation with the number of rounds
/// done, so that a long segmentation can tell how far it has gone.
using SuiviIterations = std::function<void(int iteration)>;

/// The segmentation call: refines the labels of `masque` (grabCut's values,
/// initialised from the mask) on `image` in `iterations` rounds, learning its
/// two colour models into modeleFond and modeleFeuille, and calls
/// `aChaqueIteration` (when set) after each round. Throws cv::Exception when
/// the mask holds no sample of one class.
using FonctionGrabCut = std::function<void(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond,
                                           cv::Mat& modeleFeuille, int iterations,
                                           const SuiviIterations& aChaqueIteration)>;

/// The library's grabCut over the mask alone (empty rectangle,
/// GC_INIT_WITH_MASK): the reference our own form is proven equal to. It
/// tells no rounds.
void libraryGrabCut(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                    int iterations, const SuiviIterations& aChaqueIteration);

/// Our exact form of libraryGrabCut (grab_cut.h), the one a run uses.
void exactGrabCut(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                  int iterations, const SuiviIterations& aChaqueIteration);

/// Teeth and sinuses as indices into pointsMarge, each list in margin order.
struct DentsEtSinus {
    ListeIndices dents;
    ListeIndices sinus;
};

struct RunState {
    /// Every console line and file of the run leaves through `sortie`, which
    /// must outlive the state.
    explicit RunState(Sortie& sortie) : sortie(&sortie) {}

    Sortie* sortie;  ///< never null
    /// The segmentation stage's grabCut; a benchmark or a test may hand in
    /// another routine with the same contract.
    FonctionGrabCut grabCut = exactGrabCut;
    /// What the machine can still give the run, read before segmenting; a
    /// test may hand in other figures.
    std::function<LimitesMemoire()> limitesMemoire = [] { return readMemoryLimits(); };

    std::string nomImage = "leaflet.jpg";
    /// A teeth file whose teeth and sinuses replace the detector's (empty:
    /// none); read once the margin is walked.
    std::string fichierCorrections;

    // Pictures. image, imageNB and imageFeuille are turned together when the
    // leaf fills the bottom of the scan.
    cv::Mat image;         ///< colour, as decoded (BGR)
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
