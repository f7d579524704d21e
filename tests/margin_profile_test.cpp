#include "margin_profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

using namespace revadivo;
using cv::Point;

namespace {

/// The lookup as first written: a scan from the start of the curve.
int findCurveSegmentByScan(const ListePoints& courbe, int x) {
    const int m = static_cast<int>(courbe.size());
    for (int k = 1; k <= m - 2; ++k)
        if (courbe[k].x > x) return k - 1;
    return m - 2;
}

}  // namespace

TEST(FindCurveSegment, SameAnswerAsTheScanOnRandomCurves) {
    std::mt19937 alea(20240601);
    int comparaisons = 0;
    for (int courbeNo = 0; courbeNo < 3000; ++courbeNo) {
        const int m = 2 + static_cast<int>(alea() % 40);
        const int forme = courbeNo % 3;
        ListePoints courbe;
        int x = static_cast<int>(alea() % 50);
        for (int k = 0; k < m; ++k) {
            if (forme == 0)
                x += static_cast<int>(alea() % 4);  // never decreasing, with repeats
            else if (forme == 1)
                x += static_cast<int>(alea() % 11) - 4;  // wanders back and forth
            else
                x = static_cast<int>(alea() % 100) - 20;  // no order at all
            courbe.emplace_back(x, static_cast<int>(alea() % 100));
        }
        const CourbeIndexee indexee(courbe);
        int xMin = INT_MAX, xMax = INT_MIN;
        for (const Point& p : courbe) {
            xMin = std::min(xMin, p.x);
            xMax = std::max(xMax, p.x);
        }
        for (int q = 0; q < 40; ++q) {
            const int requete = xMin - 3 + static_cast<int>(alea() % static_cast<unsigned>(xMax - xMin + 7));
            ASSERT_EQ(findCurveSegment(indexee, requete), findCurveSegmentByScan(courbe, requete))
                << "curve " << courbeNo << " x " << requete;
            ++comparaisons;
        }
        for (int requete : {INT_MIN, INT_MAX, courbe[0].x, courbe[m - 1].x}) {
            ASSERT_EQ(findCurveSegment(indexee, requete), findCurveSegmentByScan(courbe, requete));
            ++comparaisons;
        }
    }
    EXPECT_GT(comparaisons, 100000);
}

TEST(FindCurveSegment, Edges) {
    struct Cas {
        ListePoints courbe;
        int x;
        int attendu;
    };
    const Cas cas[] = {
        // Left of courbe[1]: first segment, even with courbe[0] further right.
        {{Point(50, 0), Point(10, 0), Point(20, 0), Point(30, 0)}, 5, 0},
        {{Point(50, 0), Point(10, 0), Point(20, 0), Point(30, 0)}, 10, 1},
        // At or right of every courbe[1..m-2]: the last segment.
        {{Point(0, 0), Point(10, 0), Point(20, 0), Point(30, 0)}, 20, 2},
        {{Point(0, 0), Point(10, 0), Point(20, 0), Point(5, 0)}, 1000, 2},
        // Strictly greater: x equal to courbe[k].x goes on to a later segment.
        {{Point(0, 0), Point(10, 0), Point(20, 0), Point(30, 0)}, 9, 0},
        // Two points: the only segment.
        {{Point(0, 0), Point(10, 0)}, -100, 0},
        {{Point(0, 0), Point(10, 0)}, 100, 0},
        // x going back: the first k past x wins, not the nearest.
        {{Point(0, 0), Point(30, 0), Point(5, 0), Point(40, 0), Point(50, 0)}, 20, 0},
    };
    for (const Cas& c : cas) EXPECT_EQ(findCurveSegment(CourbeIndexee(c.courbe), c.x), c.attendu) << c.x;
    EXPECT_EQ(findCurveSegment(CourbeIndexee({Point(3, 3)}), 3), -1);
    EXPECT_FALSE(CourbeIndexee({Point(3, 3)}).utilisable());
    EXPECT_FALSE(CourbeIndexee({}).utilisable());
}

TEST(VerticalOffset, TruncatedHeightMinusY) {
    // Segment (0,0)-(10,5): y = x / 2.
    const CourbeIndexee droite({Point(0, 0), Point(10, 5), Point(20, 10)});
    EXPECT_EQ(getVerticalOffsetToCurve(Point(5, 0), droite), 2);    // 2.5 truncated
    EXPECT_EQ(getVerticalOffsetToCurve(Point(5, 2), droite), 0);    // on the truncated height
    EXPECT_EQ(getVerticalOffsetToCurve(Point(5, 7), droite), -5);   // lower in the picture
    EXPECT_EQ(getVerticalOffsetToCurve(Point(-6, 0), droite), -3);  // extrapolated: -3.0
    EXPECT_EQ(getVerticalOffsetToCurve(Point(-5, 0), droite), -2);  // -2.5 truncated toward zero
    // A vertical serving segment has no slope: its line answers 0 everywhere.
    const CourbeIndexee verticale({Point(4, 0), Point(4, 50), Point(20, 50)});
    EXPECT_EQ(getVerticalOffsetToCurve(Point(2, 30), verticale), -30);
}

