// The outline detector on the nine real pictures kept beside the project
// (../shared/leaves/real): each a prepared stretch of margin crossing the
// picture, its leaf found and outlined sub-pixel by the whole-leaf part, the
// stretch taken as the outline's run away from the picture's edges (an open
// outline: no apex, no lobe rule, the partial teeth at its ends not
// counted), read at the source's true density. Prints the count against the
// hand count of the pictures' README and, where the README lists the teeth's
// apices, the distance of each listed apex to the nearest found tip.
//
//   outline_detector_real_bench [folder of the pictures]

#include "leaf_finding.h"
#include "outline_detector.h"
#include "stretch_outline_teeth.h"
#include "subpixel_outline.h"

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Comptage {
    const char* fichier;
    double dpiNatif;   ///< the source's true density
    int main, min, max;  ///< the hand count and its range
    std::vector<double> apices;  ///< listed tooth apices (picture x), when the README lists them
};

// From the README of the pictures (hand counts, native densities).
const std::vector<Comptage> kComptages = {
    {"vitis-vinifera-1.jpg", 298.7, 4, 4, 4, {555, 815, 1155, 1535}},
    {"vitis-vinifera-2.jpg", 298.7, 3, 3, 3, {300, 1000, 1465}},
    {"vitis-vinifera-3.jpg", 298.7, 3, 3, 3, {455, 900, 1555}},
    {"vitis-vinifera-4.jpg", 298.7, 3, 3, 3, {485, 1000, 1370}},
    {"camellia-sinensis-1.jpg", 308, 14, 12, 16, {}},
    {"camellia-sinensis-2.jpg", 308, 15, 13, 17, {}},
    {"camellia-sinensis-3.jpg", 307, 28, 24, 32, {}},
    {"fagus-sylvatica-1.jpg", 230, 1, 1, 3, {1860}},
    {"fagus-sylvatica-2.jpg", 230, 1, 0, 3, {}},
};

}  // namespace

int main(int argc, char** argv) {
    const std::string dossier = argc > 1 ? argv[1] : std::string(REAL_LEAVES_DIR);
    const double dpi = 1200.0, mm = 25.4 / dpi;
    std::printf("| picture | true dpi | hand count (range) | primary found | subsidiary found | within one of the hand count | listed apices: distance to the nearest primary tip (mm) | set aside |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    int dansUn = 0;
    for (const Comptage& c : kComptages) {
        const cv::Mat image = cv::imread(dossier + "/" + c.fichier, cv::IMREAD_COLOR);
        if (image.empty()) {
            std::printf("| %s | missing |\n", c.fichier);
            continue;
        }
        const feuilles::FeuillesDuScan scan = feuilles::findLeaves(image, dpi);
        const feuilles::FeuilleTrouvee* plusGrande = nullptr;
        for (const feuilles::FeuilleTrouvee& f : scan.feuilles)
            if (!plusGrande || f.cadre.area() > plusGrande->cadre.area()) plusGrande = &f;
        if (!plusGrande) {
            std::printf("| %s | no leaf found |\n", c.fichier);
            continue;
        }
        const feuilles::ContourFerme contour = feuilles::subpixelOutline(image, *plusGrande, dpi);
        // The stretch: the longest run of the outline away from the edges, as
        // the stretch run takes it.
        const feuilles::CoupePetiole troncon = feuilles::stretchAwayFromEdges(contour, image.size());
        feuilles::ReglagesDetection reglages;
        reglages.sommetDuLimbe = false;
        reglages.demiLargeurLimbeMm = std::numeric_limits<double>::infinity();
        const feuilles::DetectionContour r = feuilles::findOutlineTeeth(contour, mm, 25.4 / c.dpiNatif, troncon, reglages);
        const int p = r.primaryCount();
        const bool proche = p >= c.min - 1 && p <= c.max + 1;
        dansUn += proche;
        std::string distances;
        for (double x : c.apices) {
            double d = std::numeric_limits<double>::infinity();
            for (const feuilles::DentContour& t : r.dents)
                if (t.genre == feuilles::GenreDent::primaire) d = std::min(d, std::abs(contour[t.sommet].x - x) * mm);
            char b[32];
            std::snprintf(b, sizeof b, "%s%.1f", distances.empty() ? "" : ", ", d);
            distances += b;
        }
        std::string ecartees;
        for (const auto& e : r.ecartees) ecartees += (ecartees.empty() ? "" : ", ") + e.raison;
        char plage[32];
        if (c.min == c.max) std::snprintf(plage, sizeof plage, "%d", c.main);
        else std::snprintf(plage, sizeof plage, "%d (%d–%d)", c.main, c.min, c.max);
        std::printf("| %s | %.0f | %s | %d | %d | %s | %s | %s |\n", c.fichier, c.dpiNatif, plage, p, r.subsidiaryCount(),
                    proche ? "yes" : "no", distances.empty() ? "–" : distances.c_str(), ecartees.empty() ? "–" : ecartees.c_str());
    }
    std::printf("\nWithin one of the hand count (or its range): %d of %zu.\n", dansUn, kComptages.size());
    return 0;
}
