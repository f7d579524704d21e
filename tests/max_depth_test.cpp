#include "max_depth.h"

#include "geometry.h"
#include "margins.h"
#include "measure_literal.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <climits>
#include <random>

using namespace revadivo;
using cv::Point;

namespace {

/// An end anywhere from inside the picture to far outside it, including the
/// extreme values a truncated far point can take.
int randomCoordinate(std::mt19937& rng, int taille) {
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0: return std::uniform_int_distribution<int>(-1000000, 1000000)(rng);
        case 1: return std::uniform_int_distribution<int>(0, 1)(rng) ? INT_MIN : INT_MAX;
        case 2: return std::uniform_int_distribution<int>(-(1 << 29), 1 << 29)(rng);
        case 3:
        case 4: return std::uniform_int_distribution<int>(-3 * taille, 4 * taille)(rng);
        default: return std::uniform_int_distribution<int>(-2, taille + 1)(rng);
    }
}

}  // namespace

TEST(CountPixelsInMask, SameCountAsDrawingTheSegmentOnAFullSizePicture) {
    std::mt19937 rng(12345);
    int nonNuls = 0, horsImage = 0;
    for (int essai = 0; essai < 12000; ++essai) {
        const int largeur = std::uniform_int_distribution<int>(1, 48)(rng);
        const int hauteur = std::uniform_int_distribution<int>(1, 40)(rng);
        cv::Mat masque(hauteur, largeur, CV_8UC1);
        // Mostly 255 or 0, some in between: only exact 255 counts.
        for (int y = 0; y < hauteur; ++y)
            for (int x = 0; x < largeur; ++x) {
                const int t = std::uniform_int_distribution<int>(0, 9)(rng);
                masque.at<uchar>(y, x) = t < 5 ? 255 : t < 9 ? 0 : 254;
            }
        const Segment s(Point(randomCoordinate(rng, largeur), randomCoordinate(rng, hauteur)),
                        Point(randomCoordinate(rng, largeur), randomCoordinate(rng, hauteur)));
        const int attendu = literal::countPixelsInMask(s, masque);
        ASSERT_EQ(s.countPixelsInMask(masque), attendu)
            << "segment " << s.p1 << " - " << s.p2 << " on " << largeur << "x" << hauteur;
        nonNuls += attendu > 0;
        horsImage += !cv::Rect(0, 0, largeur, hauteur).contains(s.p1);
    }
    // The draw covers both easy and clipped cases.
    EXPECT_GT(nonNuls, 3000);
    EXPECT_GT(horsImage, 4000);
}

namespace {

/// Three teeth on row 50, sinuses above them on row 20 (the leaf is above).
struct TroisDents {
    ListePoints points{Point(10, 50), Point(60, 20), Point(110, 50), Point(160, 20), Point(210, 50)};
    ListeIndices dents{0, 2, 4};
    ListeIndices sinus{1, 3};
};

}  // namespace

TEST(FindMaxDepth, PerpendicularOfAHorizontalLineFollowsTheDecimalRightAngle) {
    // pi/2 as a decimal is a hair above the true value: the 500 px
    // perpendicular through (60, 20) runs from (60, -230) to (59, 270), and
    // its foot on row 50 is (59, 50), not (60, 50).
    const TroisDents t;
    const cv::Mat vide = cv::Mat::zeros(100, 250, CV_8UC1);
    const ProfondeurMax r = findMaxDepth(t.points, t.dents, t.sinus, 0, vide);
    EXPECT_EQ(r.segmentProfondeur.p1, Point(60, 20));
    EXPECT_EQ(r.segmentProfondeur.p2, Point(59, 50));
    EXPECT_DOUBLE_EQ(r.profondeur, std::sqrt(901.0));
}

