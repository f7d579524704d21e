#include "measurement.h"

#include "geometry.h"
#include "margins.h"
#include "measure_literal.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace revadivo;
using cv::Point;

namespace {

struct Passe {
    BilanEtape statut;
    std::vector<std::string> lignes;  ///< console lines, diagnostics of the apical search left out
};

class MeasureTeeth : public testing::Test {
protected:
    SortieMemoire sortie;
    EtatAnalyse etat{sortie};

    void setMargin(const std::vector<Point>& sommets, bool dentDAbord) {
        const marges::Marge m = marges::makeMargin(sommets, dentDAbord);
        etat.pointsMarge = m.points;
        etat.dents = m.dents;
        etat.sinus = m.sinus;
        etat.image = cv::Mat(300, 1000, CV_8UC3, cv::Scalar(40, 80, 120));
    }

    /// Runs the pass; keeps the markers, the "i=" lines, the first line of
    /// each apical search and the stop line.
    Passe run() {
        sortie.clear();
        Passe p;
        p.statut = measureTeeth(etat);
        for (const std::string& l : sortie.lignes)
            if (l == "yyyy" || l == "pp" || l.rfind("i=", 0) == 0 || l.rfind("deltaG", 0) == 0 || l == "bug !" ||
                l.rfind("aucune", 0) == 0)
                p.lignes.push_back(l.rfind("deltaG", 0) == 0 ? "apical" : l);
        return p;
    }

    void expectToothSeries(size_t n) {
        EXPECT_EQ(etat.largeursDents.size(), n);
        EXPECT_EQ(etat.hauteursDents.size(), n);
        EXPECT_EQ(etat.rapportsHauteurLargeur.size(), n);
        EXPECT_EQ(etat.anglesDents.size(), n);
        EXPECT_EQ(etat.anglesApicaux.size(), n);
    }
    void expectSinusSeries(size_t n) {
        EXPECT_EQ(etat.largeursSinus.size(), n);
        EXPECT_EQ(etat.hauteursSinus.size(), n);
        EXPECT_EQ(etat.anglesSinus.size(), n);
    }
};

using Lignes = std::vector<std::string>;

}  // namespace

TEST(MeasuredTeeth, TeethWithASinusOnEachSide) {
    struct Cas {
        ListeIndices dents, sinus;
        int decalage;
        std::vector<std::array<int, 3>> attendu;  ///< sinus before, tip, sinus after
    };
    const Cas cas[] = {
        // d0 s0 d1 s1 d2: the end teeth have a sinus on one side only.
        {{10, 30, 50}, {20, 40}, 0, {{20, 30, 40}}},
        // s0 d0 s1 d1 s2: every tooth.
        {{20, 40}, {10, 30, 50}, 1, {{10, 20, 30}, {30, 40, 50}}},
        // s0 d0 s1 d1: the last tooth has no sinus after it.
        {{20, 40}, {10, 30}, 1, {{10, 20, 30}}},
        // Lists that do not alternate: as far as both go.
        {{10, 20, 30, 40}, {15}, 0, {}},
        {{10, 20, 30, 40}, {15, 25}, 0, {{15, 20, 25}}},
        {{}, {}, 0, {}},
        {{10}, {}, 0, {}},
        {{}, {10, 20}, 1, {}},
    };
    for (const Cas& c : cas) {
        std::vector<std::array<int, 3>> vu;
        for (const DentMesuree& d : measuredTeeth(c.dents, c.sinus, c.decalage))
            vu.push_back({d.sinusAvant, d.pointe, d.sinusApres});
        EXPECT_EQ(vu, c.attendu) << c.dents.size() << " teeth, " << c.sinus.size() << " sinuses";
    }
}

TEST_F(MeasureTeeth, ToothFirstMarginSkipsTheEndTeeth) {
    // d0 s0 d1 s1 d2 s2 d3: sinus 0..2 measured, teeth 1 and 2 only.
    setMargin(marges::sawCorners(100, 40, 7, 120, 90, true), true);
    const Passe p = run();
    EXPECT_FALSE(p.statut.arret);
    EXPECT_EQ(etat.decalage, 0);
    EXPECT_EQ(p.lignes, (Lignes{"yyyy", "pp", "i=0", "apical", "i=1", "apical", "i=2"}));
    expectToothSeries(2);
    expectSinusSeries(3);
    const ListePoints& P = etat.pointsMarge;
    // Tooth k of the series is dents[k + 1], between sinus[k] and sinus[k + 1].
    EXPECT_DOUBLE_EQ(etat.largeursDents[1], distance(P[etat.sinus[1]], P[etat.sinus[2]]));
    EXPECT_DOUBLE_EQ(etat.anglesDents[0], angle3Points(P[etat.dents[1]], P[etat.sinus[0]], P[etat.sinus[1]], sortie));
    EXPECT_DOUBLE_EQ(etat.largeursSinus[2], distance(P[etat.dents[2]], P[etat.dents[3]]));
    EXPECT_DOUBLE_EQ(etat.anglesSinus[0], angle3Points(P[etat.sinus[0]], P[etat.dents[0]], P[etat.dents[1]], sortie));
    // Teeth 90 px high on a 120 px base.
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(etat.hauteursDents[k], 90.0, 1.0);
        EXPECT_DOUBLE_EQ(etat.rapportsHauteurLargeur[k], etat.hauteursDents[k] / etat.largeursDents[k]);
        EXPECT_NEAR(radToDeg(etat.anglesApicaux[k]), radToDeg(2 * std::atan(60.0 / 90.0)), 4.0);
    }
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(etat.hauteursSinus[k], 90.0, 1.0);
}

