// "drawing77.jpg" is written once by the per-tooth pass instead of after
// every tooth whose apical lines are drawn: the picture written last must be
// the very one the per-tooth rewrites leave (the literal pass, which rewrites
// it each time), pixel for pixel, when the pass ends and when it stops on
// "bug !".

#include "margins.h"
#include "measure_literal.h"
#include "measurement.h"
#include "run_state.h"
#include "test_support.h"

#include "bench_leaves.h"
#include "run.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

using namespace revadivo;
using cv::Point;

namespace {

struct Passe {
    bool complet = false;
    SortieMemoire sortie;
};

/// Runs the pass (the product's, or the literal one) on a copy of `etat`.
Passe runPass(const EtatAnalyse& etat, bool literale) {
    Passe s;
    EtatAnalyse e = etat;
    e.sortie = &s.sortie;
    s.complet = literale ? literal::measureTeeth(e) : !measureTeeth(e).arret;
    return s;
}

void expectSameAsPerToothRewrites(const EtatAnalyse& etat, bool complet) {
    const Passe produit = runPass(etat, false), reference = runPass(etat, true);
    EXPECT_EQ(produit.complet, complet);
    EXPECT_EQ(reference.complet, complet);
    EXPECT_EQ(produit.sortie.lignes, reference.sortie.lignes);
    ASSERT_GE(reference.sortie.writes("drawing77.jpg"), 1);
    ASSERT_EQ(produit.sortie.writes("drawing77.jpg"), 1);
    EXPECT_TRUE(testsupport::samePixels(produit.sortie.images.at("drawing77.jpg"),
                                        reference.sortie.images.at("drawing77.jpg")))
        << "drawing77.jpg differs";
}

}  // namespace

TEST(ApicalDrawing, WrittenOnceIsTheFileThePerToothRewritesLeave) {
    // The benchmark's small leaf, up to margin analysis (Otsu's split stands
    // in for grabCut's, which would cost seconds).
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    etat.image = leafgen::generateLeaf(banc::benchmarkLeaves()[0].parametres).image;
    ASSERT_FALSE(etat.image.empty());
    cv::cvtColor(etat.image, etat.imageGris, cv::COLOR_BGR2GRAY);
    cv::threshold(etat.imageGris, etat.imageNB, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    etat.imageFeuille = etat.imageNB.clone();
    ASSERT_FALSE(runStages(etat, "outline", "margin analysis").arret);
    ASSERT_GE(etat.dents.size(), 10u);
    expectSameAsPerToothRewrites(etat, true);
}

TEST(ApicalDrawing, StopAfterAMeasuredToothLeavesItsLines) {
    // A sinus-first margin: a saw tooth whose apical angle is found, then a
    // tooth whose right flank runs down column 0, which stops the run.
    const std::vector<Point> coins = {Point(100, 40), Point(160, 130), Point(220, 40),
                                      Point(0, 200),  Point(0, 260),   Point(60, 320)};
    const marges::Marge m = marges::makeMargin(coins, false);
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    etat.pointsMarge = m.points;
    etat.dents = {m.dents[0], m.dents[1]};           // (160, 130), (0, 200)
    etat.sinus = {m.sinus[0], m.sinus[1], m.dents[2]};  // (100, 40), (220, 40), (60, 320)
    etat.image = cv::Mat(400, 1000, CV_8UC3, cv::Scalar(40, 80, 120));
    const Passe produit = runPass(etat, false);
    EXPECT_EQ(produit.sortie.lignes.back(), "bug !");
    expectSameAsPerToothRewrites(etat, false);
}
