#include "run.h"

#include "contract.h"

#include "contour_walk.h"
#include "corrections.h"
#include "input_picture.h"
#include "max_depth.h"
#include "measurement.h"
#include "outline.h"
#include "picture_density.h"
#include "picture_header.h"
#include "results_table.h"
#include "scale.h"
#include "segmentation.h"
#include "symmetry.h"
#include "teeth_file.h"
#include "teeth_stage.h"

#include <opencv2/core/version.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

namespace revadivo {

const std::array<Etape, 12>& stages() {
    static const std::array<Etape, 12> table = {{
        {"segmentation", segmentLeaf},
        {"outline", extractOutline},
        {"walk", walkContour},
        {"corrections", loadCorrections},
        {"margin analysis", analyzeMargin},
        {"teeth file", writeTeethFile},
        {"per-tooth pass", measureTeeth},
        {"depth search", searchMaxDepth},
        {"symmetry", measureSymmetry},
        {"depth drawing", drawMaxDepth},
        {"table", writeResults},
        {"measured teeth file", writeMeasuredTeethFile},
    }};
    return table;
}

namespace {

std::string firstLine(const std::string& texte) { return texte.substr(0, texte.find('\n')); }

/// What follows the name in the line refusing a picture that was read in no
/// usable way; "" for the other outcomes, which have lines of their own.
const char* refusalReason(LectureImage lecture) {
    switch (lecture) {
    case LectureImage::pasUnFichier: return " n'est pas un fichier ordinaire.";
    case LectureImage::tropGrande: return " est trop grande pour la bibliothèque d'images.";
    case LectureImage::incomplete: return " est incomplète (fichier tronqué).";
    case LectureImage::tropLourde: return " est un fichier trop lourd (plus de 2 Go).";
    case LectureImage::lue:
    case LectureImage::illisible: break;
    }
    return "";
}

size_t stageIndex(const char* nom, size_t siAucun) {
    if (!nom) return siAucun;
    const auto& table = stages();
    for (size_t i = 0; i < table.size(); ++i)
        if (std::strcmp(table[i].nom, nom) == 0) return i;
    throw std::invalid_argument(std::string("no stage named ") + nom);
}

}  // namespace

std::string failureLine(std::exception_ptr erreur) {
    try {
        std::rethrow_exception(erreur);
    } catch (const std::bad_alloc&) {
        return contrat::memoireEpuisee.texte;
    } catch (const EcritureImpossible& e) {
        return contrat::ecritureImpossible.texte + e.nomFichier() + " : " + describeSystemError(e.erreur()) + ".";
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem) return contrat::memoireEpuisee.texte;
        return contrat::erreurBibliotheque.texte + firstLine(e.err.empty() ? e.what() : e.err) + ".";
    } catch (const std::exception& e) {
        return contrat::erreurInterne.texte + firstLine(e.what()) + ".";
    } catch (...) {
        return contrat::erreurInconnue.texte;
    }
}

BilanEtape runStages(EtatAnalyse& etat, const char* premier, const char* dernier) {
    const auto& table = stages();
    const size_t debut = stageIndex(premier, 0);
    const size_t fin = stageIndex(dernier, table.size() - 1);
    for (size_t i = debut; i <= fin; ++i) {
        BilanEtape s;
        try {
            s = table[i].run(etat);
        } catch (...) {
            // Whatever escapes a stage (memory exhausted, a library error)
            // ends the run with one line instead of an abort.
            etat.sortie->emitLine(failureLine(std::current_exception()));
            return BilanEtape::stop(1);
        }
        if (s.arret) return s;
    }
    return BilanEtape::proceed();
}

namespace {

/// Reads the picture into `etat.image` at the resolution `demande` asks for,
/// with the line about its resolution; the file is read once, and every
/// check below and the decoding see those bytes. The status to end the run
/// with, after its line, when the picture cannot be read or is refused;
/// nothing when the run goes on.
std::optional<int> readPicture(EtatAnalyse& etat, const DemandeResolution& demande) {
    Sortie& sortie = *etat.sortie;
    std::string octets;
    LectureImage lecture;
    try {
        lecture = readPictureFile(etat.nomImage, octets);
        if (lecture == LectureImage::lue) {
            const Resolution resolution =
                chooseResolution(demande, demande.duFichier ? parsePictureDensity(octets) : DensiteDeclaree{});
            etat.resolution = resolution.dpi;
            etat.sourceResolution = resolution.source;
            const std::string ligneResolution = resolutionLine(resolution);
            // A picture too large for the machine is refused from its header,
            // before the decoder takes the memory (a small file may claim
            // 30000 x 30000 pixels).
            if (const std::optional<TailleDeclaree> taille = readPictureSize(octets)) {
                const Refus refus = judgeDeclaredSize(etat, *taille);
                if (!refus.ligne.empty()) {
                    // In the order a decoded picture would print them.
                    if (!ligneResolution.empty()) sortie.emitLine(ligneResolution);
                    sortie.emitLine(refus.ligne);
                    return refus.statut;
                }
            }
            lecture = decodePicture(octets, etat.image);
            if (lecture == LectureImage::lue && !ligneResolution.empty()) sortie.emitLine(ligneResolution);
        }
    } catch (...) {
        sortie.emitLine(failureLine(std::current_exception()));
        return 1;
    }
    if (lecture == LectureImage::illisible) {
        sortie.printLine(contrat::imageIllisible.texte, etat.nomImage);
        return contrat::imageIllisible.statut;
    }
    if (lecture != LectureImage::lue) {
        sortie.printLine(contrat::imageRefusee.texte, etat.nomImage, refusalReason(lecture));
        return contrat::imageRefusee.statut;
    }
    return std::nullopt;
}

}  // namespace

int runAnalysis(const std::string& nomImage, Sortie& sortie, const std::string& fichierCorrections,
                const DemandeResolution& demande, const AutreDetecteur& autreDetecteur) {
    sortie.printLine(contrat::versionOpencv.texte, CV_VERSION_MAJOR, ".", CV_VERSION_MINOR);

    // Before anything is written: two runs in one folder would mix their files.
    if (!sortie.takeFolder()) {
        sortie.emitLine(contrat::dossierOccupe.texte);
        return contrat::dossierOccupe.statut;
    }

    EtatAnalyse etat(sortie);
    etat.nomImage = nomImage;
    etat.fichierCorrections = fichierCorrections;
    etat.autreDetecteur = autreDetecteur;
    if (const std::optional<int> statut = readPicture(etat, demande)) return *statut;

    try {
        const BilanEtape s = resamplePicture(etat);
        if (s.arret) return s.statut;
    } catch (...) {
        sortie.emitLine(failureLine(std::current_exception()));
        return 1;
    }

    const BilanEtape s = runStages(etat);
    return s.arret ? s.statut : 0;
}

int runAnalysis(const std::string& nomImage, const std::string& fichierCorrections, const DemandeResolution& demande,
                const AutreDetecteur& autreDetecteur) {
    SortieConsole console;
    const int statut = runAnalysis(nomImage, console, fichierCorrections, demande, autreDetecteur);
    if (console.isConsoleWhole()) return statut;
    console.emitProgress(contrat::consoleImpossible);
    return statut == contrat::statutComplet ? contrat::statutEchec : statut;
}

}  // namespace revadivo