TEST(FindMaxDepth, EqualDepthsKeepTheFirstCandidate) {
    // Both sinuses are as deep below every pair of teeth; the first pair
    // (teeth 0 and 1) and its sinus stay.
    const TroisDents t;
    const ProfondeurMax r = findMaxDepth(t.points, t.dents, t.sinus, 0, cv::Mat::zeros(100, 250, CV_8UC1));
    EXPECT_EQ(r.segmentEntreDents.p1, Point(10, 50));
    EXPECT_EQ(r.segmentEntreDents.p2, Point(110, 50));
    EXPECT_EQ(r.segmentProfondeur.p1, Point(60, 20));
}

TEST(FindMaxDepth, ThreeLeafPixelsAreToleratedFourAreNot) {
    const TroisDents t;
    // Two teeth only, so the one candidate is sinus (60, 20) to (59, 50).
    const ListeIndices dents{0, 2};
    const ListeIndices sinus{1};
    cv::Mat trait = cv::Mat::zeros(100, 250, CV_8UC1);
    cv::line(trait, Point(60, 20), Point(59, 50), cv::Scalar(255), 1, cv::LINE_8);
    std::vector<Point> pixels;
    cv::findNonZero(trait, pixels);
    ASSERT_GE(pixels.size(), 10u);
    for (const int nombre : {3, 4}) {
        cv::Mat feuille = cv::Mat::zeros(100, 250, CV_8UC1);
        for (int i = 0; i < nombre; ++i) feuille.at<uchar>(pixels[3 * i + 1]) = 255;
        // Pixels beside the segment do not count.
        feuille.at<uchar>(35, 62) = 255;
        const ProfondeurMax r = findMaxDepth(t.points, dents, sinus, 0, feuille);
        if (nombre == 3) {
            EXPECT_DOUBLE_EQ(r.profondeur, std::sqrt(901.0));
        } else {
            EXPECT_EQ(r.profondeur, 0.0);
            EXPECT_EQ(r.segmentProfondeur.p1, Point(-1, -1));
            EXPECT_EQ(r.segmentEntreDents.p2, Point(-1, -1));
        }
    }
}

TEST(FindMaxDepth, ListsThatDoNotAlternateNeverReadPastTheSinuses) {
    // Three teeth, one sinus: pair (0, 2) would read sinus[1].
    const TroisDents t;
    const ListeIndices sinus{1};
    const ProfondeurMax r = findMaxDepth(t.points, t.dents, sinus, 0, cv::Mat::zeros(100, 250, CV_8UC1));
    EXPECT_TRUE(r.sinusManquant);
    EXPECT_DOUBLE_EQ(r.profondeur, std::sqrt(901.0));
    // With the margin starting on a sinus, sinus[n + 1] is read: none here.
    const ProfondeurMax r1 = findMaxDepth(t.points, t.dents, sinus, 1, cv::Mat::zeros(100, 250, CV_8UC1));
    EXPECT_EQ(r1.profondeur, 0.0);
}

TEST(FindMaxDepth, SameMaximumAsTheLiteralSearchOnRandomMargins) {
    std::mt19937 rng(7);
    int acceptes = 0;
    for (int essai = 0; essai < 150; ++essai) {
        const int coins = std::uniform_int_distribution<int>(2, 12)(rng);
        const bool dentDAbord = std::uniform_int_distribution<int>(0, 1)(rng);
        std::vector<Point> sommets;
        int x = 5;
        for (int k = 0; k < coins; ++k) {
            const bool dent = (k % 2 == 0) == dentDAbord;
            x += std::uniform_int_distribution<int>(3, 40)(rng);
            sommets.emplace_back(x, dent ? std::uniform_int_distribution<int>(60, 110)(rng)
                                         : std::uniform_int_distribution<int>(20, 70)(rng));
        }
        const marges::Marge m = marges::makeMargin(sommets, dentDAbord);
        const cv::Size taille(x + 10, 130);
        const cv::Mat feuille = marges::leafAbove(m.points, taille);
        const int decalage = dentDAbord ? 0 : 1;
        const ProfondeurMax rapide = findMaxDepth(m.points, m.dents, m.sinus, decalage, feuille);
        const literal::Profondeur lent = literal::maxDepth(m.points, m.dents, m.sinus, decalage, feuille);
        ASSERT_EQ(rapide.profondeur, lent.profondeur) << "essai " << essai;
        EXPECT_EQ(rapide.segmentProfondeur.p1, lent.segmentProfondeur.p1);
        EXPECT_EQ(rapide.segmentProfondeur.p2, lent.segmentProfondeur.p2);
        EXPECT_EQ(rapide.segmentEntreDents.p1, lent.segmentEntreDents.p1);
        EXPECT_EQ(rapide.segmentEntreDents.p2, lent.segmentEntreDents.p2);
        acceptes += rapide.profondeur > 0;
    }
    EXPECT_GT(acceptes, 50);
}

