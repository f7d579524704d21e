// Zeridori: measures the teeth of one leaf margin scan.
// Usage: Zeridori [picture]   (default "leaflet.jpg"; outputs go to the current folder)

#include "run.h"

#include <opencv2/core/utils/logger.hpp>

int main(int argc, char** argv) {
    // The program reports an unreadable picture itself, in one line; the
    // library's own warnings would only repeat it on the console.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    return revadivo::runAnalysis(argc > 1 ? argv[1] : "leaflet.jpg");
}