TEST_F(MeasureTeeth, SinusFirstMarginMeasuresTheFirstTooth) {
    // s0 d0 s1 d1 s2 d2 s3: every tooth, sinuses 1 and 2.
    setMargin(marges::sawCorners(100, 40, 7, 120, 90, false), false);
    const Passe p = run();
    EXPECT_EQ(etat.decalage, 1);
    EXPECT_EQ(p.lignes, (Lignes{"yyyy", "pp", "apical", "i=0", "apical", "i=1", "apical"}));
    expectToothSeries(3);
    expectSinusSeries(2);
    const ListePoints& P = etat.pointsMarge;
    EXPECT_DOUBLE_EQ(etat.largeursDents[0], distance(P[etat.sinus[0]], P[etat.sinus[1]]));
    EXPECT_DOUBLE_EQ(etat.largeursSinus[0], distance(P[etat.dents[0]], P[etat.dents[1]]));
    EXPECT_DOUBLE_EQ(etat.anglesSinus[1], angle3Points(P[etat.sinus[2]], P[etat.dents[1]], P[etat.dents[2]], sortie));
}

TEST_F(MeasureTeeth, SeriesLengthsOnEveryShortMargin) {
    // corners, starts with a tooth -> teeth measured, sinuses measured, "i=" lines
    struct Cas {
        int coins;
        bool dentDAbord;
        size_t dents, sinus;
        int lignesI;
    };
    const Cas cas[] = {
        {1, true, 0, 0, 0},  {2, true, 0, 0, 0},  {3, true, 0, 1, 1},  {4, true, 1, 1, 1},  {5, true, 1, 2, 2},
        {1, false, 0, 0, 0}, {2, false, 0, 0, 0}, {3, false, 1, 0, 0}, {4, false, 1, 1, 1}, {5, false, 2, 1, 1},
    };
    for (const Cas& c : cas) {
        etat = EtatAnalyse(sortie);
        setMargin(marges::sawCorners(100, 40, c.coins, 120, 90, c.dentDAbord), c.dentDAbord);
        const Passe p = run();
        EXPECT_FALSE(p.statut.arret);
        expectToothSeries(c.dents);
        expectSinusSeries(c.sinus);
        EXPECT_EQ(std::count_if(p.lignes.begin(), p.lignes.end(), [](const std::string& l) { return l[0] == 'i'; }),
                  c.lignesI)
            << c.coins << " corners";
    }
}

TEST_F(MeasureTeeth, EmptyListsMeasureNothing) {
    setMargin(marges::sawCorners(100, 40, 3, 120, 90, false), false);
    etat.dents.clear();
    const Passe p = run();
    EXPECT_FALSE(p.statut.arret);
    EXPECT_EQ(p.lignes, (Lignes{"yyyy", "aucune dent mesurable : liste des dents ou des sinus vide", "pp"}));
    EXPECT_EQ(etat.decalage, 0);
    expectToothSeries(0);
    expectSinusSeries(0);
    EXPECT_FALSE(etat.dessinApical.empty());
}

TEST_F(MeasureTeeth, VerticalBaseFollowsTheExactRules) {
    // Base from (50, 10) to (50, 210), tip (150, 110). The base's angle is the
    // decimal pi/2, the perpendicular's the decimal pi, a hair above the true
    // value: its ends truncate to (200, 110) and (100, 109), not to one row.
    // Its line meets x = 50 at y = 108.5, so the foot is (50, 108).
    setMargin({Point(50, 10), Point(150, 110), Point(50, 210)}, false);
    run();
    ASSERT_EQ(etat.hauteursDents.size(), 1u);
    EXPECT_EQ(etat.largeursDents[0], 200.0);
    EXPECT_DOUBLE_EQ(etat.hauteursDents[0], std::hypot(100.0, 2.0));
    EXPECT_DOUBLE_EQ(etat.anglesDents[0], std::acos(0.0));
    const Segment h = heightSegment(Segment(Point(50, 10), Point(50, 210)), Point(150, 110), 100.0);
    EXPECT_EQ(h.p2, Point(50, 108));
}

TEST_F(MeasureTeeth, ApicalDrawingAccumulatesOnACopyOfThePicture) {
    setMargin(marges::sawCorners(100, 40, 7, 120, 90, false), false);
    const cv::Mat avant = etat.image.clone();
    run();
    EXPECT_EQ(cv::norm(etat.image, avant, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(etat.dessinApical, avant, cv::NORM_L1), 0.0);
    EXPECT_EQ(sortie.writes("drawing77.jpg"), 1);  // once, with every tooth's lines
    EXPECT_EQ(cv::norm(sortie.images["drawing77.jpg"], etat.dessinApical, cv::NORM_INF), 0.0);
    // Flank lines of all three teeth are on it, in white, above their tips.
    cv::Mat blanc;
    cv::inRange(etat.dessinApical, cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), blanc);
    for (int dent : etat.dents) {
        const Point t = etat.pointsMarge[dent];
        EXPECT_GT(cv::countNonZero(blanc(cv::Rect(t.x - 40, t.y - 40, 80, 40))), 60) << t;
    }
}

TEST_F(MeasureTeeth, RightFlankOnColumnZeroStopsTheRunWithStatusOne) {
    setMargin({Point(60, 0), Point(0, 60), Point(0, 120), Point(60, 180)}, false);
    // The tooth is (0, 60) between sinuses (60, 0) and (60, 180).
    etat.sinus = {etat.sinus[0], etat.dents[1]};
    etat.dents = {etat.dents[0]};
    const Passe p = run();
    EXPECT_TRUE(p.statut.arret);
    EXPECT_EQ(p.statut.statut, 1);
    EXPECT_EQ(p.lignes, (Lignes{"yyyy", "pp", "apical", "bug !"}));
    EXPECT_EQ(sortie.writes("drawing77.jpg"), 0);
}
