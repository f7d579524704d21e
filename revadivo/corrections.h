#pragma once
/// Corrections: the teeth and sinuses of a teeth file (a "dents.json" of
/// any run, edited by hand or by a front end) that replace those the
/// detector finds.

#include "run_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace revadivo {

/// The farthest a corrected point may lie from the walked margin, in
/// pixels: a click beside the margin is taken to it, a point farther away is
/// a mistake (another picture's file, a typing error).
constexpr double distanceMaxCorrection = 20.0;

/// The largest teeth file read: a run's own file holds a few megabytes at
/// most (its margin), and a device or a huge file must not fill the memory.
constexpr uint64_t tailleMaxCorrections = uint64_t(64) << 20;

/// The corrected lists, or the one line that says why there are none.
struct LectureCorrections {
    std::optional<DentsEtSinus> listes;
    std::string erreur;
};

/// Reads the "dents" and "sinus" lists of {"x", "y"} points from the JSON
/// text of file `nomFichier` (named in the error line). Each point, in the
/// frame of the picture as read (see fromPicture; `facteur` the run's
/// resampling to 1200 dpi), is taken to the nearest
/// pixel of `pointsMarge` (among equally near ones, the entry its optional
/// "indice" names, else the first along the margin); each list is then sorted along the margin, and teeth and sinuses
/// must alternate along it, either kind at either end. Any other member of
/// the text is ignored.
LectureCorrections parseCorrections(const std::string& texte, const std::string& nomFichier,
                                    const ListePoints& pointsMarge, cv::Size taille, bool demiTour,
                                    double facteur = 1.0);

/// The line that says the lists of `nomFichier` were applied.
std::string correctionsLine(const std::string& nomFichier, const DentsEtSinus& listes);

/// The line that says the lists of the detector `nomDetecteur` replaced the
/// stages' ones, with the count of each kind of tooth.
std::string otherDetectorLine(const std::string& nomDetecteur, const DentsEtSinus& listes,
                              const std::vector<bool>& subsidiaires);

/// The corrections stage: with a corrections file named, reads it onto the
/// walked margin into `corrections`; a file that cannot be used (unreadable,
/// not a regular file, over tailleMaxCorrections, or refused by
/// parseCorrections) stops the
/// run with one line and status 1, before any file of the teeth stage or
/// after it is written. Without one, the other detector's lists, when the
/// run has one (--detecteur), else nothing.
BilanEtape loadCorrections(EtatAnalyse& etat);

}  // namespace revadivo
