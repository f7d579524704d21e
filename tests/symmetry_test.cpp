/*
 * Checks the tooth symmetry code against full-size reference computations on random teeth, and
 * against small hand-made shapes whose results can be worked out. The random tests expand each
 * partial image to the full picture and require equal pixels, then equal counts; their closing
 * counters make sure that enough cases had something to compare. The stage tests build a saw
 * margin in memory, run measureSymmetry on it and check what it stores, prints and writes.
 */
#include "symmetry.h"

#include "geometry.h"
#include "margins.h"
#include "measure_literal.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

using namespace revadivo;
using testsupport::samePixels;
using cv::Point;

namespace {

/// One random tooth: a walked margin sinus - tip - sinus with a few random
/// bends per flank, anywhere in the picture (near its edges too), at any
/// tilt. Returns the three margin indices.
struct DentAleatoire {
    ListePoints points;
    // Indices into `points`. randomTooth puts `avant` at the first pixel and `apres` at the last.
    int avant = 0, pointe = 0, apres = 0;
};

// Corners stay inside the picture, which also meets walkPolyline's need for non-negative
// coordinates. They may coincide or cross, so degenerate teeth are part of the test.
DentAleatoire randomTooth(std::mt19937& rng, cv::Size taille) {
    auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const Point s1(uni(0, taille.width - 1), uni(0, taille.height - 1));
    const Point s2(uni(0, taille.width - 1), uni(0, taille.height - 1));
    const Point t(uni(0, taille.width - 1), uni(0, taille.height - 1));
    std::vector<Point> sommets{s1};
    // The number of bends, 0 to 3, is drawn once, when the loop starts.
    for (int k = uni(0, 3); k > 0; --k) sommets.emplace_back(uni(0, taille.width - 1), uni(0, taille.height - 1));
    sommets.push_back(t);
    for (int k = uni(0, 3); k > 0; --k) sommets.emplace_back(uni(0, taille.width - 1), uni(0, taille.height - 1));
    sommets.push_back(s2);
    DentAleatoire d;
    d.points = marges::walkPolyline(sommets);
    d.avant = 0;
    d.apres = static_cast<int>(d.points.size()) - 1;
    // The tip is a corner of the walk, so the search always finds it. When an earlier bend already
    // crosses that pixel, the first visit is the one returned.
    d.pointe = static_cast<int>(std::find(d.points.begin(), d.points.end(), t) - d.points.begin());
    return d;
}

}  // namespace

TEST(RotatePartial, SameRegionPixelsAsTheFullSizeTurn) {
    // The fixed seed repeats the same cases on each run of one build. Another compiler or standard
    // library may draw others, since the distributions and the order of argument evaluation are
    // not fixed by the language.
    std::mt19937 rng(99);
    int nonVides = 0;
    for (int essai = 0; essai < 400; ++essai) {
        const cv::Size taille(std::uniform_int_distribution<int>(20, 260)(rng),
                              std::uniform_int_distribution<int>(20, 200)(rng));
        const DentAleatoire d = randomTooth(rng, taille);
        // The + 1 keeps the tip itself: the polygon is the flank from the first sinus to the tip,
        // closed through one random point.
        ListePoints poly(d.points.begin(), d.points.begin() + d.pointe + 1);
        // This point can fall outside the picture on any side, so painting has to clip.
        poly.emplace_back(std::uniform_int_distribution<int>(-30, taille.width + 30)(rng),
                          std::uniform_int_distribution<int>(-30, taille.height + 30)(rng));
        const Point centre = d.points[d.pointe];
        // The range goes past a full turn in both directions.
        const double angle = std::uniform_real_distribution<double>(-400.0, 400.0)(rng);

        cv::Mat complete = cv::Mat::zeros(taille, CV_8UC1);
        cv::fillPoly(complete, std::vector<ListePoints>{poly}, cv::Scalar(255, 255, 255, 0), cv::LINE_8, 0,
                     Point(0, 0));
        // Painting is checked before turning because the turn starts from this image; an error
        // here would otherwise show up as a turning error.
        const ImagePartielle peinte = paintPolygon(poly, taille);
        ASSERT_TRUE(samePixels(peinte.toFullSize(), complete)) << "painting, essai " << essai;

        const cv::Mat tournee = rotateImage(centre, complete, angle);
        const ImagePartielle partielle = rotatePartial(centre, peinte, angle);
        ASSERT_TRUE(samePixels(partielle.toFullSize(), tournee)) << "turn, essai " << essai << " angle " << angle;

        cv::Mat miroir;
        // Flip code 1 sends column x to width - 1 - x of the full picture: at width 20, column 3
        // goes to 16. The partial image therefore has to mirror its position as well as its
        // pixels.
        cv::flip(tournee, miroir, 1);
        ASSERT_TRUE(samePixels(flipPartial(partielle).toFullSize(), miroir)) << "mirror, essai " << essai;
        nonVides += cv::countNonZero(tournee) > 0;
    }
    // Two black pictures are equal whatever the turn did, so more than 300 of the 400 cases must
    // leave something visible.
    EXPECT_GT(nonVides, 300);
}

