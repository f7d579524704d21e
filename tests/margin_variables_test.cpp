// The margin variables on margins whose answers are known by construction,
// and on a generated leaf against the literal form from the margin pixels.

#include "margin_literal.h"
#include "margin_variables.h"
#include "margins.h"
#include "results_table.h"
#include "run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace revadivo;
using namespace testsupport;

namespace {

/// The teeth of a hand-made margin: each tip between the sinuses on either side.
std::vector<DentMesuree> teethOf(const marges::Marge& m) {
    std::vector<DentMesuree> dents;
    for (int t : m.dents) {
        int avant = -1, apres = -1;
        for (int s : m.sinus) {
            if (s < t) avant = s;
            if (s > t && apres < 0) apres = s;
        }
        if (avant >= 0 && apres >= 0) dents.push_back({avant, t, apres});
    }
    return dents;
}

struct Cas {
    const char* nom;
    std::vector<cv::Point> coins;  ///< sinus, tip, sinus, ... from left to right
    int dents;
    double longueur, interne, aire;  ///< pixels, square pixels
};

}  // namespace

TEST(MarginVariables, ShapesKnownByConstruction) {
    const double r2 = std::sqrt(2.0);
    const std::vector<Cas> cas = {
        // 45° flanks: 10 diagonal steps up and down per tooth, chord 20, triangle 20 x 10 / 2.
        {"triangle wave", marges::sawCorners(0, 0, 9, 20, 10, false), 4, 4 * 20 * r2, 80, 4 * 100},
        // A diagonal rise to the tip straight above the next sinus, then a vertical fall.
        {"sawtooth", marges::sawCorners(0, 0, 7, 10, 10, false, 1.0), 3, 3 * (10 * r2 + 10), 30, 3 * 50},
        // Tips on the line of the sinuses: the margin is its own chord.
        {"flat margin", marges::sawCorners(0, 0, 5, 30, 0, false), 2, 60, 60, 0},
        // One square tooth: up 10, across 20, down 10.
        {"single tooth", {{0, 0}, {0, 10}, {10, 10}, {20, 10}, {20, 0}}, 1, 40, 20, 200},
        // A margin that crosses its chord: above and below cancel out, the area is net.
        {"crossing its chord", {{0, 10}, {10, 20}, {20, 10}, {30, 0}, {40, 10}}, 1, 40 * r2, 40, 0},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // The single tooth's and the crossing margin's middle corners are all
        // on one tooth: only the ends are sinuses.
        marges::Marge m = marges::makeMargin(c.coins, false);
        if (c.dents == 1) {
            m.sinus = {0, static_cast<int>(m.points.size()) - 1};
            m.dents = {static_cast<int>(m.points.size()) / 2};
        }
        const std::vector<DentMesuree> dents = teethOf(m);
        ASSERT_EQ(static_cast<int>(dents.size()), c.dents);
        const VariablesMargePixels v = computeMarginVariables(m.points, dents);
        EXPECT_EQ(v.nombreDents, c.dents);
        EXPECT_NEAR(v.longueurMarge, c.longueur, 1e-9);
        EXPECT_NEAR(v.longueurMargeInterne, c.interne, 1e-9);
        EXPECT_NEAR(v.aireDents, c.aire, 1e-9);
        ASSERT_EQ(v.airesDents.size(), dents.size());
        for (double a : v.airesDents) EXPECT_NEAR(a, c.aire / c.dents, 1e-9);
    }
}

TEST(MarginVariables, RatiosInMillimetresAndCentimetres) {
    // Four 45° teeth 20 px wide: raw 80√2 px, internal 80 px, 400 px².
    const marges::Marge m = marges::makeMargin(marges::sawCorners(0, 0, 9, 20, 10, false), false);
    const VariablesMarge v = convertMarginVariables(computeMarginVariables(m.points, teethOf(m)), mmParPixel);
    const double interneMm = 80 * mmParPixel, aireMm2 = 400 * mmParPixel * mmParPixel;
    EXPECT_EQ(v.nombreDents, 4);
    EXPECT_NEAR(v.longueurMargeMm, 80 * std::sqrt(2.0) * mmParPixel, 1e-12);
    EXPECT_NEAR(v.longueurMargeInterneMm, interneMm, 1e-12);
    EXPECT_NEAR(v.aireDentsMm2, aireMm2, 1e-12);
    EXPECT_NEAR(v.aireMoyenneDentMm2, aireMm2 / 4, 1e-12);
    EXPECT_NEAR(v.dentsParCm, 4 / (interneMm / 10), 1e-9);
    EXPECT_NEAR(v.rapportPerimetres, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(v.aireParPerimetreInterne, aireMm2 / (interneMm / 10), 1e-12);
}

TEST(MarginVariables, RatiosAreNotNumbersWithoutInternalLength) {
    VariablesMargePixels pixels;
    pixels.nombreDents = 1;
    pixels.longueurMarge = 12;
    pixels.airesDents = {5};
    pixels.aireDents = 5;
    const VariablesMarge v = convertMarginVariables(pixels, 1.0);
    EXPECT_TRUE(std::isnan(v.dentsParCm));
    EXPECT_TRUE(std::isnan(v.rapportPerimetres));
    EXPECT_TRUE(std::isnan(v.aireParPerimetreInterne));
    EXPECT_EQ(v.aireMoyenneDentMm2, 5);
    EXPECT_TRUE(std::isnan(convertMarginVariables({}, 1.0).aireMoyenneDentMm2));
}

TEST(MarginVariables, GeneratedLeafEqualsTheLiteralForm) {
    for (const leafgen::ParametresFeuille& p : {toothedLeaf(false), toothedLeaf(true), doublySerrateLeaf()}) {
        CourseEnMemoire c(leafgen::generateLeaf(p).image);
        ASSERT_FALSE(runStages(c.etat, nullptr, "symmetry").arret);
        const std::vector<DentMesuree> dents = tableTeeth(c.etat);
        ASSERT_GE(dents.size(), 2u);
        ASSERT_EQ(dents.size(), c.etat.largeursDents.size());
        // The rows of the table share their sinuses end to end.
        for (size_t k = 1; k < dents.size(); ++k) EXPECT_EQ(dents[k].sinusAvant, dents[k - 1].sinusApres);
        const VariablesMargePixels v = computeMarginVariables(c.etat.pointsMarge, dents);
        const literal::VariablesMargeLitterales l = literal::computeMarginVariables(c.etat.pointsMarge, dents);
        EXPECT_NEAR(v.longueurMarge, l.longueurMarge, 1e-9 * l.longueurMarge);
        EXPECT_NEAR(v.longueurMargeInterne, l.longueurMargeInterne, 1e-9 * l.longueurMargeInterne);
        EXPECT_NEAR(v.aireDents, l.aireDents, 1e-9 * l.aireDents);
        ASSERT_EQ(v.airesDents.size(), l.airesDents.size());
        for (size_t k = 0; k < v.airesDents.size(); ++k) EXPECT_NEAR(v.airesDents[k], l.airesDents[k], 1e-6);
        // A toothed margin is longer than its chords, and each tooth has an area.
        EXPECT_GT(v.longueurMarge, v.longueurMargeInterne);
        for (double a : v.airesDents) EXPECT_GT(a, 0);
    }
}
