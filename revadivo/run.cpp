#include "run.h"

#include "contour_walk.h"
#include "corrections.h"
#include "max_depth.h"
#include "measurement.h"
#include "outline.h"
#include "results_table.h"
#include "segmentation.h"
#include "symmetry.h"
#include "teeth_file.h"
#include "teeth_stage.h"

#include <opencv2/core/version.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <exception>
#include <new>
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

const char* const kMemoireEpuisee = "Mémoire insuffisante : l'analyse s'arrête faute de mémoire.";

std::string firstLine(const std::string& texte) { return texte.substr(0, texte.find('\n')); }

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
        return kMemoireEpuisee;
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem) return kMemoireEpuisee;
        return "Erreur de la bibliothèque d'images : " + firstLine(e.err.empty() ? e.what() : e.err) + ".";
    } catch (const std::exception& e) {
        return std::string("Erreur interne : ") + firstLine(e.what()) + ".";
    } catch (...) {
        return "Erreur interne inconnue.";
    }
}

StageStatus runStages(RunState& etat, const char* premier, const char* dernier) {
    const auto& table = stages();
    const size_t debut = stageIndex(premier, 0);
    const size_t fin = stageIndex(dernier, table.size() - 1);
    for (size_t i = debut; i <= fin; ++i) {
        StageStatus s;
        try {
            s = table[i].executer(etat);
        } catch (...) {
            // Whatever escapes a stage (memory exhausted, a library error)
            // ends the run with one line instead of an abort.
            etat.sortie->emitLine(failureLine(std::current_exception()));
            return StageStatus::arreter(1);
        }
        if (s.arret) return s;
    }
    return StageStatus::continuer();
}

int runAnalysis(const std::string& nomImage, Sortie& sortie, const std::string& fichierCorrections) {
    sortie.printLine("opencv version : ", CV_VERSION_MAJOR, ".", CV_VERSION_MINOR);

    RunState etat(sortie);
    etat.nomImage = nomImage;
    etat.fichierCorrections = fichierCorrections;
    try {
        etat.image = cv::imread(etat.nomImage, cv::IMREAD_COLOR);
    } catch (...) {
        sortie.emitLine(failureLine(std::current_exception()));
        return 1;
    }
    if (etat.image.empty()) {
        sortie.printLine("Cannot read the image: ", etat.nomImage);
        return -1;
    }
    const StageStatus s = runStages(etat);
    return s.arret ? s.statut : 0;
}

int runAnalysis(const std::string& nomImage, const std::string& fichierCorrections) {
    SortieConsole console;
    return runAnalysis(nomImage, console, fichierCorrections);
}

}  // namespace revadivo
