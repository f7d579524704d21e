#pragma once
/// The scan's resolution. The detector's rules are in pixels of a 1200-dpi
/// scan, so a picture of another resolution is resampled to 1200 dpi before
/// anything else (bench/scale_bench.cpp measured it against converting the
/// lengths of the picture as it is: at 300 dpi that finds no tooth at all).
/// Lengths then stay in 1200-dpi pixels and millimetres are true; the teeth
/// file takes its points back to the picture's own pixels.

#include "picture_density.h"
#include "picture_header.h"
#include "run_state.h"

#include <optional>
#include <string>
#include <utility>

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
    /// The two densities the file declares when they differ: no single
    /// density, so the default is kept (source `contrat::sourceAbsente`).
    std::optional<std::pair<double, double>> densitesInegales;
};

/// The resolution for `demande` and the density the picture file declares
/// (looked at only when asked).
Resolution chooseResolution(const DemandeResolution& demande, const DensiteDeclaree& densite);

/// The same for the picture file `nomImage` (read only for its density, and
/// only when asked).
Resolution chooseResolution(const DemandeResolution& demande, const std::string& nomImage);

/// The line a run prints after the version line about its resolution: one
/// when the density was asked for and the file declares none usable; ""
/// else.
std::string resolutionLine(const Resolution& resolution);

/// A refusal: its line and the run's status; no line, no refusal.
struct Refus {
    std::string ligne;
    int statut = 0;
};

/// Judges, before the picture is decoded, the size its header declares:
/// taken to 1200 dpi at `etat.resolution`, it must be within the image
/// library's sizes (contrat::imageRefusee, status 255) and the machine's
/// memory (contrat::memoireInsuffisante, status 1); the lines are those
/// resamplePicture and the segmentation would print after decoding. A size
/// beyond the library's limits as it stands is left to the decoder, which
/// refuses it from the header too.
Refus judgeDeclaredSize(const EtatAnalyse& etat, const TailleDeclaree& taille);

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
