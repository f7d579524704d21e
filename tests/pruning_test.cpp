#include "pruning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace revadivo;
using cv::Point;

namespace {

/// A margin given as its teeth ('d') and sinuses ('s') in reading order,
/// one point each: pointsMarge holds just those points.
struct Marge {
    ListePoints points;
    ListeIndices dents;
    ListeIndices sinus;
};

Marge readMargin(const std::string& lecture, const ListePoints& points) {
    Marge m;
    m.points = points;
    for (int i = 0; i < static_cast<int>(lecture.size()); ++i) (lecture[i] == 'd' ? m.dents : m.sinus).push_back(i);
    return m;
}

double angleDeg(const ListePoints& p, int sommet) {
    SortieMemoire sortie;
    return radToDeg(angle3Points(p[sommet], p[sommet - 1], p[sommet + 1], sortie));
}

const PassePlate& passePlate(int numero) { return numero == 1 ? premierePassePlate : secondePassePlate; }

const CourbeIndexee& farCurve() {
    static const CourbeIndexee courbe({Point(-5000, -5000), Point(5000, -5000)});
    return courbe;
}

}  // namespace

TEST(FirstPosition, FirstOccurrenceOfThePoint) {
    const ListePoints p = {Point(1, 1), Point(2, 1), Point(3, 1), Point(1, 1), Point(4, 1)};
    EXPECT_EQ(firstPosition({3}, p), 0);
    EXPECT_EQ(firstPosition({4, 0}, p), 4);
    EXPECT_EQ(firstPosition({0}, {}), -1);
}

TEST(SinusFirst, ComparesFirstPositionsStrictly) {
    // Index 3 repeats the point of index 0.
    const ListePoints p = {Point(1, 1), Point(2, 1), Point(3, 1), Point(1, 1), Point(4, 1)};
    struct Cas {
        ListeIndices dents, sinus;
        bool attendu;
    };
    const Cas cas[] = {
        {{4}, {2}, true},
        {{2}, {4}, false},
        {{3}, {1}, false},  // the tooth's point first occurs at 0
        {{1}, {3}, true},   // the sinus's point first occurs at 0
        {{0}, {3}, false},  // same point: tooth first
        {{}, {1}, false},   // nothing to order
        {{1}, {}, false},
        {{}, {}, false},
    };
    for (const Cas& c : cas) EXPECT_EQ(sinusFirst(c.dents, c.sinus, p), c.attendu);
}

// Points of seven-member margins built so that one vertex sits just above or
// just below a threshold while the others are clearly wide or sharp. Angles
// are at vertices 1 .. 5, between the two reading neighbours.
struct CasPlat {
    const char* nom;
    const char* lecture;
    ListePoints points;
    int passe;
    int sommet;  ///< vertex whose angle is checked first
    double angleMin, angleMax;
    ListeIndices dents, sinus;  ///< expected survivors
};

