#include "extremes.h"

#include <gtest/gtest.h>

using namespace revadivo;
using cv::Point;

namespace {

/// n sides, all false, switching side at each index of `debuts` (the first
/// point of the new side).
std::vector<bool> sides(int n, const ListeIndices& debuts) {
    std::vector<bool> cotes(static_cast<size_t>(n), false);
    bool cote = false;
    size_t prochain = 0;
    for (int i = 0; i < n; ++i) {
        if (prochain < debuts.size() && debuts[prochain] == i) {
            cote = !cote;
            ++prochain;
        }
        cotes[static_cast<size_t>(i)] = cote;
    }
    return cotes;
}

}  // namespace

TEST(FindCrossings, ScanBounds) {
    struct Cas {
        int n;
        ListeIndices changements;
        ListeIndices attendu;
    };
    const Cas cas[] = {
        {0, {}, {}},
        {62, {31, 32, 33, 40}, {}},       // 62 points or fewer: nothing examined
        {63, {31, 32, 33}, {32}},         // only i = 32 examined
        {63, {31}, {}},                   // the change between 30 and 31 is never seen
        {100, {31, 32, 69, 70}, {32, 69}},  // last i examined is n - 31 = 69
        {100, {40, 50, 51, 60}, {40, 50, 51, 60}},
    };
    for (const Cas& c : cas) EXPECT_EQ(findCrossings(sides(c.n, c.changements)), c.attendu) << c.n;
}

TEST(PremierEnDessous, SideAtTheMiddleOfTheFirstExcursion) {
    const std::vector<bool> cotes = sides(100, {40, 45, 60});
    EXPECT_TRUE(premierEnDessous({40, 45, 60}, cotes));  // middle 42
    EXPECT_FALSE(premierEnDessous({45, 60}, cotes));     // middle 52
}

TEST(FindExtremes, SharpestPointOfEachClosedExcursion) {
    // Excursions [40, 50], [50, 60], [60, 70], [70, 80]; each shares its last
    // point with the next one.
    const ListeIndices croisements = {40, 50, 60, 70, 80};
    std::vector<double> angles(100, 3.0);
    angles[44] = 1.0;
    angles[47] = 1.0;
    angles[70] = 0.2;

    // A tie keeps the earlier point; a flat excursion gives its first point;
    // a shared end can be chosen by both excursions.
    const Candidats dessusDabord = findExtremes(croisements, false, angles);
    EXPECT_EQ(dessusDabord.sinus, (ListeIndices{44, 70}));
    EXPECT_EQ(dessusDabord.dents, (ListeIndices{50, 70}));

    angles[50] = 0.5;  // now the sharpest of both [40, 50] and [50, 60]
    const Candidats dessousDabord = findExtremes(croisements, true, angles);
    EXPECT_EQ(dessousDabord.dents, (ListeIndices{50, 70}));
    EXPECT_EQ(dessousDabord.sinus, (ListeIndices{50, 70}));
}

TEST(FindExtremes, FewerThanTwoCrossingsGiveNothing) {
    const std::vector<double> angles(100, 1.0);
    for (const ListeIndices& c : {ListeIndices{}, ListeIndices{40}}) {
        const Candidats r = findExtremes(c, true, angles);
        EXPECT_TRUE(r.dents.empty());
        EXPECT_TRUE(r.sinus.empty());
    }
    const Candidats un = findExtremes({40, 41}, false, angles);
    EXPECT_TRUE(un.dents.empty());
    EXPECT_EQ(un.sinus, ListeIndices{40});
}

TEST(CancelClosePairs, DistanceWindowAndOrder) {
    struct Cas {
        const char* nom;
        ListePoints points;  // teeth first, then sinuses, as indices 0..
        int nombreDents;
        ListeIndices dentsRestantes;
        ListeIndices sinusRestants;
    };
    const Point o(100, 100);
    const Cas cas[] = {
        {"exactly 8 px apart: both stay", {o, Point(108, 100)}, 1, {0}, {1}},
        {"8.06 px (7, 4): both stay", {o, Point(107, 104)}, 1, {0}, {1}},
        {"7.81 px (6, 5): both go", {o, Point(106, 105)}, 1, {}, {}},
        {"two close sinuses: the first in list order goes",
         {o, Point(104, 100), Point(101, 100)}, 1, {}, {2}},
        {"a cancelled sinus pairs no more", {o, Point(104, 100), Point(101, 100), Point(300, 0)}, 2, {1}, {3}},
        // Tooth at list position 0 sees sinus positions 0..2 only, however
        // close sinus 3 lies along the margin or in the picture.
        {"window by list position: position 3 is out",
         {o, Point(500, 0), Point(600, 0), Point(700, 0), Point(101, 100)}, 1, {0}, {1, 2, 3, 4}},
        {"window by list position: position 2 is in",
         {o, Point(500, 0), Point(600, 0), Point(101, 100), Point(700, 0)}, 1, {}, {1, 2, 4}},
        // Tooth at list position 3 sees sinus positions 1..3 (of 4), not 0.
        {"window reaches back two places",
         {Point(0, 0), Point(200, 0), Point(300, 0), o, Point(500, 0), Point(101, 100), Point(600, 0),
          Point(700, 0)},
         4, {0, 1, 2}, {4, 6, 7}},
        {"window does not reach back three places",
         {Point(0, 0), Point(200, 0), Point(300, 0), o, Point(101, 100), Point(500, 0), Point(600, 0),
          Point(700, 0)},
         4, {0, 1, 2, 3}, {4, 5, 6, 7}},
    };
    for (const Cas& c : cas) {
        ListeIndices dents, sinus;
        for (int i = 0; i < static_cast<int>(c.points.size()); ++i) (i < c.nombreDents ? dents : sinus).push_back(i);
        cancelClosePairs(dents, sinus, c.points);
        EXPECT_EQ(dents, c.dentsRestantes) << c.nom;
        EXPECT_EQ(sinus, c.sinusRestants) << c.nom;
    }
}