TEST(MaxDepthStage, NoTeethLeavesZeroAndStillRewritesTheDrawing) {
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    etat.dessin = cv::Mat(40, 60, CV_8UC3, cv::Scalar(10, 20, 30));
    etat.imageFeuille = cv::Mat::zeros(40, 60, CV_8UC1);
    etat.pointsMarge = {Point(5, 5), Point(6, 6)};
    etat.dents = {0};
    EXPECT_FALSE(searchMaxDepth(etat).arret);
    EXPECT_FALSE(drawMaxDepth(etat).arret);
    EXPECT_TRUE(sortie.lignes.empty());
    EXPECT_EQ(etat.profondeurMax, 0.0);
    EXPECT_EQ(etat.segmentProfondeurMax.p1, Point(-1, -1));
    EXPECT_EQ(etat.segmentEntreDents.p1, Point(-1, -1));
    EXPECT_EQ(sortie.ecritures, std::vector<std::string>{"drawing4.jpg"});
    // The (-1, -1) segments are drawn as they are: only the corner can change.
    cv::Mat attendu(40, 60, CV_8UC3, cv::Scalar(10, 20, 30));
    Segment().draw(attendu, 3, cv::Scalar(255, 0, 255, 0));
    Segment().draw(attendu, 3, cv::Scalar(0, 255, 255, 0));
    EXPECT_EQ(cv::norm(etat.dessin, attendu, cv::NORM_INF), 0.0);
}

TEST(MaxDepthStage, DrawsDepthInMagentaThenTheToothLineInYellow) {
    SortieMemoire sortie;
    const TroisDents t;
    EtatAnalyse etat(sortie);
    etat.dessin = cv::Mat::zeros(100, 250, CV_8UC3);
    etat.imageFeuille = cv::Mat::zeros(100, 250, CV_8UC1);
    etat.pointsMarge = t.points;
    etat.dents = t.dents;
    etat.sinus = t.sinus;
    searchMaxDepth(etat);
    drawMaxDepth(etat);
    // The depth runs from (60, 20) down to row 50; the tooth line is yellow
    // over it where they meet.
    EXPECT_EQ(etat.dessin.at<cv::Vec3b>(30, 60), cv::Vec3b(255, 0, 255));
    EXPECT_EQ(etat.dessin.at<cv::Vec3b>(50, 59), cv::Vec3b(0, 255, 255));
    EXPECT_EQ(etat.dessin.at<cv::Vec3b>(50, 100), cv::Vec3b(0, 255, 255));
    EXPECT_EQ(etat.dessin.at<cv::Vec3b>(50, 150), cv::Vec3b(0, 0, 0));
    // The picture written is the drawing as it stands at the end.
    ASSERT_EQ(sortie.writes("drawing4.jpg"), 1);
    EXPECT_EQ(cv::norm(sortie.images["drawing4.jpg"], etat.dessin, cv::NORM_INF), 0.0);
}

TEST(MaxDepthStage, SaysOnceWhenListsDoNotAlternate) {
    const TroisDents t;
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    etat.imageFeuille = cv::Mat::zeros(100, 250, CV_8UC1);
    etat.pointsMarge = t.points;
    etat.dents = t.dents;
    etat.sinus = {1};
    searchMaxDepth(etat);
    EXPECT_EQ(sortie.console(), "profondeur maximale : dents et sinus non alternés, paires sans sinus ignorées\n");
}
