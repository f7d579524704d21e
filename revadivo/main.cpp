// Zeridori: measures the teeth of one leaf margin scan.
// Usage: Zeridori [picture] [--dents FILE] [--resolution N|fichier] [--feuilles] [--detecteur etapes|contour]
//   (default "leaflet.jpg"; --feuilles: a whole scan, every leaf in it (leaves/); outputs go to
// the current folder; FILE: a teeth file whose teeth and sinuses replace those the run finds; N: the scan's
// dots per inch, "fichier" for the density the picture declares, 1200 without the option)

#include "arguments.h"
#include "run.h"
#include "whole_leaf_run.h"

#include <opencv2/core/utils/logger.hpp>

#include <iostream>

int main(int argc, char** argv) {
    // The program reports an unreadable picture itself, in one line; the
    // library's own warnings would only repeat it on the console.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    const revadivo::Arguments arguments = revadivo::parseArguments({argv + (argc > 0 ? 1 : 0), argv + argc});
    if (!arguments.erreur.empty()) {
        std::cout << arguments.erreur << std::endl;
        return 1;
    }
    if (arguments.detecteur == revadivo::contrat::detecteurContour) {
        std::cout << revadivo::contrat::detecteurAbsent.texte << std::endl;
        return revadivo::contrat::detecteurAbsent.statut;
    }
    if (arguments.feuilles)
        return feuilles::runWholeLeaves(arguments.nomImage, arguments.fichierCorrections, arguments.resolution);
    return revadivo::runAnalysis(arguments.nomImage, arguments.fichierCorrections, arguments.resolution);
}
