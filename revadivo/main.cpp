// Zeridori: measures the teeth of one leaf margin scan.
// Usage: Zeridori [picture] [--dents FILE] [--resolution N|fichier] [--feuilles] [--detecteur etapes|contour]
//   (options before or after the picture; "--" ends them, for a picture named "-..."; default "leaflet.jpg";
// --feuilles: a whole scan, every leaf in it (leaves/); outputs go to the current folder; FILE: a teeth file
// whose teeth and sinuses replace those the run finds; N: the scan's dots per inch, "fichier" for the density
// the picture declares, 1200 without the option)

#include "arguments.h"
#include "run.h"
#include "stretch_outline_teeth.h"
#include "whole_leaf_run.h"

#include <opencv2/core/utils/logger.hpp>

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    // The program reports an unreadable picture itself, in one line; the
    // library's own warnings would only repeat it on the console.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG, which
    // the run reports as any failed write, instead of dying without a line.
    std::signal(SIGXFSZ, SIG_IGN);
    const revadivo::Arguments arguments = revadivo::parseArguments({argv + (argc > 0 ? 1 : 0), argv + argc});
    if (!arguments.erreur.empty()) {
        std::cout << arguments.erreur << std::endl;
        return 1;
    }
    if (arguments.feuilles)
        return feuilles::runWholeLeaves(arguments.nomImage, arguments.fichierCorrections, arguments.resolution,
                                        arguments.detecteur.empty() ? revadivo::contrat::detecteurContour
                                                                    : arguments.detecteur);
    // The stretch run keeps the stages' detector unless the outline detector
    // is asked for, for comparison.
    return revadivo::runAnalysis(arguments.nomImage, arguments.fichierCorrections, arguments.resolution,
                                 arguments.detecteur == revadivo::contrat::detecteurContour
                                     ? feuilles::stretchOutlineDetector()
                                     : revadivo::AutreDetecteur{});
}