TEST(MeasureToothSymmetry, SameHalvesAndCountsAsTheFullSizePass) {
    std::mt19937 rng(2024);
    int differences = 0;
    for (int essai = 0; essai < 300; ++essai) {
        const cv::Size taille(std::uniform_int_distribution<int>(30, 240)(rng),
                              std::uniform_int_distribution<int>(30, 180)(rng));
        const DentAleatoire d = randomTooth(rng, taille);
        for (int passe = 1; passe <= 2; ++passe) {
            // Now and then the flank indices run backwards: the half is then
            // its reference point alone.
            const bool inverse = essai % 17 == 0;
            // This exchanges the two ends for essai 0, 17, 34 and so on up to 289, which makes 18
            // of the 300 teeth; the tip index stays put.
            const int avant = inverse ? d.apres : d.avant, apres = inverse ? d.avant : d.apres;
            const literal::Symetrie lent = literal::toothSymmetry(d.points, avant, d.pointe, apres, passe, taille);
            const PasseSymetrie rapide = measureToothSymmetry(d.points, avant, d.pointe, apres, passe, taille);
            // Images are compared before counts, so a failure further down points to the counting
            // and not to the geometry.
            ASSERT_TRUE(samePixels(rapide.gauche.toFullSize(), lent.gauche)) << "essai " << essai << " passe " << passe;
            ASSERT_TRUE(samePixels(rapide.droite.toFullSize(), lent.droite)) << "essai " << essai << " passe " << passe;
            const ComparaisonMoities& a = rapide.comptes;
            const ComparaisonMoities& b = lent.comptes;
            ASSERT_EQ(a.topG, b.topG);
            ASSERT_EQ(a.leftG, b.leftG);
            ASSERT_EQ(a.topD, b.topD);
            ASSERT_EQ(a.leftD, b.leftD);
            ASSERT_EQ(a.nbGauche, b.nbGauche);
            ASSERT_EQ(a.nbDroite, b.nbDroite);
            ASSERT_EQ(a.enPlusAGauche, b.enPlusAGauche) << "essai " << essai << " passe " << passe;
            ASSERT_EQ(a.enPlusADroite, b.enPlusADroite) << "essai " << essai << " passe " << passe;
            // The percentage can be NaN on both sides, which a plain equality check would reject.
            EXPECT_TRUE(testsupport::sameValue(rapide.symetrie, lent.symetrie)) << rapide.symetrie << " " << lent.symetrie;
            // Adds at most one per pass, so the total is out of 600 measurements, not 300 teeth.
            differences += a.enPlusAGauche + a.enPlusADroite > 0;
        }
    }
    // Without enough halves that really differ, code that always counted zero differences could
    // pass.
    EXPECT_GT(differences, 300);
}

TEST(MeasureToothSymmetry, SymmetricTriangleIsFullySymmetric) {
    // Sinuses (100, 50) and (300, 50), tip (200, 170): the halves mirror each
    // other exactly about the vertical through the tip. The turn (half a
    // turn about the tip) brings them down to row 290: the picture holds them.
    const marges::Marge m = marges::makeMargin({Point(100, 50), Point(200, 170), Point(300, 50)}, false);
    const cv::Size taille(400, 320);
    for (int passe = 1; passe <= 2; ++passe) {
        const PasseSymetrie r = measureToothSymmetry(m.points, m.sinus[0], m.dents[0], m.sinus[1], passe, taille);
        EXPECT_NEAR(r.comptes.nbGauche, 6000, 250);  // half of the 200 x 120 triangle, edges included
        EXPECT_NEAR(r.comptes.nbDroite, 6000, 250);
        // The margin of one percent leaves room for a few edge pixels that differ between the
        // halves.
        EXPECT_GE(r.symetrie, 99.0) << "passe " << passe;
        EXPECT_LE(r.symetrie, 100.0);
    }
}

