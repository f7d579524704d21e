#include "apical_angle.h"

#include "geometry.h"
#include "margins.h"
#include "measure_literal.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <random>

using namespace revadivo;
using cv::Point;

namespace {

/// A right-angled V tooth pointing down: nG points from the sinus (0, 0)
/// down the diagonal to the tip, then nD points (the tip included) back up.
struct Vee {
    ListePoints points;
    Point avant, pointe, apres;
};

Vee makeVee(int nG, int nD, int x0 = 10) {
    Vee v;
    for (int i = 0; i < nG; ++i) v.points.emplace_back(x0 + i, i);
    v.pointe = v.points.back();
    for (int k = 1; k < nD; ++k) v.points.emplace_back(v.pointe.x + k, v.pointe.y - k);
    v.avant = v.points.front();
    v.apres = v.points.back();
    return v;
}

struct Recherche {
    AngleApical r;
    std::string console;  ///< the lines of this search
};

Recherche run(const Point& pointe, const Point& avant, const Point& apres, const ListePoints& marge, cv::Mat dessin,
              SortieMemoire& sortie, bool lent = false) {
    const size_t deja = sortie.lignes.size();
    Recherche s;
    s.r = lent ? literal::apicalAngle(pointe, avant, apres, marge, dessin, "drawing77.jpg", sortie)
               : getApicalAngle(pointe, avant, apres, marge, dessin, "drawing77.jpg", sortie);
    for (size_t i = deja; i < sortie.lignes.size(); ++i) s.console += sortie.lignes[i] + "\n";
    return s;
}

std::string firstLine(const std::string& texte) { return texte.substr(0, texte.find('\n')); }

class ApicalAngle : public testing::Test {
protected:
    SortieMemoire sortie;
    cv::Mat dessin = cv::Mat::zeros(700, 900, CV_8UC3);
};

}  // namespace

TEST(FlankWindowSize, Thresholds) {
    const std::pair<int, int> cas[] = {{0, 3},    {14, 3},   {24, 3},   {25, 5},   {49, 5},  {50, 10},
                                       {99, 10},  {100, 20}, {199, 20}, {200, 40}, {5000, 40}};
    for (const auto& [n, taille] : cas) EXPECT_EQ(flankWindowSize(n), taille) << n;
}

TEST_F(ApicalAngle, WindowSizesFollowTheFlankSizes) {
    struct Cas {
        int nG, nD;
        const char* ligne;
    };
    const Cas cas[] = {
        {199, 200, "deltaG20deltaD40deltaPointe30"}, {99, 100, "deltaG10deltaD20deltaPointe15"},
        {49, 50, "deltaG5deltaD10deltaPointe7"},     {24, 25, "deltaG3deltaD5deltaPointe4"},
        {150, 30, "deltaG20deltaD5deltaPointe12"},   {15, 15, "deltaG3deltaD3deltaPointe3"},
    };
    for (const Cas& c : cas) {
        const Vee v = makeVee(c.nG, c.nD);
        const Recherche s = run(v.pointe, v.avant, v.apres, v.points, dessin, sortie);
        EXPECT_EQ(firstLine(s.console), c.ligne);
    }
}

TEST_F(ApicalAngle, FourteenPointsAreTooFewFifteenAreSearched) {
    const Vee court = makeVee(14, 40);
    const Recherche s = run(court.pointe, court.avant, court.apres, court.points, dessin, sortie);
    EXPECT_EQ(s.console, "deltaG3deltaD5deltaPointe4\nimpossible de déterminer l'angle apical 1 !\n");
    EXPECT_TRUE(std::isnan(s.r.angle));
    EXPECT_EQ(s.r.sommet, Point(-1, -1));
    EXPECT_EQ(s.r.axe.p1, Point(-1, -1));
    EXPECT_EQ(sortie.writes("drawing77.jpg"), 0);
    EXPECT_EQ(cv::countNonZero(dessin.reshape(1)), 0);

    const Vee juste = makeVee(15, 15);
    const Recherche t = run(juste.pointe, juste.avant, juste.apres, juste.points, dessin, sortie);
    // Means of 4 points are truncated: the right line moves by one pixel.
    EXPECT_NEAR(radToDeg(t.r.angle), 90.0, 0.1);
    EXPECT_EQ(sortie.writes("drawing77.jpg"), 1);
}

