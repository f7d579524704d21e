#pragma once
/// The scan's resolution. The detector's rules are in pixels of a 1200-dpi
/// scan, so a picture of another resolution is resampled to 1200 dpi before
/// anything else (bench/scale_bench.cpp measured it against converting the
/// lengths of the picture as it is: at 300 dpi that finds no tooth at all).
/// Lengths then stay in 1200-dpi pixels and millimetres are true; the teeth
/// file takes its points back to the picture's own pixels.

#include "run_state.h"

#include <string>

namespace revadivo {

/// What the command line asks for: nothing, a number of dots per inch, or the
/// density the picture declares.
struct DemandeResolution {
    double dpi = 0;          ///< given with the option; 0 when none
    bool duFichier = false;  ///< the option's value was contrat::resolutionDuFichier
};

/// The resolution a run uses and where it comes from (one of
/// contrat::sourcesResolution): the default without the option, the number
/// given, the picture's density, or the default when the picture declares
/// none.
struct Resolution {
    double dpi = contrat::resolutionParDefaut;
    const char* source = contrat::sourceDefaut;
};

/// The resolution for `demande` and the picture file `nomImage` (read only
/// for its density, and only when asked).
Resolution chooseResolution(const DemandeResolution& demande, const std::string& nomImage);

/// Takes `etat.image`, read at `etat.resolution`, to 1200 dpi (area
/// averaging to reduce it, linear interpolation to enlarge it) and keeps
/// the factor in etat.facteurEchelle; nothing at 1200 dpi. Stops the run
/// with its line when the resampled picture would be beyond the image
/// library's sizes (contrat::imageRefusee) or the machine's memory
/// (contrat::memoireInsuffisante).
BilanEtape resamplePicture(EtatAnalyse& etat);

/// A point of the run's frame in the frame of the picture as it was read
/// (`taille` is the run's picture size); the half turn is its own inverse, so the
/// same call takes a point of the picture into the run's frame.
cv::Point2d turnBack(cv::Point2d point, cv::Size taille, bool demiTour);

/// A point of the run's frame in the pixels of the picture as it was read:
/// the pixel that holds it.
cv::Point2d toPicture(const EtatAnalyse& etat, cv::Point2d point);

/// A pixel of the picture as read in the run's frame (its centre): `taille`
/// is the run's picture size, `demiTour` its half turn, `facteur` its
/// resampling factor (EtatAnalyse::facteurEchelle).
cv::Point2d fromPicture(cv::Point2d point, cv::Size taille, bool demiTour, double facteur);

/// The size of the picture as it was read.
cv::Size pictureSize(const EtatAnalyse& etat);

}  // namespace revadivo
