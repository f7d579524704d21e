// The fast routines of the walk, of the margin profile and of the depth
// search give what their literal forms give on the benchmark's generated
// leaves: the same walked points, the same curve segment for every margin
// point, the same leaf-pixel count for every depth candidate and the same
// deepest sinus. The unit tests of each routine cover random and edge cases;
// here whole margins are checked. (The measuring passes are compared with
// their literal forms on generated leaves in measure_leaves_test.)

#include "../bench/bench_leaves.h"
#include "measure_literal.h"
#include "walk_literal.h"

#include "contour_walk.h"
#include "margin_profile.h"
#include "max_depth.h"
#include "measurement.h"
#include "outline.h"
#include "run_state.h"
#include "teeth_stage.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <iostream>
#include <map>
#include <sstream>
#include <string>

using namespace revadivo;

namespace {

/// Sends std::cout to a string for its lifetime.
class ConsoleCapturee {
public:
    ConsoleCapturee() : ancien_(std::cout.rdbuf(texte_.rdbuf())) {}
    ~ConsoleCapturee() { std::cout.rdbuf(ancien_); }
    std::string texte() const { return texte_.str(); }

private:
    std::ostringstream texte_;
    std::streambuf* ancien_;
};

/// The benchmark's small leaf, and a doubly serrate leaf of the same size
/// made like the benchmark's larger ones (secondary teeth on the flanks).
leafgen::LeafParams leafNamed(const std::string& nom) {
    const std::vector<banc::FeuilleDeBanc> feuilles = banc::benchmarkLeaves();
    if (nom == "small") return feuilles[0].parametres;
    leafgen::LeafParams p = feuilles[1].parametres;
    p.largeur = 1600;
    p.hauteur = 1200;
    p.nombreDents = 15;
    return p;
}

/// The run up to margin analysis on a generated leaf, kept for every
/// test of that leaf. Otsu's split stands in for grabCut's, which would cost
/// seconds per run; the routines compared here only need a leaf picture.
const RunState& leafState(const std::string& nom) {
    static std::map<std::string, RunState> etats;
    const auto it = etats.find(nom);
    if (it != etats.end()) return it->second;
    RunState& e = etats[nom];
    const leafgen::GeneratedLeaf g = leafgen::generateLeaf(leafNamed(nom));
    EXPECT_FALSE(g.image.empty()) << g.erreur;
    e.image = g.image;
    cv::cvtColor(e.image, e.imageGris, cv::COLOR_BGR2GRAY);
    cv::threshold(e.imageGris, e.imageNB, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    e.imageFeuille = e.imageNB.clone();
    testsupport::TempDir dossier;
    testsupport::ScopedCwd ici(dossier.path());
    ConsoleCapturee console;
    EXPECT_FALSE(extractOutline(e).arret);
    EXPECT_FALSE(walkContour(e).arret);
    EXPECT_FALSE(findTeethAndSinuses(e).arret);
    e.decalage = startsWithSinus(e.dents, e.sinus, e.pointsMarge) ? 1 : 0;  // as the measuring pass sets it
    return e;
}

class FastVsLiteral : public ::testing::TestWithParam<std::string> {
protected:
    const RunState& e() { return leafState(GetParam()); }
};

TEST_P(FastVsLiteral, LeafHasTeethToCompare) {
    // Every comparison below is only worth something on a toothed margin.
    EXPECT_GT(e().pointsMarge.size(), 1500u);
    EXPECT_GE(e().dents.size(), 10u);
    EXPECT_GE(e().sinus.size(), 10u);
}

TEST_P(FastVsLiteral, BothWalksGiveTheSamePoints) {
    const cv::Size taille = e().imageFeuille.size();
    EXPECT_EQ(e().pointsMarge,
              removeConsecutiveDuplicates(literal::allPointsOfContour(e().contourSansBord, taille)));
    EXPECT_EQ(e().pointsMargeLisses,
              removeConsecutiveDuplicates(literal::allPointsOfContour(smoothContour(e().pointsMarge, 35), taille)));
}

TEST_P(FastVsLiteral, EveryMarginPointGetsTheSameCurveSegmentAndSide) {
    const CourbeIndexee courbe(e().pointsMargeLisses);
    for (const cv::Point& p : e().pointsMarge)
        ASSERT_EQ(findCurveSegment(courbe, p.x), literal::findCurveSegment(e().pointsMargeLisses, p.x)) << p;
    EXPECT_EQ(computeMarginSides(e().pointsMarge, courbe), literal::marginSides(e().pointsMarge, e().pointsMargeLisses));
}

TEST_P(FastVsLiteral, DepthSearchCountsAndFindsTheSame) {
    const RunState& s = e();
    const ListePoints& p = s.pointsMarge;
    const int nD = static_cast<int>(s.dents.size()), nS = static_cast<int>(s.sinus.size());
    int candidats = 0;
    for (int k = 0; k + 1 < nD && k < nS - s.decalage; ++k)
        for (int m = k + 1; m < nD; ++m) {
            const Segment entre(p[s.dents[k]], p[s.dents[m]]);
            for (int n = k; n < m && n + s.decalage < nS; ++n) {
                const Segment prof = heightSegment(entre, p[s.sinus[n + s.decalage]], 500.0);
                ASSERT_EQ(prof.countPixelsInMask(s.imageFeuille), literal::countPixelsInMask(prof, s.imageFeuille))
                    << k << " " << m << " " << n;
                ++candidats;
            }
        }
    EXPECT_GT(candidats, 100);

    const ProfondeurMax rapide = findMaxDepth(p, s.dents, s.sinus, s.decalage, s.imageFeuille);
    const literal::Profondeur lent = literal::maxDepth(p, s.dents, s.sinus, s.decalage, s.imageFeuille);
    EXPECT_GT(lent.profondeur, 0.0);
    EXPECT_EQ(rapide.profondeur, lent.profondeur);
    EXPECT_EQ(rapide.segmentProfondeur.p1, lent.segmentProfondeur.p1);
    EXPECT_EQ(rapide.segmentProfondeur.p2, lent.segmentProfondeur.p2);
    EXPECT_EQ(rapide.segmentEntreDents.p1, lent.segmentEntreDents.p1);
    EXPECT_EQ(rapide.segmentEntreDents.p2, lent.segmentEntreDents.p2);
}

INSTANTIATE_TEST_SUITE_P(BenchmarkLeaves, FastVsLiteral, ::testing::Values("small", "doublySerrate"));

}  // namespace