TEST(MeasureToothSymmetry, LopsidedToothIsLessSymmetric) {
    // The tip is 40 columns from the left sinus and 160 from the right one, so the flanks are
    // about 126 and 200 pixels long.
    const marges::Marge m = marges::makeMargin({Point(100, 50), Point(140, 170), Point(300, 50)}, false);
    const PasseSymetrie r = measureToothSymmetry(m.points, m.sinus[0], m.dents[0], m.sinus[1], 2, cv::Size(400, 320));
    EXPECT_LT(r.symetrie, 80.0);
}

TEST(CompareHalves, OnlyExactValuesCountAndEmptyHalvesGiveNaN) {
    const cv::Size taille(10, 8);
    // Wraps a whole picture as a partial image whose zone covers all of it, so positions in the
    // zone and in the picture are the same.
    auto partielle = [&](const cv::Mat& m) {
        ImagePartielle p;
        p.taille = taille;
        p.zone = cv::Rect(0, 0, 10, 8);
        p.pixels = m;
        return p;
    };
    cv::Mat g = cv::Mat::zeros(taille, CV_8UC1), d = cv::Mat::zeros(taille, CV_8UC1);
    // The left block covers columns 2 to 4 and rows 2 to 3, the right one columns 5 to 7 and rows
    // 3 to 4. Each then loses its bottom right pixel, which leaves 5 of 6, and the two shapes
    // match once their top left corners are lined up.
    g(cv::Rect(2, 2, 3, 2)).setTo(255);
    d(cv::Rect(5, 3, 3, 2)).setTo(255);
    d.at<uchar>(4, 7) = 128;  // smoothed edge: counts nowhere
    g.at<uchar>(3, 4) = 0;    // left half misses one pixel
    const ComparaisonMoities c = compareHalves(partielle(g), partielle(d));
    EXPECT_EQ(c.topG, 2);
    EXPECT_EQ(c.leftG, 2);
    EXPECT_EQ(c.topD, 3);
    EXPECT_EQ(c.leftD, 5);
    EXPECT_EQ(c.nbGauche, 5);
    EXPECT_EQ(c.nbDroite, 5);
    EXPECT_EQ(c.enPlusAGauche, 0);
    EXPECT_EQ(c.enPlusADroite, 0);  // (7, 4) is 128 against a 0: neither
    EXPECT_EQ(symmetryPercent(c), 100.0);

    // With nothing to count, the corners stay at 0 and the percentage is NaN, so an empty tooth
    // cannot pass for a fully symmetric or asymmetric one.
    const ComparaisonMoities vide =
        compareHalves(partielle(cv::Mat::zeros(taille, CV_8UC1)), partielle(cv::Mat::zeros(taille, CV_8UC1)));
    EXPECT_EQ(vide.topG, 0);
    EXPECT_EQ(vide.leftD, 0);
    EXPECT_TRUE(std::isnan(symmetryPercent(vide)));
}

namespace {

// Fills in by hand the fields that measureSymmetry is tested on. Tooth d lies between sinus d - 1
// + decalage and sinus d + decalage, so the shift is 1 when the margin starts with a sinus and 0
// when it starts with a tooth.
EtatAnalyse sawState(bool dentDAbord, int coins, Sortie& sortie) {
    // Tips sit at 0.4 of the way between sinuses, which makes the teeth lopsided. Starting from
    // 140 keeps a leading tip inside the picture: 20 + 0.4 x 120 = column 68.
    const std::vector<Point> sommets = marges::sawCorners(140, 40, coins, 120, 90, dentDAbord, 0.4);
    const marges::Marge m = marges::makeMargin(sommets, dentDAbord);
    EtatAnalyse etat(sortie);
    etat.image = cv::Mat::zeros(300, sommets.back().x + 60, CV_8UC3);
    etat.pointsMarge = m.points;
    etat.dents = m.dents;
    etat.sinus = m.sinus;
    etat.decalage = dentDAbord ? 0 : 1;
    return etat;
}

}  // namespace

