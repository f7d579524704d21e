// "drawing77.jpg" is written once by the per-tooth pass instead of after
// every tooth whose apical lines are drawn: the file left on disk must be the
// very one the per-tooth rewrites leave (the literal pass, which rewrites it
// each time), byte for byte, when the pass ends and when it stops on "bug !".

#include "measure_literal.h"
#include "measurement.h"
#include "run_state.h"
#include "test_support.h"

#include "../bench/bench_leaves.h"
#include "contour_walk.h"
#include "outline.h"
#include "teeth_stage.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <string>

using namespace revadivo;
using cv::Point;

namespace {

struct Sortie {
    bool complet = false;
    std::string console;
    std::string fichier;  ///< bytes of drawing77.jpg; empty when not written
    bool ecrit = false;
};

/// Runs the pass (the product's, or the literal one) on a copy of `etat` in
/// a fresh folder.
Sortie runPass(const RunState& etat, bool literale) {
    testsupport::TempDir dossier;
    testsupport::ScopedCwd ici(dossier.path());
    RunState e = etat;
    testing::internal::CaptureStdout();
    Sortie s;
    s.complet = literale ? literal::measureTeeth(e) : !measureTeeth(e).arret;
    s.console = testing::internal::GetCapturedStdout();
    s.ecrit = std::filesystem::exists(dossier / "drawing77.jpg");
    if (s.ecrit) s.fichier = testsupport::readFile(dossier / "drawing77.jpg");
    return s;
}

void expectSameAsPerToothRewrites(const RunState& etat, bool complet) {
    const Sortie produit = runPass(etat, false), reference = runPass(etat, true);
    EXPECT_EQ(produit.complet, complet);
    EXPECT_EQ(reference.complet, complet);
    EXPECT_EQ(produit.console, reference.console);
    ASSERT_TRUE(reference.ecrit);
    ASSERT_TRUE(produit.ecrit);
    EXPECT_TRUE(produit.fichier == reference.fichier) << "drawing77.jpg differs";
}

}  // namespace

TEST(ApicalDrawing, WrittenOnceIsTheFileThePerToothRewritesLeave) {
    // The benchmark's small leaf, up to margin analysis (Otsu's split stands
    // in for grabCut's, which would cost seconds).
    RunState etat;
    etat.image = leafgen::generateLeaf(banc::benchmarkLeaves()[0].parametres).image;
    ASSERT_FALSE(etat.image.empty());
    cv::cvtColor(etat.image, etat.imageGris, cv::COLOR_BGR2GRAY);
    cv::threshold(etat.imageGris, etat.imageNB, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    etat.imageFeuille = etat.imageNB.clone();
    {
        testsupport::TempDir dossier;
        testsupport::ScopedCwd ici(dossier.path());
        testing::internal::CaptureStdout();
        for (auto etape : {extractOutline, walkContour, findTeethAndSinuses}) ASSERT_FALSE(etape(etat).arret);
        testing::internal::GetCapturedStdout();
    }
    ASSERT_GE(etat.dents.size(), 10u);
    expectSameAsPerToothRewrites(etat, true);
}

TEST(ApicalDrawing, StopAfterAMeasuredToothLeavesItsLines) {
    // A sinus-first margin: a saw tooth whose apical angle is found, then a
    // tooth whose right flank runs down column 0, which stops the run.
    const std::vector<Point> coins = {Point(100, 40), Point(160, 130), Point(220, 40),
                                      Point(0, 200),  Point(0, 260),   Point(60, 320)};
    const marges::Marge m = marges::makeMargin(coins, false);
    RunState etat;
    etat.pointsMarge = m.points;
    etat.dents = {m.dents[0], m.dents[1]};           // (160, 130), (0, 200)
    etat.sinus = {m.sinus[0], m.sinus[1], m.dents[2]};  // (100, 40), (220, 40), (60, 320)
    etat.image = cv::Mat(400, 1000, CV_8UC3, cv::Scalar(40, 80, 120));
    const Sortie produit = runPass(etat, false);
    EXPECT_NE(produit.console.find("\nbug !\n"), std::string::npos);
    expectSameAsPerToothRewrites(etat, false);
}
