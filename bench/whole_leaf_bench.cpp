// Time and peak memory of a whole-leaf run (Zeridori SCAN --feuilles) per
// leaf: one generated 6 cm toothed leaf on a scan at the resolution given,
// run in this process through the same driver, its files kept in memory.
// Usage: whole_leaf_bench DPI [REPETITIONS]; run it once per resolution
// (the peak is the process's), on one core: taskset -c 0 whole_leaf_bench 1200

#include "bench_support.h"
#include "whole_leaf_outlines.h"

#include "whole_leaf_run.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: whole_leaf_bench DPI [REPETITIONS]\n";
        return 2;
    }
    const double dpi = std::atof(argv[1]);
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
    cv::setNumThreads(1);
    const double k = dpi / 1200.0;
    // A 6 cm blade with 20 teeth 1.5 mm high on each side, on a scan 9 x 6 cm.
    const testsupport::FeuilleDessinee f =
        testsupport::drawToothedLeaf({2125 * k, 1400 * k}, 2835 * k, 1300 * k, 20, 20, 70 * k);
    const cv::Mat scan = testsupport::paintScan(cv::Size(static_cast<int>(4250 * k), static_cast<int>(2800 * k)),
                                                {f.contour}, false);
    const std::string chemin =
        (std::filesystem::temp_directory_path() / ("whole_leaf_bench_" + std::to_string(::getpid()) + ".png")).string();
    cv::imwrite(chemin, scan);
    const revadivo::DemandeResolution demande{dpi, false};

    banc::remettreCreteAZero();
    const long avant = banc::statutKo("VmHWM");
    std::vector<double> durees;
    int statut = 0;
    size_t dents = 0;
    for (int r = 0; r < repetitions; ++r) {
        revadivo::SortieMemoire sortie;
        durees.push_back(banc::chronometrer([&] { statut = feuilles::runWholeLeaves(chemin, sortie, {}, demande); }));
        for (const std::string& l : sortie.lignes)
            if (l.rfind("Feuille 1/", 0) == 0) std::cout << l << "\n";
        dents = sortie.textes.count("feuille-1/dents.json");
    }
    std::remove(chemin.c_str());
    std::printf("dpi %.0f  scan %dx%d  status %d  teeth file %zu  median %.2f s  peak %.0f MB (%.0f MB before the runs)\n",
                dpi, scan.cols, scan.rows, statut, dents, banc::mediane(durees) / 1000.0,
                banc::statutKo("VmHWM") / 1024.0, avant / 1024.0);
    return statut;
}
