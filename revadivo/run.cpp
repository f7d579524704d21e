#include "run.h"

#include "contour_walk.h"
#include "max_depth.h"
#include "measurement.h"
#include "outline.h"
#include "results_table.h"
#include "run_state.h"
#include "segmentation.h"
#include "symmetry.h"
#include "teeth_stage.h"

#include <opencv2/core/version.hpp>
#include <opencv2/imgcodecs.hpp>

#include <iostream>

namespace revadivo {

int runAnalysis(const std::string& nomImage) {
    std::cout << "opencv version : " << CV_VERSION_MAJOR << "." << CV_VERSION_MINOR << std::endl;

    RunState etat;
    etat.nomImage = nomImage;
    etat.image = cv::imread(etat.nomImage, cv::IMREAD_COLOR);
    if (etat.image.empty()) {
        std::cout << "Cannot read the image: " << etat.nomImage << std::endl;
        return -1;
    }

    for (auto etape : {segmentLeaf, extractOutline, walkContour, findTeethAndSinuses, measureTeeth}) {
        const StageStatus s = etape(etat);
        if (s.arret) return s.statut;
    }
    searchMaxDepth(etat);
    measureSymmetry(etat);
    drawMaxDepth(etat);
    if (!writeResults(etat)) return 1;
    return 0;
}

}  // namespace revadivo