TEST(PruneFlatPairs, ThresholdsAreStrict) {
    SortieMemoire sortie;
    const CasPlat cas[] = {
        {"110.04 at the first member: removed", "sdsdsds",
         {Point(988, 1000), Point(1101, 1001), Point(1134, 1094), Point(1198, 1175), Point(1111, 1153),
          Point(1173, 1198), Point(1098, 1188)},
         1, 1, 110.0, 110.05, {3, 5}, {0, 4, 6}},
        {"109.96 at the first member: kept", "sdsdsds",
         {Point(1031, 1000), Point(1102, 1001), Point(1135, 1096), Point(1219, 1198), Point(1119, 1149),
          Point(1149, 1206), Point(1128, 1188)},
         1, 1, 109.95, 110.0, {1, 3, 5}, {0, 2, 4, 6}},
        {"110.02 at the second member: removed", "sdsdsds",
         {Point(997, 1000), Point(1101, 1000), Point(1194, 1034), Point(1258, 958), Point(1245, 1059),
          Point(1307, 984), Point(1288, 1078)},
         1, 2, 110.0, 110.05, {3, 5}, {0, 4, 6}},
        {"109.96 at the second member: kept", "sdsdsds",
         {Point(999, 1000), Point(1103, 1002), Point(1193, 1035), Point(1257, 959), Point(1233, 1062),
          Point(1309, 974), Point(1299, 1075)},
         1, 2, 109.95, 110.0, {1, 3, 5}, {0, 2, 4, 6}},
        {"130.03 in pass 2: removed", "sdsdsds",
         {Point(1000, 999), Point(1097, 999), Point(1160, 1074), Point(1256, 1122), Point(1143, 1134),
          Point(1234, 1174), Point(1157, 1181)},
         2, 1, 130.0, 130.05, {3, 5}, {0, 4, 6}},
        {"129.96 in pass 2: kept", "sdsdsds",
         {Point(995, 1000), Point(1100, 1000), Point(1162, 1074), Point(1248, 1120), Point(1144, 1130),
          Point(1241, 1175), Point(1141, 1170)},
         2, 1, 129.95, 130.0, {1, 3, 5}, {0, 2, 4, 6}},
        {"129.96 in pass 1: removed", "sdsdsds",
         {Point(995, 1000), Point(1100, 1000), Point(1162, 1074), Point(1248, 1120), Point(1144, 1130),
          Point(1241, 1175), Point(1141, 1170)},
         1, 1, 129.95, 130.0, {3, 5}, {0, 4, 6}},
    };
    for (const CasPlat& c : cas) {
        Marge m = readMargin(c.lecture, c.points);
        const double a = angleDeg(m.points, c.sommet);
        ASSERT_GT(a, c.angleMin) << c.nom;
        ASSERT_LT(a, c.angleMax) << c.nom;
        pruneFlatPairs(m.dents, m.sinus, c.lecture[0] == 's', passePlate(c.passe), m.points, farCurve(), sortie);
        EXPECT_EQ(m.dents, c.dents) << c.nom;
        EXPECT_EQ(m.sinus, c.sinus) << c.nom;
    }
}

TEST(PruneFlatPairs, RemovedEntriesStayNeighboursWithinThePass) {
    SortieMemoire sortie;
    // Vertices 1 to 4 wide (160 degrees), vertex 5 sharp.
    const ListePoints points = {Point(1000, 1000), Point(1100, 1000), Point(1194, 1034), Point(1294, 1034),
                                Point(1388, 1068), Point(1488, 1068), Point(1401, 1118)};
    for (int sommet = 1; sommet <= 4; ++sommet) ASSERT_GT(angleDeg(points, sommet), 150.0);
    ASSERT_LT(angleDeg(points, 5), 40.0);

    // Sinus first: A(1) takes d0 and s1; B(1) then fails on s1's flag; A(2)
    // measures d1 between s1 (removed) and s2 and takes d1 and s2.
    Marge sinusDabord = readMargin("sdsdsds", points);
    pruneFlatPairs(sinusDabord.dents, sinusDabord.sinus, true, premierePassePlate, points, farCurve(), sortie);
    EXPECT_EQ(sinusDabord.dents, ListeIndices{5});
    EXPECT_EQ(sinusDabord.sinus, (ListeIndices{0, 6}));

    // Tooth first: A(1) takes s0 and d1; A(2) measures s1 between d1
    // (removed) and d2 and takes s1 and d2; B(2) fails on d2's flag.
    Marge dentDabord = readMargin("dsdsdsd", points);
    pruneFlatPairs(dentDabord.dents, dentDabord.sinus, false, premierePassePlate, points, farCurve(), sortie);
    EXPECT_EQ(dentDabord.dents, (ListeIndices{0, 6}));
    EXPECT_EQ(dentDabord.sinus, ListeIndices{5});
}

