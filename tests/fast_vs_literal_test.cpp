// The fast routines of the walk, of the margin profile and of the depth
// search give what their literal forms give on the benchmark's generated
// leaves: the same walked points, the same curve segment for every margin
// point, the same leaf-pixel count for every depth candidate and the same
// deepest sinus. The unit tests of each routine cover random and edge cases;
// here whole margins are checked. (The measuring passes are compared with
// their literal forms on generated leaves in measure_leaves_test.)

#include "bench_leaves.h"
#include "measure_literal.h"
#include "walk_literal.h"

#include "contour_walk.h"
#include "margin_profile.h"
#include "max_depth.h"
#include "measurement.h"
#include "pruning.h"
#include "run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace revadivo;

namespace {

/// The benchmark's small leaf, and a doubly serrate leaf of the same size
/// made like the benchmark's larger ones (secondary teeth on the flanks).
leafgen::ParametresFeuille leafNamed(const std::string& nom) {
    const std::vector<banc::FeuilleDeBanc> feuilles = banc::benchmarkLeaves();
    if (nom == "small") return feuilles[0].parametres;
    leafgen::ParametresFeuille p = feuilles[1].parametres;
    p.largeur = 1600;
    p.hauteur = 1200;
    p.nombreDents = 15;
    return p;
}

/// The run up to margin analysis on a generated leaf, kept for every
/// test of that leaf. Otsu's split stands in for grabCut's, which would cost
/// seconds per run; the routines compared here only need a leaf picture.
const EtatAnalyse& leafState(const std::string& nom) {
    struct Feuille {
        SortieMemoire sortie;
        EtatAnalyse etat{sortie};
    };
    static std::map<std::string, Feuille> feuilles;
    const auto it = feuilles.find(nom);
    if (it != feuilles.end()) return it->second.etat;
    EtatAnalyse& e = feuilles[nom].etat;
    const leafgen::FeuilleGeneree g = leafgen::generateLeaf(leafNamed(nom));
    EXPECT_FALSE(g.image.empty()) << g.erreur;
    e.image = g.image;
    e.grabCut = testsupport::keepOtsuLabels;
    EXPECT_FALSE(runStages(e, nullptr, "margin analysis").arret);
    e.decalage = sinusFirst(e.dents, e.sinus, e.pointsMarge) ? 1 : 0;  // as the measuring pass sets it
    return e;
}

class FastVsLiteral : public ::testing::TestWithParam<std::string> {
protected:
    const EtatAnalyse& e() { return leafState(GetParam()); }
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
    const EtatAnalyse& s = e();
    const ListePoints& p = s.pointsMarge;
    int candidats = 0, differents = 0;
    forEachDepthCandidate(p, s.dents, s.sinus, s.decalage, [&](const Segment&, const Segment& prof) {
        differents += prof.countPixelsInMask(s.imageFeuille) != literal::countPixelsInMask(prof, s.imageFeuille);
        ++candidats;
    });
    EXPECT_EQ(differents, 0);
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