TEST_F(ApicalAngle, RightAngledVeePrintsItsLinesAndDrawsItsFlanks) {
    const Vee v = makeVee(120, 120);  // tip (129, 119)
    const Recherche s = run(v.pointe, v.avant, v.apres, v.points, dessin, sortie);
    EXPECT_EQ(s.r.angle, std::acos(0.0));
    EXPECT_EQ(s.r.sommet, Point(129, 119));
    // The lines y = x - 10 and y = -x + 248 at row -5000.
    EXPECT_EQ(s.r.axe.p1, Point((-4990 + 5248) / 2, -5000));
    EXPECT_EQ(s.r.axe.p2, Point(129, 119));
    // 70 px from the tip towards each sinus: 129 -/+ 49.497 and 119 - 49.497,
    // truncated after the tip is added.
    EXPECT_EQ(s.r.pointGauche, Point(79, 69));
    EXPECT_EQ(s.r.pointDroite, Point(178, 69));
    // The first accepted pair: left windows 0..20 and 20..40, right windows
    // 20..40 and 40..60 counted from the tip.
    EXPECT_EQ(s.console,
              "deltaG20deltaD20deltaPointe20\n"
              "contourGauche.size()120contourDroite.size()120\n"
              "Dg[159, 89]DD[179, 69]\n"
              "pente : -1 y0 : 248\n"
              "G[-4990, -5000]D[5248, -5000]\n");
    EXPECT_EQ(dessin.at<cv::Vec3b>(100, 110), cv::Vec3b(255, 255, 255));  // on the left line
    EXPECT_EQ(dessin.at<cv::Vec3b>(100, 147), cv::Vec3b(255, 255, 255));  // on the right line
    EXPECT_EQ(dessin.at<cv::Vec3b>(60, 129), cv::Vec3b(0, 0, 0));
    EXPECT_TRUE(testsupport::samePixels(sortie.images["drawing77.jpg"], dessin));
}

TEST_F(ApicalAngle, IsoscelesTriangleGivesItsOpening) {
    // Base 200 px, height 120 px: 2 atan(100 / 120) = 79.6 degrees. Window
    // means are truncated (up to a pixel off the flank) and the widest pair
    // wins, so the measure may open a few degrees more, never much less.
    const double vrai = radToDeg(2 * std::atan(100.0 / 120.0));
    const marges::Marge m = marges::makeMargin({Point(100, 50), Point(200, 170), Point(300, 50)}, false);
    const ListePoints& p = m.points;
    const Recherche s = run(p[m.dents[0]], p[m.sinus[0]], p[m.sinus[1]], p, dessin, sortie);
    EXPECT_GT(radToDeg(s.r.angle), vrai - 0.5);
    EXPECT_LT(radToDeg(s.r.angle), vrai + 4.0);
    EXPECT_LT(distance(s.r.sommet, Point(200, 170)), 20.0);
}