TEST(MeasureSymmetryStage, ToothOneWritesItsHalvesAndPrintsItsCounts) {
    for (const bool dentDAbord : {true, false}) {
        // A fresh output for each margin, so the console and the list of writes hold one run only.
        SortieMemoire sortie;
        EtatAnalyse etat = sawState(dentDAbord, 7, sortie);
        EXPECT_FALSE(measureSymmetry(etat).arret);
        // Teeth d = 1 - decalage .. while d < |sinus| - decalage and d < |dents|.
        const int decalage = etat.decalage;
        // Seven corners starting with a tooth give 4 teeth and 3 sinuses, and d = 1 and 2 are
        // counted; starting with a sinus they give 3 teeth and 4 sinuses, and d = 0, 1 and 2 are
        // counted. Teeth that lack a sinus on one side are left out.
        int attendus = 0;
        for (int d = 1 - decalage; d < static_cast<int>(etat.sinus.size()) - decalage &&
                                   d < static_cast<int>(etat.dents.size());
             ++d)
            ++attendus;
        EXPECT_EQ(static_cast<int>(etat.symetriesCentre.size()), attendus);
        EXPECT_EQ(static_cast<int>(etat.symetriesPerpendiculaire.size()), attendus);

        // Tooth d = 1: both passes wrote their halves and their line; pass 2's stay.
        const PasseSymetrie p1 = measureToothSymmetry(etat.pointsMarge, etat.sinus[decalage], etat.dents[1],
                                                      etat.sinus[1 + decalage], 1, etat.image.size());
        const PasseSymetrie p2 = measureToothSymmetry(etat.pointsMarge, etat.sinus[decalage], etat.dents[1],
                                                      etat.sinus[1 + decalage], 2, etat.image.size());
        // The line has no separators and ends with a sum: differences 3 and 4 with halves of 10
        // and 12 pixels read "enPlusAGauche3enPlusADroite4nbGauche+nbDroite22".
        auto ligne = [](const ComparaisonMoities& c) {
            return "enPlusAGauche" + std::to_string(c.enPlusAGauche) + "enPlusADroite" +
                   std::to_string(c.enPlusADroite) + "nbGauche+nbDroite" + std::to_string(c.nbGauche + c.nbDroite) +
                   "\n";
        };
        // Comparing the entire console also shows that the other teeth print nothing.
        EXPECT_EQ(sortie.console(), ligne(p1.comptes) + ligne(p2.comptes));
        EXPECT_EQ(etat.symetriesPerpendiculaire[1 - decalage], p2.symetrie);
        // The exact list fixes the order, left before right in each pass, and shows that no other
        // tooth writes a picture.
        EXPECT_EQ(sortie.ecritures, (std::vector<std::string>{"gauche.jpg", "droite.jpg", "gauche.jpg", "droite.jpg"}));
        EXPECT_TRUE(samePixels(sortie.images["gauche.jpg"], p2.gauche.toFullSize()));
        EXPECT_TRUE(samePixels(sortie.images["droite.jpg"], p2.droite.toFullSize()));
    }
}

TEST(MeasureSymmetryStage, FewerThanTwoTeethWriteNothing) {
    SortieMemoire sortie;
    EtatAnalyse etat = sawState(false, 3, sortie);  // sinus, tooth, sinus: only d = 0
    ASSERT_EQ(etat.dents.size(), 1u);
    measureSymmetry(etat);
    EXPECT_TRUE(sortie.lignes.empty());
    // The single tooth is still measured and stored; only the printing and the pictures are tied
    // to tooth 1.
    EXPECT_EQ(etat.symetriesCentre.size(), 1u);
    EXPECT_TRUE(sortie.ecritures.empty());

    // A state with no margin, teeth or sinuses has to go through the stage and give no result.
    EtatAnalyse vide(sortie);
    vide.image = cv::Mat::zeros(50, 50, CV_8UC3);
    measureSymmetry(vide);
    EXPECT_TRUE(vide.symetriesCentre.empty());
}
