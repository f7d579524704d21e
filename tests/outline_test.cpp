/*
 * Checks the stage that turns a leaf scan so the leaf fills the top, finds the leaf's outline and
 * trims it, first through its small helper functions and then as a whole. The stage tests build an
 * analysis state by hand or from a generated leaf, run extractOutline on it, and in two tests run
 * walkContour afterwards on the same state, since the walk works from what the outline left there.
 * Console lines and picture names land in one in-memory sink held by the fixture, so a test can
 * compare the exact messages and which drawings were written. Hand-made foregrounds are given in
 * the frame after the turn.
 */
#include "outline.h"

#include "contour_walk.h"
#include "geometry.h"
#include "leaf_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace revadivo;
using cv::Point;
using testsupport::samePixels;

namespace {

cv::Mat turned(const cv::Mat& m) {
    cv::Mat t;
    cv::rotate(m, t, cv::ROTATE_180);
    return t;
}

/// A generated 800 x 600 scan, split as the segmentation stage would start
/// (Otsu), the split standing in for the grabCut foreground.
EtatAnalyse generatedScan(bool feuilleEnBas, Sortie& sortie) {
    leafgen::ParametresFeuille p;
    p.largeur = 800;
    p.hauteur = 600;
    p.nombreDents = 8;
    p.hauteurDent = 60.0;
    p.inclinaison = 0.03;
    p.ondulation = 10.0;
    p.feuilleEnBas = feuilleEnBas;
    p.graine = 5;
    const leafgen::FeuilleGeneree feuille = leafgen::generateLeaf(p);
    EtatAnalyse etat(sortie);
    etat.image = feuille.image;
    cv::Mat gris;
    cv::cvtColor(etat.image, gris, cv::COLOR_BGR2GRAY);
    // With THRESH_OTSU the 0 passed as threshold is ignored: the level is computed from the grey
    // histogram.
    cv::threshold(gris, etat.imageNB, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // A deep copy: a plain cv::Mat assignment would share pixels, and drawing into one picture
    // would change the other.
    etat.imageFeuille = etat.imageNB.clone();
    return etat;
}

class OutlineStage : public testing::Test {
protected:
    /// Runs the stage; `console` gets the lines it emitted.
    BilanEtape run(EtatAnalyse& etat, std::string& console, BilanEtape (*etape)(EtatAnalyse&) = extractOutline) {
        // The sink keeps accumulating over the runs of a test, so the count taken before the stage
        // marks where this run's own lines begin.
        const size_t deja = sortie_.lignes.size();
        const BilanEtape s = etape(etat);
        console.clear();
        for (size_t i = deja; i < sortie_.lignes.size(); ++i) console += sortie_.lignes[i] + "\n";
        return s;
    }

    bool wrote(const std::string& nom) const { return sortie_.writes(nom) > 0; }

    SortieMemoire sortie_;
};

/// Black scan (no leaf at the top, so the stage turns it) with the given
/// filled rectangles as foreground; given in the frame after the turn.
EtatAnalyse rectanglesAfterTurn(Sortie& sortie, cv::Size taille, std::initializer_list<cv::Rect> rectangles,
                             uchar fondNB = 0) {
    EtatAnalyse etat(sortie);
    cv::Mat feuille = cv::Mat::zeros(taille, CV_8UC1);
    for (const cv::Rect& r : rectangles) cv::rectangle(feuille, r, cv::Scalar(255), cv::FILLED);
    // A half turn undoes itself, so turning the picture here makes the stage's turn restore the
    // rectangles as given. This holds while row 10 of the turned picture, which is row height - 11
    // of the given frame, is at most 70 percent white; otherwise the stage would leave the picture
    // upside down.
    etat.imageFeuille = turned(feuille);
    // A uniform picture looks the same after the turn, so neither this one nor the colour scan
    // needs turning beforehand.
    etat.imageNB = cv::Mat(taille, CV_8UC1, cv::Scalar(fondNB));
    etat.image = cv::Mat(taille, CV_8UC3, cv::Scalar(30, 30, 30));
    return etat;
}

}  // namespace

TEST(LeafFillsTop, StrictlyMoreThanSeventyPercentOfRowTen) {
    struct Cas {
        int lignes, blancsLigne10;
        bool autresLignesBlanches;
        std::optional<bool> attendu;
    };
    const Cas cas[] = {
        {20, 7, false, false},  // exactly 0.7: not more
        {20, 8, false, true},
        {20, 10, false, true},
        {20, 0, true, false},   // only row 10 counts
        {11, 8, false, true},   // the smallest picture with a row 10
        {10, 10, true, std::nullopt},
        {0, 0, false, std::nullopt},
    };
    for (const Cas& c : cas) {
        cv::Mat m(c.lignes, 10, CV_8UC1, cv::Scalar(c.autresLignesBlanches ? 255 : 0));
        // Row 10 exists only from 11 rows up; asking a shorter cv::Mat for it would throw before
        // the function under test is reached.
        if (c.lignes > 10) {
            m.row(10).setTo(0);
            m.row(10).colRange(0, c.blancsLigne10).setTo(255);
        }
        EXPECT_EQ(leafFillsTop(m), c.attendu) << c.lignes << " rows, " << c.blancsLigne10 << " white";
    }
    // Only 255 counts as leaf.
    cv::Mat presque(20, 10, CV_8UC1, cv::Scalar(254));
    EXPECT_EQ(leafFillsTop(presque), false);
}

TEST(GetContourCenter, TruncatedMean) {
    // The means are 2/3 and 1/3, both cut to 0; in the four-point case below, 15 / 4 = 3.75 gives
    // 3, where rounding would give 4. That case also shows that repeated points each count.
    EXPECT_EQ(getContourCenter({{0, 0}, {1, 0}, {1, 1}}), Point(0, 0));
    EXPECT_EQ(getContourCenter({{-1, 0}, {-2, -1}}), Point(-1, 0));  // toward zero, not down
    EXPECT_EQ(getContourCenter({{7, 9}}), Point(7, 9));
    EXPECT_EQ(getContourCenter({{0, 0}, {5, 5}, {5, 5}, {5, 5}}), Point(3, 3));
    EXPECT_FALSE(getContourCenter({}).has_value());
    EXPECT_FALSE(isContourSurrounded({}, cv::Mat::zeros(10, 10, CV_8UC1)).has_value());
}

TEST(IsContourSurrounded, MoreThan300BrightSamplesAndNeverRowOrColumnZero) {
    // A diamond of radius 100 round its centre: the samples lie on a circle
    // of radius 103 round it.
    auto samples = [](Point c) {
        // Neighbouring samples are about 1.8 pixels apart on this circle, so they differ by more
        // than 1 in x or y and no two truncate to the same pixel. Darkening n samples therefore
        // removes exactly n bright ones.
        std::vector<Point> s;
        for (int d = 0; d < 360; ++d) {
            const double a = degToRad(d);
            s.emplace_back(truncateTowardZero(std::cos(a) * 103.0 + c.x),
                           truncateTowardZero(std::sin(a) * 103.0 + c.y));
        }
        return s;
    };
    struct Cas {
        Point centre;
        int noircis;  ///< samples 0.. made dark
        bool attendu;
    };
    // With the centre at x = 103, samples 173 to 187 truncate to column 0. They are bright but not
    // counted, so 360 - 59 - 15 = 286 remain, below the limit, while the same 59 dark samples
    // round (200, 200) leave 301. The centre at y = 103 loses samples 263 to 277 to row 0 in the
    // same way.
    const Cas cas[] = {
        {{200, 200}, 0, true},
        {{200, 200}, 59, true},    // 301 bright samples
        {{200, 200}, 60, false},   // 300
        {{103, 200}, 59, false},   // some samples fall on column 0, which never counts
        {{200, 103}, 59, false},   // likewise row 0
        {{200, 200}, 360, false},
    };
    for (const Cas& c : cas) {
        cv::Mat image(400, 400, CV_8UC1, cv::Scalar(255));
        const std::vector<Point> s = samples(c.centre);
        for (int d = 0; d < c.noircis; ++d) image.at<uchar>(s[d]) = 0;
        // The four corners average to the centre exactly, so truncating the mean does not shift
        // the circle away from the darkened pixels.
        const ListePoints losange{{c.centre.x + 100, c.centre.y}, {c.centre.x, c.centre.y + 100},
                                  {c.centre.x - 100, c.centre.y}, {c.centre.x, c.centre.y - 100}};
        EXPECT_EQ(isContourSurrounded(losange, image), c.attendu) << c.centre << " " << c.noircis;
    }
    // A circle that leaves the picture over most of its length is not surrounded.
    const cv::Mat blanc(150, 150, CV_8UC1, cv::Scalar(255));
    // The corners average to (75, 35) and lie about 70 pixels from it, so a circle round them runs
    // above row 0. Samples there have no pixel to read and must not count as bright.
    EXPECT_EQ(isContourSurrounded({{10, 10}, {140, 10}, {140, 60}, {10, 60}}, blanc), false);
}

TEST(TrimEdgePoints, DropsTheFirstPointAndEveryPointWithinTenPixels) {
    const cv::Size taille(100, 80);
    // For a width of 100 and a height of 80 a point stays when 10 < x < 90 and 10 < y < 70. The
    // last point equals the first and still stays: the first is dropped for its position in the
    // list, not its value.
    const ListePoints contour{{50, 40},  // first: always dropped
                              {10, 40}, {11, 40}, {90, 40}, {89, 40},
                              {50, 10}, {50, 11}, {50, 70}, {50, 69}, {50, 40}};
    const ListePoints attendu{{11, 40}, {89, 40}, {50, 11}, {50, 69}, {50, 40}};
    EXPECT_EQ(trimEdgePoints(contour, taille), attendu);
    EXPECT_TRUE(trimEdgePoints({}, taille).empty());
}

TEST_F(OutlineStage, LeafAtTopAndTheSameLeafTurnedGiveTheSameMargin) {
    EtatAnalyse haut = generatedScan(false, sortie_);
    const cv::Mat imageOriginale = haut.image.clone();
    EtatAnalyse bas = generatedScan(true, sortie_);
    ASSERT_FALSE(haut.image.empty());
    ASSERT_TRUE(samePixels(bas.image, turned(haut.image)));

    std::string sortieHaut, sortieBas;
    ASSERT_FALSE(run(haut, sortieHaut).arret);
    ASSERT_FALSE(run(bas, sortieBas).arret);
    EXPECT_EQ(sortieHaut, "dd\nee\n");
    EXPECT_EQ(sortieBas, "dd\nee\n");
    EXPECT_TRUE(samePixels(haut.image, imageOriginale));  // already the right way up

    // Pointers, because the walk must change the two states themselves, which are compared
    // afterwards.
    for (EtatAnalyse* e : {&haut, &bas}) {
        std::string console;
        ASSERT_FALSE(run(*e, console, walkContour).arret);
    }
    EXPECT_TRUE(samePixels(bas.image, haut.image));
    EXPECT_TRUE(samePixels(bas.imageNB, haut.imageNB));
    EXPECT_TRUE(samePixels(bas.imageFeuille, haut.imageFeuille));
    EXPECT_TRUE(samePixels(bas.dessin, haut.dessin));
    EXPECT_EQ(bas.contourSansBord, haut.contourSansBord);
    EXPECT_EQ(bas.pointsMarge, haut.pointsMarge);
    EXPECT_EQ(bas.pointsMargeLisses, haut.pointsMargeLisses);

    // The margin crosses the picture from one side to the other along the
    // leaf's boundary pixels, never within 10 pixels of an edge.
    ASSERT_FALSE(haut.pointsMarge.empty());
    const cv::Mat& f = haut.imageFeuille;
    // Trimming leaves x = 11 as the leftmost possible column and cols - 11 as the rightmost, so
    // the bounds allow one column of slack here and two on the right.
    EXPECT_LE(haut.pointsMarge.front().x, 12);
    EXPECT_GE(haut.pointsMarge.back().x, f.cols - 13);
    for (const Point& p : haut.pointsMarge) {
        // This assertion must come first: it ends the test on a point near the edge, before the
        // neighbour reads below could leave the picture.
        ASSERT_TRUE(p.x > 10 && p.x < f.cols - 10 && p.y > 10 && p.y < f.rows - 10) << p;
        ASSERT_EQ(f.at<uchar>(p), 255) << p;
        const bool bord = f.at<uchar>(p.y + 1, p.x) == 0 || f.at<uchar>(p.y - 1, p.x) == 0 ||
                          f.at<uchar>(p.y, p.x + 1) == 0 || f.at<uchar>(p.y, p.x - 1) == 0;
        ASSERT_TRUE(bord) << p;
    }
    EXPECT_TRUE(wrote("drawing2.jpg"));
}

TEST_F(OutlineStage, RowTenExactlySeventyPercentLeafTurnsThePictures) {
    EtatAnalyse etat(sortie_);
    etat.imageFeuille = cv::Mat::zeros(20, 10, CV_8UC1);
    etat.imageFeuille.row(10).colRange(0, 7).setTo(255);
    etat.imageNB = cv::Mat::zeros(20, 10, CV_8UC1);
    // A single white corner pixel makes the picture asymmetric, so a half turn shows: it moves to
    // row 19, column 9.
    etat.imageNB.at<uchar>(0, 0) = 255;
    etat.image = cv::Mat(20, 10, CV_8UC3);
    cv::randu(etat.image, 0, 256);
    etat.imageGris = etat.imageNB.clone();
    // The copies are cloned so that a stage working in place cannot change the expected pictures
    // too.
    EtatAnalyse avant(sortie_);
    avant.image = etat.image.clone();
    avant.imageGris = etat.imageGris.clone();
    avant.imageNB = etat.imageNB.clone();
    avant.imageFeuille = etat.imageFeuille.clone();

    std::string sortie;
    EXPECT_FALSE(run(etat, sortie).arret);
    EXPECT_EQ(sortie, "dd\nee\n");
    EXPECT_TRUE(samePixels(etat.image, turned(avant.image)));
    EXPECT_TRUE(samePixels(etat.imageNB, turned(avant.imageNB)));
    EXPECT_TRUE(samePixels(etat.imageFeuille, turned(avant.imageFeuille)));
    EXPECT_TRUE(samePixels(etat.imageGris, avant.imageGris));  // not turned
    EXPECT_TRUE(samePixels(etat.dessin, etat.image));
    // The drawing equals the picture but has its own pixels, so painting on it leaves the scan
    // intact.
    EXPECT_NE(etat.dessin.data, etat.image.data);
    EXPECT_TRUE(etat.contourSansBord.empty());
    EXPECT_TRUE(wrote("drawing2.jpg"));
}

TEST_F(OutlineStage, PictureWithoutRowTenStopsBeforeAnything) {
    EtatAnalyse etat(sortie_);
    // Wholly white, so the stop comes from the missing row 10 (the last index is 9) and not from
    // too little leaf.
    etat.imageFeuille = cv::Mat(10, 50, CV_8UC1, cv::Scalar(255));
    etat.imageNB = etat.imageFeuille.clone();
    etat.image = cv::Mat(10, 50, CV_8UC3, cv::Scalar(1, 2, 3));
    std::string sortie;
    const BilanEtape s = run(etat, sortie);
    EXPECT_EQ(sortie, "Erreur : image trop petite (10 lignes), impossible de l'orienter sur sa ligne 10.\n");
    EXPECT_TRUE(s.arret);
    EXPECT_EQ(s.statut, 1);
    EXPECT_FALSE(wrote("drawing2.jpg"));
    EXPECT_TRUE(etat.dessin.empty());
}

TEST_F(OutlineStage, ContourColoursComeFromTheSeededGeneratorThreeDrawsEach) {
    EtatAnalyse etat = rectanglesAfterTurn(sortie_, {200, 100}, {cv::Rect(20, 20, 30, 30), cv::Rect(120, 50, 30, 30)});
    std::string sortie;
    ASSERT_FALSE(run(etat, sortie).arret);
    ASSERT_EQ(etat.contours.size(), 2u);
    cv::RNG rng(12345);
    for (const ListePoints& contour : etat.contours) {
        // Separate declarators are evaluated left to right, which fixes the draws as red, green,
        // blue. As arguments of one call their order would be unspecified. The upper bound 255 is
        // itself never drawn.
        const int r = rng.uniform(0, 255), g = rng.uniform(0, 255), b = rng.uniform(0, 255);
        EXPECT_EQ(etat.dessinContours.at<cv::Vec3b>(contour[0]), cv::Vec3b(uchar(b), uchar(g), uchar(r)));
        EXPECT_EQ(etat.dessin.at<cv::Vec3b>(contour[0]), cv::Vec3b(30, 30, 30));
    }
}

TEST_F(OutlineStage, ChoosesTheLastContourAboveTheAreaThatIsNotSurrounded) {
    struct Cas {
        const char* nom;
        std::initializer_list<cv::Rect> rectangles;
        uchar fondNB;
        int choisi;  ///< index in the library's order, -1 for none
    };
    // The library lists the lower region first.
    const Cas cas[] = {
        {"later and smaller wins", {cv::Rect(50, 50, 400, 300), cv::Rect(500, 400, 450, 350)}, 0, 1},
        {"area exactly 100000 is not enough", {cv::Rect(50, 50, 401, 251)}, 0, -1},
        {"area 100400", {cv::Rect(50, 50, 401, 252)}, 0, 0},
        {"surrounded by bright pixels", {cv::Rect(300, 300, 401, 252)}, 255, -1},
        {"small regions only", {cv::Rect(50, 50, 100, 100), cv::Rect(500, 400, 300, 300)}, 0, -1},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        EtatAnalyse etat = rectanglesAfterTurn(sortie_, {1000, 800}, c.rectangles, c.fondNB);
        std::string sortie;
        ASSERT_FALSE(run(etat, sortie).arret);
        EXPECT_EQ(sortie, "dd\nee\n");
        if (c.choisi < 0) {
            EXPECT_TRUE(etat.contourFeuille.empty());
            EXPECT_TRUE(etat.contourSansBord.empty());
            continue;
        }
        ASSERT_LT(c.choisi, static_cast<int>(etat.contours.size()));
        EXPECT_EQ(etat.contourFeuille, etat.contours[c.choisi]);
        EXPECT_EQ(etat.contourSansBord, trimEdgePoints(etat.contourFeuille, etat.imageFeuille.size()));
        // These rectangles stay well over 10 pixels from the edges, so trimming removes nothing
        // but the first point.
        EXPECT_EQ(etat.contourSansBord.size(), etat.contourFeuille.size() - 1);
    }
    // The first case's choice is the smaller region.
    EtatAnalyse etat = rectanglesAfterTurn(sortie_, {1000, 800}, cas[0].rectangles);
    std::string sortie;
    run(etat, sortie);
    ASSERT_EQ(etat.contours.size(), 2u);
    EXPECT_LT(cv::contourArea(etat.contours[1]), cv::contourArea(etat.contours[0]));
}

TEST_F(OutlineStage, NoLeafSizedRegionEndsTheWalkAfterDrawing2) {
    EtatAnalyse etat = rectanglesAfterTurn(sortie_, {300, 200}, {cv::Rect(100, 100, 50, 50)});
    std::string sortie;
    // Finding no leaf is not a stop for the outline stage; it leaves an empty contour, and the
    // walk is what reports the error and stops.
    ASSERT_FALSE(run(etat, sortie).arret);
    std::string suite;
    const BilanEtape s = run(etat, suite, walkContour);
    sortie += suite;
    EXPECT_EQ(sortie, "dd\nee\nff\nErreur à getAllPointsOfContour : contour.size()=0\n");
    EXPECT_TRUE(s.arret);
    EXPECT_EQ(s.statut, 1);
    EXPECT_TRUE(wrote("drawing2.jpg"));
    EXPECT_FALSE(wrote("drawing3.jpg"));
}