TEST_F(ApicalAngle, TiltedToothKeepsItsOpening) {
    // The same triangle turned by 25 degrees about its tip.
    const double a = degToRad(25.0);
    auto tourne = [&](Point q) {
        const double dx = q.x - 200, dy = q.y - 170;
        return Point(static_cast<int>(std::lround(300 + dx * std::cos(a) - dy * std::sin(a))),
                     static_cast<int>(std::lround(300 + dx * std::sin(a) + dy * std::cos(a))));
    };
    const marges::Marge m =
        marges::makeMargin({tourne(Point(100, 50)), tourne(Point(200, 170)), tourne(Point(300, 50))}, false);
    const ListePoints& p = m.points;
    const Recherche s = run(p[m.dents[0]], p[m.sinus[0]], p[m.sinus[1]], p, dessin, sortie);
    const double vrai = radToDeg(2 * std::atan(100.0 / 120.0));
    EXPECT_GT(radToDeg(s.r.angle), vrai - 0.5);
    EXPECT_LT(radToDeg(s.r.angle), vrai + 4.0);
    EXPECT_LT(distance(s.r.sommet, Point(300, 300)), 20.0);
}

TEST_F(ApicalAngle, NarrowOpeningSeenFromTheApexDrawsFromTheSinuses) {
    // Two narrow teeth (5.3 and 6.1 degrees between their sides). What
    // decides is the angle under which the apex sees the two 70 px ends: the
    // first apex sits at the tip and sees them under 5.7 degrees, so its
    // lines are drawn from the sinuses; the second lies 36 px up its tooth
    // and sees them under more than 10 degrees, so they stay.
    struct Cas {
        int demiLargeur;
        bool sinusAttendus;
    };
    for (const Cas c : {Cas{14, true}, Cas{16, false}}) {
        const Point avant(100, 10), pointe(100 + c.demiLargeur, 310), apres(100 + 2 * c.demiLargeur, 10);
        const marges::Marge m = marges::makeMargin({avant, pointe, apres}, false);
        const Recherche s = run(pointe, avant, apres, m.points, dessin, sortie);
        ASSERT_FALSE(std::isnan(s.r.angle));
        EXPECT_LT(radToDeg(s.r.angle), 10.0);
        const double vu = radToDeg(angle3Points(s.r.sommet, s.r.pointGauche, s.r.pointDroite, sortie));
        if (c.sinusAttendus) {
            EXPECT_EQ(s.r.pointGauche, avant);
            EXPECT_EQ(s.r.pointDroite, apres);
        } else {
            EXPECT_EQ(s.r.pointGauche.y, 240);
            EXPECT_EQ(s.r.pointDroite.y, 240);
            EXPECT_GE(vu, 10.0);
        }
    }
}

TEST_F(ApicalAngle, NoApexNearTheTipGivesMessageTwo) {
    // Flat-topped tooth, 15 points a flank (window 3, deltaPointe 3): the
    // diagonal flank lines cross at least 3.16 px below the tip (14, 10).
    const marges::Marge m = marges::makeMargin(
        {Point(0, 0), Point(10, 10), Point(14, 10), Point(18, 10), Point(28, 0)}, false);
    const ListePoints& p = m.points;
    const Recherche s = run(Point(14, 10), Point(0, 0), Point(28, 0), p, dessin, sortie);
    EXPECT_EQ(s.console,
              "deltaG3deltaD3deltaPointe3\ncontourGauche.size()15contourDroite.size()15\n"
              "impossible de déterminer l'angle apical 2 !\n");
    EXPECT_TRUE(std::isnan(s.r.angle));
    EXPECT_EQ(sortie.writes("drawing77.jpg"), 0);
    EXPECT_EQ(cv::countNonZero(dessin.reshape(1)), 0);
}

TEST_F(ApicalAngle, PointsAreLocatedAtTheirLastOccurrence) {
    Vee v = makeVee(60, 60);
    // The margin passes the sinus once before the flank starts from it.
    v.points.insert(v.points.begin(), {v.avant, Point(v.avant.x - 1, v.avant.y)});
    const Recherche s = run(v.pointe, v.avant, v.apres, v.points, dessin, sortie);
    EXPECT_NE(s.console.find("contourGauche.size()60contourDroite.size()60\n"), std::string::npos);
}