TEST(PruneFlatPairs, FarPairRuleAndGuardsByPass) {
    SortieMemoire sortie;
    // Sinus-first margin whose only flat pair is B(1) = (s1, d1) at 167.5
    // degrees; d0 and s2 lie 135 px (or 136 px) apart on one row.
    auto sinusFirstMargin = [](int xS2) {
        return ListePoints{Point(40, 40), Point(0, 0),   Point(45, 10), Point(90, 10),
                           Point(xS2, 0), Point(95, 40), Point(200, 0)};
    };
    // Tooth-first margin whose only flat pair is B(1) = (d1, s1); d0 and s2
    // lie 135 px (or 136 px) apart in one column.
    auto toothFirstMargin = [](int yS2) {
        return ListePoints{Point(40, 45), Point(0, 20),   Point(45, 10), Point(90, 10),
                           Point(135, 20), Point(40, yS2), Point(300, 0)};
    };
    // Horizontal curves: s1 at (45, 10) or (90, 10) lies 3 px from y = 7, 4 px from y = 6.
    const CourbeIndexee aTroisPixels({Point(-1000, 7), Point(1000, 7)});
    const CourbeIndexee aQuatrePixels({Point(-1000, 6), Point(1000, 6)});

    struct Cas {
        const char* nom;
        const char* lecture;
        ListePoints points;
        int passe;
        const CourbeIndexee* courbe;
        bool paireRetiree;
    };
    const Cas cas[] = {
        {"pass 1, sinus first, 135 px: removed", "sdsdsds", sinusFirstMargin(135), 1, &farCurve(), true},
        {"pass 1, sinus first, 136 px, sinus 3 px off: removed", "sdsdsds", sinusFirstMargin(136), 1,
         &aTroisPixels, true},
        {"pass 1, sinus first, 136 px, sinus 4 px off: kept", "sdsdsds", sinusFirstMargin(136), 1,
         &aQuatrePixels, false},
        {"pass 2, sinus first: no far-pair rule", "sdsdsds", sinusFirstMargin(136), 2, &farCurve(), true},
        {"pass 1, tooth first: no far-pair rule", "dsdsdsd", toothFirstMargin(181), 1, &farCurve(), true},
        {"pass 2, tooth first, 135 px: removed", "dsdsdsd", toothFirstMargin(180), 2, &farCurve(), true},
        {"pass 2, tooth first, 136 px, sinus 3 px off: removed", "dsdsdsd", toothFirstMargin(181), 2,
         &aTroisPixels, true},
        {"pass 2, tooth first, 136 px, sinus 4 px off: kept", "dsdsdsd", toothFirstMargin(181), 2,
         &aQuatrePixels, false},
        // Six members (|d| = |s| = 3): pass 1 still looks at B(1), pass 2 asks
        // for one more entry and does not.
        {"pass 1, sinus first, 3 + 3: B(1) examined", "sdsdsd", sinusFirstMargin(135), 1, &farCurve(), true},
        {"pass 2, sinus first, 3 + 3: B(1) not examined", "sdsdsd", sinusFirstMargin(135), 2, &farCurve(), false},
        {"pass 1, tooth first, 3 + 3: B(1) examined", "dsdsds", toothFirstMargin(180), 1, &farCurve(), true},
        {"pass 2, tooth first, 3 + 3: B(1) not examined", "dsdsds", toothFirstMargin(180), 2, &farCurve(), false},
    };
    for (const Cas& c : cas) {
        Marge m = readMargin(c.lecture, ListePoints(c.points.begin(), c.points.begin() + strlen(c.lecture)));
        ASSERT_GT(angleDeg(m.points, 2), 160.0) << c.nom;
        ASSERT_GT(angleDeg(m.points, 3), 160.0) << c.nom;
        ASSERT_LT(angleDeg(m.points, 1), 60.0) << c.nom;
        ASSERT_LT(angleDeg(m.points, 4), 80.0) << c.nom;
        const Marge avant = m;
        pruneFlatPairs(m.dents, m.sinus, c.lecture[0] == 's', passePlate(c.passe), m.points, *c.courbe, sortie);
        ListeIndices dents = avant.dents, sinus = avant.sinus;
        if (c.paireRetiree) {
            // The pair at reading positions 2 and 3.
            for (ListeIndices* l : {&dents, &sinus})
                l->erase(std::remove_if(l->begin(), l->end(), [](int i) { return i == 2 || i == 3; }), l->end());
        }
        EXPECT_EQ(m.dents, dents) << c.nom;
        EXPECT_EQ(m.sinus, sinus) << c.nom;
    }
}

