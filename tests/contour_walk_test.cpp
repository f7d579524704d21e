/*
 * Checks the walk along a leaf margin from its smallest piece up to the whole stage. Segments are
 * turned into ordered pixels, chained into a walk, freed of repeated neighbours, smoothed by a
 * moving mean and walked again. The segment and line functions are held against slower references,
 * the literal namespace and OpenCV's own drawing, on listed cases and on seeded random ones. The
 * stage itself runs in memory: the fixture fills the analysis state, calls walkContour, then reads
 * the console text and pictures back from the output object.
 */
#include "contour_walk.h"
#include "segment_pixels.h"
#include "test_support.h"
#include "walk_literal.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <random>

using namespace revadivo;
using cv::Point;
using testsupport::DossierTemporaire;

namespace {

// Orders by x, then y, so two points tie only when equal. Lists holding the same pixels therefore
// sort to the same sequence, and repeated pixels end up side by side.
bool plusPetit(const Point& a, const Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

ListePoints sorted(ListePoints v) {
    std::sort(v.begin(), v.end(), plusPetit);
    return v;
}

/// Random segments with both ends inside a picture, cycling through the
/// shapes whose pixel order differs: horizontal, vertical, steep, shallow,
/// diagonal, one pixel, ends on the border rows and columns, anything.
class SegmentsAleatoires {
public:
    // A fixed seed repeats the same segments from run to run. Another compiler or standard library
    // may draw others, since the distribution's algorithm and the order in which arguments are
    // evaluated are left open.
    SegmentsAleatoires(cv::Size taille, uint32_t graine) : taille_(taille), gen_(graine) {}

    Segment next() {
        // Advanced once per call, not per try, so a rejected segment is drawn again in the same
        // shape and the eight shapes keep equal shares.
        const int forme = compteur_++ % 8;
        // Some shapes cannot exist in a picture one pixel wide or high: after
        // a few tries any segment will do.
        for (int essai = 0;; ++essai) {
            // Both ends are drawn afresh on each try; a continue inside the switch goes on to the
            // next try of this loop.
            Point a = pointInside(), b = pointInside();
            if (essai > 50) return Segment(a, b);
            switch (forme) {
                case 0: b.y = a.y; break;                             // horizontal
                case 1: b.x = a.x; break;                             // vertical
                // Equal width and height are refused here and in the next case, which leaves exact
                // diagonals to case 4. A vertical segment can still pass as steep, while the next
                // case refuses horizontal ones.
                case 2: if (std::abs(b.y - a.y) <= std::abs(b.x - a.x)) continue; break;  // steep
                case 3: if (std::abs(b.x - a.x) <= std::abs(b.y - a.y) || b.y == a.y) continue; break;  // shallow
                case 4: {                                             // diagonal
                    const int d = uniform(0, std::max(taille_.width, taille_.height));
                    // The two signs are drawn separately, which gives all four diagonal
                    // directions. The far end may leave the picture, hence the check and the new
                    // try.
                    b = Point(a.x + (uniform(0, 1) ? d : -d), a.y + (uniform(0, 1) ? d : -d));
                    if (!inside(b)) continue;
                    break;
                }
                case 5: b = a; break;                                 // one pixel
                case 6: a = onBorder(); b = uniform(0, 1) ? onBorder() : b; break;
                // Half of these end within 3 pixels of a in each direction; the others keep the
                // free b drawn above.
                default: if (uniform(0, 1)) b = Point(a.x + uniform(-3, 3), a.y + uniform(-3, 3));  // short, as in a walk
                         if (!inside(b)) continue;
                         break;
            }
            return Segment(a, b);
        }
    }

private:
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    Point pointInside() { return Point(uniform(0, taille_.width - 1), uniform(0, taille_.height - 1)); }
    bool inside(Point p) const { return p.x >= 0 && p.y >= 0 && p.x < taille_.width && p.y < taille_.height; }
    // Moves one coordinate of an inside point onto an edge, so corners can come up too.
    Point onBorder() {
        Point p = pointInside();
        switch (uniform(0, 3)) {
            case 0: p.x = 0; break;
            case 1: p.x = taille_.width - 1; break;
            case 2: p.y = 0; break;
            default: p.y = taille_.height - 1; break;
        }
        return p;
    }

    cv::Size taille_;
    std::mt19937 gen_;
    int compteur_ = 0;
};

}  // namespace

TEST(GetPointsOfSegment, ListedOrders) {
    const cv::Size taille(20, 20);
    struct Cas {
        Point a, b;
        ListePoints attendu;
    };
    const Cas cas[] = {
        {{5, 3}, {2, 3}, {{5, 3}, {4, 3}, {3, 3}, {2, 3}}},
        {{4, 9}, {4, 6}, {{4, 9}, {4, 8}, {4, 7}, {4, 6}}},
        {{1, 1}, {1, 1}, {{1, 1}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        // Steep and drawn right to left: each column is run from p1's row
        // towards p2's, and the columns from p1's towards p2's.
        {{3, 0}, {2, 5}, {{3, 0}, {3, 1}, {3, 2}, {2, 3}, {2, 4}, {2, 5}}},
        {{2, 5}, {3, 0}, {{2, 5}, {2, 4}, {2, 3}, {3, 2}, {3, 1}, {3, 0}}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << c.a << " -> " << c.b);
        EXPECT_EQ(getPointsOfSegment(Segment(c.a, c.b), taille), c.attendu);
        // The slow reference must give the hand-written order as well, because the random test
        // below trusts it as the expected answer.
        EXPECT_EQ(literal::pointsOfSegment(Segment(c.a, c.b), taille), c.attendu);
    }
}

TEST(GetPointsOfSegment, EqualsTheFullMaskScanOnRandomSegments) {
    struct Image {
        cv::Size taille;
        int segments;
    };
    // One ordinary picture for most cases, and degenerate shapes (one row,
    // one column, tiny) where the border cases meet.
    const Image images[] = {{{97, 71}, 12000}, {{300, 7}, 600}, {{7, 300}, 600},
                            {{1, 40}, 200},    {{40, 1}, 200},  {{2, 2}, 100}};
    int compares = 0;
    for (const Image& im : images) {
        // The area shifts the seed, so pictures of different area start from different generator
        // states.
        SegmentsAleatoires aleatoires(im.taille, 20260101u + static_cast<uint32_t>(im.taille.area()));
        for (int i = 0; i < im.segments; ++i) {
            const Segment s = aleatoires.next();
            const ListePoints rapide = getPointsOfSegment(s, im.taille);
            const ListePoints lent = literal::pointsOfSegment(s, im.taille);
            ASSERT_EQ(rapide, lent) << im.taille << " segment " << s.p1 << " -> " << s.p2;
            // The walk depends on direction: a segment must begin at p1 and finish at p2, which a
            // comparison of pixel sets would not show.
            ASSERT_EQ(rapide.front(), s.p1);
            ASSERT_EQ(rapide.back(), s.p2);
            ++compares;
        }
    }
    // The table above adds up to 13700 segments. This floor fails if the counts are cut too far.
    EXPECT_GE(compares, 10000);
}

TEST(PixelsOfLine, SameSetAsTheDrawingCallEvenWithEndsFarOutside) {
    std::mt19937 gen(77);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const cv::Size tailles[] = {{97, 71}, {13, 200}, {1, 1}};
    int traversants = 0;
    for (const cv::Size taille : tailles) {
        for (int i = 0; i < 1500; ++i) {
            Point a, b;
            switch (i % 4) {
                case 0:  // near the picture, ends often just outside
                    a = Point(uniform(-20, taille.width + 20), uniform(-20, taille.height + 20));
                    b = Point(uniform(-20, taille.width + 20), uniform(-20, taille.height + 20));
                    break;
                // q lies exactly on the line, with a up to 100000 pixels away in each coordinate,
                // so clipping a very long line is tested where it should still meet the picture.
                case 1: {  // far ends on a line through a pixel of the picture
                    const Point q(uniform(0, taille.width - 1), uniform(0, taille.height - 1));
                    const Point dir(uniform(-1000, 1000), uniform(-1000, 1000));
                    a = q - dir * 100;
                    b = q + dir * uniform(1, 100);
                    break;
                }
                case 2:  // one end inside, one far away
                    a = Point(uniform(0, taille.width - 1), uniform(0, taille.height - 1));
                    b = Point(uniform(-100000, 100000), uniform(-100000, 100000));
                    break;
                default:  // both anywhere within +-100000
                    a = Point(uniform(-100000, 100000), uniform(-100000, 100000));
                    b = Point(uniform(-100000, 100000), uniform(-100000, 100000));
                    break;
            }
            cv::Mat dessin = cv::Mat::zeros(taille, CV_8UC1);
            cv::line(dessin, a, b, cv::Scalar(255), 1, cv::LINE_8, 0);
            ListePoints poses;
            cv::findNonZero(dessin, poses);
            // findNonZero lists pixels row by row and pixelsOfLine is held only to the set, so
            // both sides are sorted before comparing.
            const ListePoints trouves = sorted(pixelsOfLine(a, b, taille));
            ASSERT_EQ(trouves, sorted(poses)) << taille << " " << a << " -> " << b;
            ASSERT_TRUE(std::adjacent_find(trouves.begin(), trouves.end()) == trouves.end());
            if (!poses.empty()) ++traversants;
        }
    }
    // Each kind gets 375 lines per picture, 1125 in all. Those aimed through a pixel and those
    // with one end inside make 2250, enough alone to pass 2000; without such a floor, empty
    // results on both sides could satisfy the test.
    EXPECT_GT(traversants, 2000);  // most cases actually cross the picture
}

TEST(GetAllPointsOfContour, WalksEachPieceWithoutClosing) {
    const cv::Size taille(10, 10);
    const auto marche = getAllPointsOfContour({{0, 0}, {2, 0}, {2, 2}}, taille);
    ASSERT_TRUE(marche.has_value());
    // The joint (2, 0) comes twice because each piece includes both its ends;
    // removeConsecutiveDuplicates then drops one. No pixels lead from (2, 2) back to (0, 0).
    const ListePoints attendu{{0, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 1}, {2, 2}};
    EXPECT_EQ(*marche, attendu);
    EXPECT_EQ(removeConsecutiveDuplicates(*marche), (ListePoints{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}));

    // One point makes no piece, so the walk exists but is empty; an outline without points gives
    // no value at all. The stage has a separate message for each.
    const auto unPoint = getAllPointsOfContour({{4, 4}}, taille);
    ASSERT_TRUE(unPoint.has_value());
    EXPECT_TRUE(unPoint->empty());
    EXPECT_FALSE(getAllPointsOfContour({}, taille).has_value());
}

TEST(RemoveConsecutiveDuplicates, KeepsLaterReturnsToAPoint) {
    struct Cas {
        ListePoints entree, attendu;
    };
    const Cas cas[] = {
        {{}, {}},
        {{{3, 3}}, {{3, 3}}},
        {{{3, 3}, {3, 3}, {3, 3}}, {{3, 3}}},
        {{{1, 1}, {1, 1}, {2, 1}, {1, 1}, {1, 1}, {1, 2}}, {{1, 1}, {2, 1}, {1, 1}, {1, 2}}},
        {{{1, 1}, {2, 1}, {2, 2}}, {{1, 1}, {2, 1}, {2, 2}}},
    };
    for (const Cas& c : cas) EXPECT_EQ(removeConsecutiveDuplicates(c.entree), c.attendu);
}

// Each point becomes the mean of itself and up to n neighbours on either side, divided by the
// number of points really in the window. Coordinates are truncated, not rounded: in the
// window-of-2 case the fifth point averages x = 2, 3, 4, 5, 60, so 74 / 5 = 14.8 gives 14. With n
// = 0 nothing changes.
TEST(SmoothContour, WindowCutAtTheEndsAndTruncatedMeans) {
    struct Cas {
        ListePoints entree;
        int n;
        ListePoints attendu;
    };
    const Cas cas[] = {
        {{{0, 0}, {10, 0}, {20, 0}}, 1, {{5, 0}, {10, 0}, {15, 0}}},
        {{{0, 0}, {10, 0}, {20, 0}}, 35, {{10, 0}, {10, 0}, {10, 0}}},
        // Window of 2 each side: 3, 4, 5, 5, 5, 4, 3 points.
        {{{0, 0}, {1, 7}, {2, 0}, {3, 7}, {4, 0}, {5, 7}, {60, 0}},
         2,
         {{1, 2}, {1, 3}, {2, 2}, {3, 4}, {14, 2}, {18, 3}, {23, 2}}},
        {{{0, 0}, {1, 1}}, 1, {{0, 0}, {0, 0}}},  // 1/2 truncates to 0
        {{{9, 4}}, 35, {{9, 4}}},
        {{}, 35, {}},
        {{{4, 6}, {8, 2}}, 0, {{4, 6}, {8, 2}}},
    };
    for (const Cas& c : cas) EXPECT_EQ(smoothContour(c.entree, c.n), c.attendu);
}

// ---- The stage, in-process ----

class WalkStage : public testing::Test {
protected:
    WalkStage() {
        etat_.imageFeuille = cv::Mat::zeros(120, 160, CV_8UC1);
        etat_.dessin = cv::Mat(120, 160, CV_8UC3, cv::Scalar(40, 40, 40));
    }

    // Empties the output first, so that several runs within one test do not add up their console
    // text or written files. The analysis state is not reset.
    BilanEtape run(std::string& console) {
        sortie_.clear();
        const BilanEtape s = walkContour(etat_);
        console = sortie_.console();
        return s;
    }

    bool wrote(const std::string& nom) const { return sortie_.writes(nom) > 0; }

    // Must stay declared before etat_, which is built from it: members are constructed in the
    // order of declaration.
    SortieMemoire sortie_;
    EtatAnalyse etat_{sortie_};
};

TEST_F(WalkStage, MarginsWithNothingToWalkStopWithTheirMessage) {
    struct Cas {
        const char* nom;
        ListePoints contour;
        const char* console;
    };
    const Cas cas[] = {
        {"empty outline", {}, "ff\nErreur à getAllPointsOfContour : contour.size()=0\n"},
        {"one point", {{50, 50}}, "ff\nErreur : la marge se réduit à un seul point, rien à parcourir.\n"},
        // Two points on the same pixel: the walk is that pixel twice, nothing
        // to smooth or walk again.
        {"two points on one pixel", {{50, 50}, {50, 50}},
         "ff\nErreur : la marge se réduit à un seul point, rien à parcourir.\n"},
    };
    for (const Cas& c : cas) {
        etat_.contourSansBord = c.contour;
        // A deep copy is needed, since a plain cv::Mat assignment shares its pixels and the later
        // comparison would then be between the picture and itself.
        const cv::Mat avant = etat_.dessin.clone();
        std::string console;
        const BilanEtape s = run(console);
        EXPECT_EQ(console, c.console) << c.nom;
        EXPECT_TRUE(s.arret) << c.nom;
        EXPECT_EQ(s.statut, 1) << c.nom;
        EXPECT_FALSE(wrote("drawing3.jpg")) << c.nom;
        EXPECT_TRUE(testsupport::samePixels(avant, etat_.dessin)) << c.nom;  // nothing drawn
    }
}

TEST_F(WalkStage, WalksSmoothsAndDraws) {
    // The ends lie far apart on purpose. A closing line would pass x = 40 at about row 91 (100 -
    // 59 * 20 / 130 = 90.9), away from the pieces really walked, so the background check below can
    // tell an open outline from a closed one.
    etat_.contourSansBord = {{20, 100}, {60, 30}, {61, 30}, {100, 90}, {140, 40}, {150, 41}};
    std::string console;
    const BilanEtape s = run(console);
    EXPECT_EQ(console, "ff\n");
    EXPECT_FALSE(s.arret);

    const cv::Size taille = etat_.imageFeuille.size();
    // The expected walk comes from the slow reference. Duplicate removal and smoothing are shared
    // with the stage, and have their own listed cases above.
    const ListePoints attendu = removeConsecutiveDuplicates(literal::allPointsOfContour(etat_.contourSansBord, taille));
    EXPECT_EQ(etat_.pointsMarge, attendu);
    EXPECT_EQ(etat_.pointsMarge.front(), Point(20, 100));
    EXPECT_EQ(etat_.pointsMarge.back(), Point(150, 41));
    // Smoothed points can coincide or leave gaps, so they are walked again as an outline and freed
    // of repeats. 35 is the half-width the stage has to use.
    EXPECT_EQ(etat_.pointsMargeLisses,
              removeConsecutiveDuplicates(literal::allPointsOfContour(smoothContour(attendu, 35), taille)));
    for (const ListePoints* liste : {&etat_.pointsMarge, &etat_.pointsMargeLisses})
        for (size_t k = 1; k < liste->size(); ++k) {
            // Both lists must move by exactly one pixel at a time, diagonals allowed: no repeat
            // and no jump.
            const Point d = (*liste)[k] - (*liste)[k - 1];
            ASSERT_TRUE(d != Point(0, 0) && std::abs(d.x) <= 1 && std::abs(d.y) <= 1) << k;
        }

    // Red outline under the magenta smoothed margin; the outline is not closed.
    const cv::Vec3b rouge(0, 0, 255), magenta(255, 0, 255), fond(40, 40, 40);
    // at takes row then column, so the point (20, 100) is read as (100, 20). It stays red because
    // the smoothed margin starts further in: its first window holds 36 pixels, rows 100 to 65,
    // whose mean row 82.5 becomes 82.
    EXPECT_EQ(etat_.dessin.at<cv::Vec3b>(100, 20), rouge);
    EXPECT_EQ(etat_.dessin.at<cv::Vec3b>(41, 150), rouge);
    const Point milieu = etat_.pointsMargeLisses[etat_.pointsMargeLisses.size() / 2];
    EXPECT_EQ(etat_.dessin.at<cv::Vec3b>(milieu), magenta);
    // Around the pixel where the closing piece, (150, 41) back to (20, 100),
    // would cross x = 40, nothing is drawn.
    for (int y = 89; y <= 93; ++y)
        for (int x = 38; x <= 42; ++x) EXPECT_EQ(etat_.dessin.at<cv::Vec3b>(y, x), fond) << x << "," << y;
    // Fatal, as the next line reads the picture stored under that name.
    ASSERT_TRUE(wrote("drawing3.jpg"));
    EXPECT_TRUE(testsupport::samePixels(sortie_.images["drawing3.jpg"], etat_.dessin));
}

TEST(DrawSegmentMask, DrawsOnlyTheSegmentInWhite) {
    const cv::Mat m = drawSegmentMask(Segment(Point(1, 1), Point(6, 3)), cv::Size(8, 5));
    EXPECT_EQ(m.type(), CV_8UC1);
    EXPECT_EQ(m.size(), cv::Size(8, 5));
    EXPECT_EQ(m.at<uchar>(1, 1), 255);
    EXPECT_EQ(m.at<uchar>(3, 6), 255);
    // From x = 1 to x = 6 a shallow segment has one pixel per column, hence 6. The same count for
    // pixels equal to 255 shows that no intermediate grey was drawn.
    EXPECT_EQ(cv::countNonZero(m), 6);
    EXPECT_EQ(cv::countNonZero(m == 255), 6);
}