TEST_F(ApicalAngle, PointMissingFromTheMarginGivesTheFailureValue) {
    const Vee v = makeVee(60, 60);
    const Recherche s = run(v.pointe, Point(500, 500), v.apres, v.points, dessin, sortie);
    EXPECT_EQ(s.console, "impossible de déterminer l'angle apical : point absent de la marge !\n");
    EXPECT_TRUE(std::isnan(s.r.angle));
    EXPECT_FALSE(s.r.bug);
    EXPECT_EQ(sortie.writes("drawing77.jpg"), 0);
}

TEST_F(ApicalAngle, RightWindowOnColumnZeroStopsTheSearch) {
    // The right flank runs down column 0 before turning to its sinus.
    const marges::Marge m =
        marges::makeMargin({Point(60, 0), Point(0, 60), Point(0, 120), Point(60, 180)}, false);
    const ListePoints& p = m.points;
    const Recherche s = run(Point(0, 60), Point(60, 0), Point(60, 180), p, dessin, sortie);
    EXPECT_TRUE(s.r.bug);
    EXPECT_TRUE(std::isnan(s.r.angle));
    EXPECT_EQ(s.console, "deltaG10deltaD20deltaPointe15\ncontourGauche.size()61contourDroite.size()121\n");
    EXPECT_EQ(sortie.writes("drawing77.jpg"), 0);
}

TEST_F(ApicalAngle, SameResultsAndLinesAsTheLiteralSearch) {
    // Random teeth: walked polylines sinus - bends - tip - bends - sinus,
    // compared field by field, line by line and pixel by pixel with the
    // search that sums every window pair anew.
    std::mt19937 rng(31);
    auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    int trouves = 0;
    for (int essai = 0; essai < 400; ++essai) {
        const Point pointe(uni(60, 200), uni(60, 200));
        std::vector<Point> sommets{Point(uni(0, 260), uni(0, 260))};
        for (int k = uni(0, 2); k > 0; --k) sommets.emplace_back(uni(0, 260), uni(0, 260));
        sommets.push_back(pointe);
        for (int k = uni(0, 2); k > 0; --k) sommets.emplace_back(uni(0, 260), uni(0, 260));
        sommets.emplace_back(uni(0, 260), uni(0, 260));
        ListePoints p = marges::walkPolyline(sommets);
        if (essai % 5 == 0) {
            // Small teeth too: cut the flanks short.
            const auto it = std::find(p.begin(), p.end(), pointe);
            const int i = static_cast<int>(it - p.begin());
            const int debut = std::max(0, i - uni(10, 60));
            const int fin = std::min(static_cast<int>(p.size()) - 1, i + uni(10, 60));
            p = ListePoints(p.begin() + debut, p.begin() + fin + 1);
        }
        cv::Mat rapide = cv::Mat::zeros(270, 270, CV_8UC3), lent = rapide.clone();
        SortieMemoire sortieRapide, sortieLente;
        const Recherche a = run(pointe, p.front(), p.back(), p, rapide, sortieRapide);
        const Recherche b = run(pointe, p.front(), p.back(), p, lent, sortieLente, true);
        ASSERT_EQ(a.console, b.console) << "essai " << essai;
        ASSERT_EQ(sortieRapide.ecritures, sortieLente.ecritures) << "essai " << essai;
        ASSERT_EQ(a.r.sommet, b.r.sommet);
        ASSERT_EQ(a.r.pointGauche, b.r.pointGauche);
        ASSERT_EQ(a.r.pointDroite, b.r.pointDroite);
        ASSERT_EQ(a.r.axe.p1, b.r.axe.p1);
        ASSERT_EQ(a.r.axe.p2, b.r.axe.p2);
        ASSERT_EQ(a.r.bug, b.r.bug);
        ASSERT_TRUE(testsupport::sameValue(a.r.angle, b.r.angle)) << a.r.angle << " " << b.r.angle;
        ASSERT_TRUE(testsupport::samePixels(rapide, lent));
        trouves += !std::isnan(a.r.angle);
    }
    EXPECT_GT(trouves, 100);
}