TEST(DistanceToCurve, TruncatedPerpendicularDistance) {
    const CourbeIndexee c({Point(0, 0), Point(10, 0), Point(20, 10), Point(30, 10)});
    EXPECT_EQ(getDistanceToCurve(Point(5, 3), c), 3);    // horizontal first segment
    EXPECT_EQ(getDistanceToCurve(Point(15, 0), c), 3);   // line y = x - 10: 5 / sqrt(2) = 3.54
    EXPECT_EQ(getDistanceToCurve(Point(25, 13), c), 3);  // last segment, y = 10
    const CourbeIndexee verticale({Point(4, 0), Point(4, 50)});
    EXPECT_EQ(getDistanceToCurve(Point(9, 30), verticale), 5);
}

TEST(MarginSides, BelowMeansStrictlyLower) {
    const ListePoints lisse = {Point(0, 10), Point(100, 10)};
    const ListePoints marge = {Point(1, 9), Point(2, 10), Point(3, 11), Point(4, 30), Point(5, 0)};
    const std::vector<bool> attendu = {false, false, true, true, false};
    EXPECT_EQ(computeMarginSides(marge, CourbeIndexee(lisse)), attendu);
}

namespace {

/// Points far from one another, so no run goes past the vertex.
ListePoints isolatedPoints(int n) {
    ListePoints p;
    for (int i = 0; i < n; ++i) p.emplace_back(1000 * i, 0);
    return p;
}

}  // namespace

TEST(MarginAngles, LengthAndFillers) {
    SortieMemoire sortie;
    for (int n : {0, 1, 59, 60}) {
        const std::vector<double> a = computeMarginAngles(isolatedPoints(n), sortie);
        ASSERT_EQ(a.size(), 60u) << n;
        for (double v : a) EXPECT_EQ(v, 6.28318530718);
    }
    EXPECT_TRUE(sortie.lignes.empty());
    const std::vector<double> a61 = computeMarginAngles(isolatedPoints(61), sortie);
    const std::string diagnostic = sortie.console();
    ASSERT_EQ(a61.size(), 61u);
    for (int i = 0; i < 61; ++i) EXPECT_EQ(a61[i], i == 30 ? 3.14159265359 : 6.28318530718) << i;
    // Both means on the vertex: angle3Points reports it, the angle becomes pi.
    EXPECT_EQ(diagnostic.rfind("erreur angle 3 points ! center : [30000, 0]", 0), 0u) << diagnostic;

    const std::vector<double> a100 = computeMarginAngles(isolatedPoints(100), sortie);
    ASSERT_EQ(a100.size(), 100u);
    EXPECT_EQ(a100[29], 6.28318530718);
    EXPECT_EQ(a100[30], 3.14159265359);
    EXPECT_EQ(a100[69], 3.14159265359);
    EXPECT_EQ(a100[70], 6.28318530718);
}

TEST(MarginAngles, RunsAreInclusiveAndStopAtTheFirstFarPoint) {
    struct Cas {
        const char* nom;
        Point avant1, avant2, avant3, apres1;
        double attendu;
    };
    SortieMemoire sortie;
    const Point v(100, 100);
    const double droit = angle3Points(v, Point(85, 100), Point(100, 115), sortie);
    const Cas cas[] = {
        // 30 px away on both sides: both in their run.
        {"exactly 30 px", Point(70, 100), Point(500, 500), Point(500, 500), Point(100, 130), droit},
        // 31 px away: not in the run, both means are the vertex.
        {"31 px", Point(69, 100), Point(500, 500), Point(500, 500), Point(100, 131), PI},
        // The run stops at the far point even though the next one is near again.
        {"back within reach", Point(70, 100), Point(100, 140), Point(100, 90), Point(100, 130), droit},
        // Without the far point in between, that near point counts.
        {"no gap", Point(70, 100), Point(100, 90), Point(500, 500), Point(100, 130),
         angle3Points(v, Point(90, 96), Point(100, 115), sortie)},
    };
    for (const Cas& c : cas) {
        ListePoints p = isolatedPoints(61);
        p[30] = v;
        p[29] = c.avant1;
        p[28] = c.avant2;
        p[27] = c.avant3;
        p[31] = c.apres1;
        const std::vector<double> a = computeMarginAngles(p, sortie);
        EXPECT_EQ(a[30], c.attendu) << c.nom;
    }
}

TEST(MarginAngles, RunsReachBothEndsOfTheMargin) {
    // 61 points on an L whose corner is index 30: index 0 and index 60 lie
    // exactly 30 px from it, so the two means take in both ends.
    ListePoints p;
    for (int i = 0; i <= 30; ++i) p.emplace_back(i, 0);        // (0,0) .. (30,0)
    for (int i = 1; i <= 30; ++i) p.emplace_back(30, i);       // (30,1) .. (30,30)
    SortieMemoire sortie;
    const std::vector<double> a = computeMarginAngles(p, sortie);
    ASSERT_EQ(a.size(), 61u);
    // avant = mean of (0..30, 0) = (15, 0); apres = mean of (30, 0..30) = (30, 15).
    EXPECT_EQ(a[30], angle3Points(Point(30, 0), Point(15, 0), Point(30, 15), sortie));
    EXPECT_NEAR(a[30], PI / 2, 1e-12);
}