TEST(PruneFlatPairs, FewerThanTwoOfEitherRemoveNothing) {
    SortieMemoire sortie;
    const ListePoints plat = {Point(0, 0), Point(50, 1), Point(100, 0), Point(150, 1)};
    for (const char* lecture : {"sd", "sdd", "dds", "ds"}) {
        Marge m = readMargin(lecture, ListePoints(plat.begin(), plat.begin() + strlen(lecture)));
        const Marge avant = m;
        for (int passe : {1, 2}) {
            pruneFlatPairs(m.dents, m.sinus, lecture[0] == 's', passePlate(passe), m.points, farCurve(), sortie);
            EXPECT_EQ(m.dents, avant.dents) << lecture;
            EXPECT_EQ(m.sinus, avant.sinus) << lecture;
        }
    }
}

TEST(TrimEnds, ActsOnPositionsNotOnSurvivors) {
    GardeListes garde(4, 3);
    garde.garderDents[0] = false;  // already removed by the pass
    trimEnds(garde);
    EXPECT_EQ(garde.garderDents, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(garde.garderSinus, (std::vector<bool>{false, true, false}));
    ListeIndices dents = {10, 11, 12, 13}, sinus = {20, 21, 22};
    garde.rebuild(dents, sinus);
    EXPECT_EQ(dents, (ListeIndices{11, 12}));
    EXPECT_EQ(sinus, ListeIndices{21});

    GardeListes unEtRien(1, 0);
    trimEnds(unEtRien);
    EXPECT_EQ(unEtRien.garderDents, std::vector<bool>{false});
    EXPECT_TRUE(unEtRien.garderSinus.empty());
}

TEST(PruneNarrowTeeth, WideToothBetweenCloseSinuses) {
    SortieMemoire sortie;
    struct Cas {
        const char* nom;
        ListePoints points;  // s0 d0 s1, then d1 s2 far away
        ListeIndices dents, sinus;
    };
    const Point d1(500, 200), s2(600, 0);
    const Cas cas[] = {
        {"sinuses exactly 50 px apart: kept", {Point(0, 0), Point(25, 3), Point(50, 0), d1, s2}, {1, 3}, {0, 2, 4}},
        {"sinuses 49 px apart: removed", {Point(0, 0), Point(25, 3), Point(49, 0), d1, s2}, {3}, {0, 4}},
        {"140.02 degrees: removed", {Point(0, 0), Point(11, 4), Point(22, 0), d1, s2}, {3}, {0, 4}},
        {"139.56 degrees: kept", {Point(0, 0), Point(19, 7), Point(38, 0), d1, s2}, {1, 3}, {0, 2, 4}},
        {"sharp tooth: kept", {Point(0, 0), Point(20, 40), Point(40, 0), d1, s2}, {1, 3}, {0, 2, 4}},
        // 162.9 degrees and 40 px everywhere: k = 0 takes d0 and s1; k = 1
        // measures d1 between s1 (removed) and s2, flags not consulted, and
        // takes d1 and s2; the last tooth (k = M - 1) is never examined.
        {"chain of narrow teeth",
         {Point(0, 0), Point(20, 3), Point(40, 0), Point(60, 3), Point(80, 0), Point(100, 3), Point(120, 0)},
         {5},
         {0, 6}},
        // One tooth: nothing to examine.
        {"single tooth", {Point(0, 0), Point(20, 3), Point(40, 0)}, {1}, {0, 2}},
    };
    for (const Cas& c : cas) {
        Marge m = readMargin(std::string("sdsdsdsd").substr(0, c.points.size()), c.points);
        pruneNarrowTeeth(m.dents, m.sinus, m.points, sortie);
        EXPECT_EQ(m.dents, c.dents) << c.nom;
        EXPECT_EQ(m.sinus, c.sinus) << c.nom;
    }
    EXPECT_GT(radToDeg(angle3Points(Point(11, 4), Point(0, 0), Point(22, 0), sortie)), 140.0);
    EXPECT_LT(radToDeg(angle3Points(Point(19, 7), Point(0, 0), Point(38, 0), sortie)), 140.0);
}
