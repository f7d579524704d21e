// Zeridori: measures the teeth of one leaf margin scan.
// Usage: Zeridori [picture]   (default "leaflet.jpg"; outputs go to the current folder)

#include "run.h"

int main(int argc, char** argv) {
    return revadivo::runAnalysis(argc > 1 ? argv[1] : "leaflet.jpg");
}
