#pragma once
/// The analysis run from start to end: the one table of stages, in the order
/// they run, and the driver over it.

#include "run_state.h"
#include "scale.h"

#include <array>
#include <exception>
#include <string>

namespace revadivo {

/// One stage of the run: its name (as the benchmark reports it) and the
/// routine that reads the run state and adds to it.
struct Etape {
    const char* nom;
    BilanEtape (*run)(EtatAnalyse& etat);
};

/// Every stage of a run, in order: "segmentation", "outline", "walk",
/// "corrections", "margin analysis", "teeth file", "per-tooth pass",
/// "depth search", "symmetry", "depth drawing", "table", "measured teeth file".
const std::array<Etape, 12>& stages();

/// The one line that reports an exception escaping a stage.
std::string failureLine(std::exception_ptr erreur);

/// Runs the stages in order from the one named `premier` through the one
/// named `dernier` (both included; null for the first and the last), and
/// stops at the first that stops the run, returning its status. An unknown
/// name is a programming error (std::invalid_argument). An exception that
/// escapes a stage (memory exhausted, a library error) stops the run with
/// status 1 and one line saying what failed; so does a file that cannot be
/// written (EcritureImpossible).
BilanEtape runStages(EtatAnalyse& etat, const char* premier = nullptr, const char* dernier = nullptr);

/// The version line, the sink's folder taken, the input picture read into
/// `image` (its file read once, its declared size judged against the
/// machine's memory before decoding), then every stage, everything emitted
/// through `sortie`. Returns the process's exit status: 0, the status of the
/// stage that stopped the run, 1 when another run holds the folder or the
/// picture would need more memory than the machine offers, or -1 when the
/// picture cannot be read or is refused (not a regular file, a file over
/// tailleMaxImage, too large, incomplete). With
/// `fichierCorrections`, that teeth file's teeth and sinuses replace the
/// detector's. With `demande`, the picture's resolution is the one given or
/// the density its file declares (one line when it declares none, 1200 dpi
/// kept), and a picture of another resolution than 1200 dpi is resampled to
/// it before the stages (scale.h); a resampled picture beyond the library's
/// sizes or the machine's memory ends the run with status 1 and one line.
/// With `autreDetecteur`, its lists replace the stages' when no teeth file is
/// given.
int runAnalysis(const std::string& nomImage, Sortie& sortie, const std::string& fichierCorrections = {},
                const DemandeResolution& demande = {}, const AutreDetecteur& autreDetecteur = {});

/// runAnalysis with the console and the working folder (Zeridori); a
/// console that could not be written turns a status 0 into 1, with
/// contrat::consoleImpossible on standard error.
int runAnalysis(const std::string& nomImage, const std::string& fichierCorrections = {},
                const DemandeResolution& demande = {}, const AutreDetecteur& autreDetecteur = {});

}  // namespace revadivo
