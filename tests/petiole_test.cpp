#include "analytic_shapes.h"
#include "blade.h"
#include "leaf_finding.h"
#include "petiole.h"
#include "subpixel_outline.h"
#include "test_support.h"
#include "whole_leaf_generator.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <string>

using namespace testsupport;

namespace {

const cv::Scalar papier(240, 242, 245), vert(40, 110, 50);

struct Feuille {
    cv::Mat image;
    feuilles::FeuilleTrouvee trouvee;
    feuilles::ContourFerme contour;
};

Feuille findOnlyLeaf(const cv::Mat& image, double dpi) {
    Feuille f{image, {}, {}};
    feuilles::FeuillesDuScan r = feuilles::findLeaves(image, dpi);
    if (r.feuilles.size() != 1) return f;
    f.trouvee = r.feuilles[0];
    f.contour = feuilles::subpixelOutline(image, f.trouvee, dpi);
    return f;
}

// An elliptic blade 30 x 16 mm along x with a petiole `w` wide and
// `longueur` long at its left end; `limbe` gets the blade alone, closed
// across the petiole's insertion.
PolygoneMm leafWithPetiole(double w, double longueur, PolygoneMm& limbe) {
    const double a = 15, b = 8;
    const cv::Point2d c(32, 15);
    const double t0 = std::asin((w / 2) / b);
    const double x0 = -a * std::cos(t0);
    limbe.clear();
    for (int k = 0; k <= 100000; ++k) {
        const double t = (CV_PI + t0) + (2.0 * CV_PI - 2.0 * t0) * k / 100000;
        limbe.push_back(c + cv::Point2d(a * std::cos(t), b * std::sin(t)));
    }
    PolygoneMm feuille = limbe;
    feuille.push_back(c + cv::Point2d(x0 - longueur, w / 2));
    feuille.push_back(c + cv::Point2d(x0 - longueur, -w / 2));
    return feuille;
}

class FindPetiole : public ::testing::TestWithParam<double> {};

TEST_P(FindPetiole, CutsTheStalkOffAtItsInsertion) {
    const double dpi = GetParam(), mmParPixel = 25.4 / dpi;
    PolygoneMm limbe;
    const PolygoneMm feuille = leafWithPetiole(1.5, 10, limbe);
    const Feuille f = findOnlyLeaf(drawCoverage(feuille, dpi, {50, 30}, papier, vert), dpi);
    ASSERT_FALSE(f.contour.empty());
    const feuilles::CoupePetiole coupe = feuilles::findPetiole(f.trouvee, f.contour, dpi);
    ASSERT_TRUE(coupe.presente());
    // Both ends of the cut near the insertion: the blade's left end.
    for (int i : {coupe.debut, coupe.fin}) {
        const cv::Point2d mm = (f.contour[i] + cv::Point2d(0.5, 0.5)) * mmParPixel;
        EXPECT_NEAR(mm.x, 17.0, 0.6) << mm;
        EXPECT_NEAR(std::abs(mm.y - 15.0), 0.75, 0.75) << mm;
    }
    const feuilles::MesuresLimbe b = feuilles::measureBlade(f.contour, {}, coupe, mmParPixel, f.image.size());
    EXPECT_NEAR(b.perimetreCm, perimeterOf(limbe) / 10.0, 0.01 * perimeterOf(limbe) / 10.0);
    EXPECT_NEAR(b.aireCm2, areaOf(limbe) / 100.0, 0.01 * areaOf(limbe) / 100.0);
    const feuilles::MesuresPetiole p = feuilles::measurePetiole(f.contour, coupe, mmParPixel);
    EXPECT_NEAR(p.largeurCm, 0.15, 0.05);
    EXPECT_NEAR(p.aireCm2, 0.15 * 1.0, 0.2 * 0.15);
    RecordProperty("blade_perimeter_error_percent",
                   std::to_string(100.0 * (b.perimetreCm / (perimeterOf(limbe) / 10.0) - 1.0)));
    RecordProperty("petiole_width_mm", std::to_string(10.0 * p.largeurCm));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FindPetiole, ::testing::Values(300.0, 600.0, 1200.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "dpi"; });

// A blade narrowing to its petiole in a wedge (sides 50 degrees apart):
// the disk that finds the stalk cannot enter the wedge's last 2.4 mm
// either, but the cut goes where the stalk's parallel sides end, its
// length the stalk's width.
PolygoneMm wedgeLeaf(double w, PolygoneMm& limbe) {
    const double demi = 0.5 * w, x0 = 10.0;
    const double dx = (8.0 - demi) / std::tan(25.0 * CV_PI / 180.0);
    limbe = {{x0, 15 - demi}, {x0 + dx, 7}, {x0 + dx + 14, 15}, {x0 + dx, 23}, {x0, 15 + demi}};
    PolygoneMm feuille = limbe;
    feuille.push_back({x0 - 8.0, 15 + demi});
    feuille.push_back({x0 - 8.0, 15 - demi});
    return feuille;
}

class FindPetioleWedge : public ::testing::TestWithParam<double> {};

TEST_P(FindPetioleWedge, CutsWhereTheStalksSidesEnd) {
    const double dpi = GetParam(), mmParPixel = 25.4 / dpi, w = 0.8;
    PolygoneMm limbe;
    const Feuille f = findOnlyLeaf(drawCoverage(wedgeLeaf(w, limbe), dpi, {50, 30}, papier, vert), dpi);
    ASSERT_FALSE(f.contour.empty());
    const feuilles::CoupePetiole coupe = feuilles::findPetiole(f.trouvee, f.contour, dpi);
    ASSERT_TRUE(coupe.presente());
    for (int i : {coupe.debut, coupe.fin}) {
        const cv::Point2d mm = (f.contour[i] + cv::Point2d(0.5, 0.5)) * mmParPixel;
        EXPECT_NEAR(mm.x, 10.0, 0.4) << mm;
    }
    const feuilles::MesuresPetiole p = feuilles::measurePetiole(f.contour, coupe, mmParPixel);
    EXPECT_NEAR(10.0 * p.largeurCm, w, 0.15 * w);
    const feuilles::MesuresLimbe b = feuilles::measureBlade(f.contour, {}, coupe, mmParPixel, f.image.size());
    EXPECT_NEAR(b.perimetreCm, perimeterOf(limbe) / 10.0, 0.01 * perimeterOf(limbe) / 10.0);
    EXPECT_NEAR(b.aireCm2, areaOf(limbe) / 100.0, 0.01 * areaOf(limbe) / 100.0);
    RecordProperty("petiole_width_mm", std::to_string(10.0 * p.largeurCm));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FindPetioleWedge, ::testing::Values(300.0, 600.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "dpi"; });

// Generated leaves scanned finely, where the blade's edge rounded into the
// stalk by the scan's blur shows over many pixels: the cut's two ends lie
// at the generator's insertion points (each side's own: the blade's two
// halves need not start level), and its length, `petiole_width`, is the
// stalk's width there, not the width a little way into the flare.
TEST(FindPetiole, GeneratedLeavesAtTheirInsertion) {
    struct Cas {
        std::string genre;
        uint32_t graine;
    };
    const double dpi = 1200.0, mmParPixel = 25.4 / dpi;
    for (const Cas& c : std::vector<Cas>{{"asymmetric", 5}, {"plain", 8}}) {
        cv::RNG rng(c.graine);
        leafgen::ParametresPlanche p;
        p.dpi = dpi;
        p.nombreFeuilles = 1;
        p.formes = {leafgen::drawLeafShape(c.genre, 35.0, rng)};
        p.fond = "clair";
        p.etiquette = p.regle = false;
        p.poussieres = 0;
        p.graine = c.graine;
        const leafgen::PlancheGeneree planche = leafgen::generateSheet(p);
        ASSERT_TRUE(planche.erreur.empty()) << c.genre << ": " << planche.erreur;
        const leafgen::VeriteFeuilleEntiere& vrai = planche.feuilles.at(0);
        ASSERT_TRUE(vrai.petiole) << c.genre;
        const Feuille f = findOnlyLeaf(planche.image, dpi);
        ASSERT_FALSE(f.contour.empty()) << c.genre;
        const feuilles::CoupePetiole coupe = feuilles::findPetiole(f.trouvee, f.contour, dpi);
        ASSERT_TRUE(coupe.presente()) << c.genre;
        const feuilles::MesuresPetiole m = feuilles::measurePetiole(f.contour, coupe, mmParPixel);
        EXPECT_NEAR(m.largeurCm, vrai.largeurPetioleCm, 0.02 * vrai.largeurPetioleCm) << c.genre;
        for (int i : {coupe.debut, coupe.fin}) {
            const double ecartMm = std::min(cv::norm(f.contour[i] - vrai.insertion[0]),
                                            cv::norm(f.contour[i] - vrai.insertion[1])) * mmParPixel;
            EXPECT_LT(ecartMm, 0.25 * 10.0 * vrai.largeurPetioleCm) << c.genre << " " << f.contour[i];
        }
        RecordProperty(c.genre + "_petiole_width_error_percent",
                       std::to_string(100.0 * (m.largeurCm / vrai.largeurPetioleCm - 1.0)));
        RecordProperty(c.genre + "_petiole_area_error_percent",
                       std::to_string(100.0 * (m.aireCm2 / vrai.airePetioleCm2 - 1.0)));
    }
}

// What finding the leaves keeps of a thin petiole (its opening takes off
// what is narrower than 0.5 mm) may be a stub 3.5 mm long: still a
// petiole, cut where it enters the blade.
TEST(FindPetiole, ShortStubOfAThinPetiole) {
    const double dpi = 600.0, mmParPixel = 25.4 / dpi;
    PolygoneMm limbe;
    const Feuille f = findOnlyLeaf(drawCoverage(leafWithPetiole(0.6, 3.5, limbe), dpi, {50, 30}, papier, vert), dpi);
    ASSERT_FALSE(f.contour.empty());
    const feuilles::CoupePetiole coupe = feuilles::findPetiole(f.trouvee, f.contour, dpi);
    ASSERT_TRUE(coupe.presente());
    EXPECT_NEAR(10.0 * feuilles::measurePetiole(f.contour, coupe, mmParPixel).largeurCm, 0.6, 0.1);
    const feuilles::MesuresLimbe b = feuilles::measureBlade(f.contour, {}, coupe, mmParPixel, f.image.size());
    EXPECT_NEAR(b.perimetreCm, perimeterOf(limbe) / 10.0, 0.01 * perimeterOf(limbe) / 10.0);
}

// Teeth, a blunt blade and a stub too short are no petiole.
TEST(FindPetiole, NoneOnTeethOrAnEntireBladeOrAShortStub) {
    const double dpi = 600.0;
    PolygoneMm limbe;
    const std::vector<std::pair<std::string, PolygoneMm>> formes = {
        {"teeth 2 mm high", toothedDiskMm({18, 18}, 13, 15, 24)},
        {"teeth 3 mm high and narrow", toothedDiskMm({18, 18}, 12, 15, 30)},
        {"entire ellipse", ellipseMm({22, 15}, 15, 8, 20)},
        {"stub 2 mm long", leafWithPetiole(1.5, 2.0, limbe)},
    };
    for (const auto& [nom, forme] : formes) {
        const Feuille f = findOnlyLeaf(drawCoverage(forme, dpi, {45, 36}, papier, vert), dpi);
        ASSERT_FALSE(f.contour.empty()) << nom;
        EXPECT_FALSE(feuilles::findPetiole(f.trouvee, f.contour, dpi).presente()) << nom;
    }
}

// Real scans where present: each beech leaf has its petiole on its outline,
// but leaf 4, whose stalk lies under a white spot.
TEST(FindPetiole, RealBeechLeaves) {
    const cv::Mat image = cv::imread((realLeavesDir() / "originals" / "demo_image.jpg").string(), cv::IMREAD_COLOR);
    if (image.empty()) GTEST_SKIP() << "no real scans";
    const double dpi = 230.0;
    const feuilles::FeuillesDuScan r = feuilles::findLeaves(image, dpi);
    ASSERT_EQ(r.feuilles.size(), 6u);
    for (const feuilles::FeuilleTrouvee& f : r.feuilles) {
        const feuilles::ContourFerme contour = feuilles::subpixelOutline(image, f, dpi);
        const feuilles::CoupePetiole coupe = feuilles::findPetiole(f, contour, dpi);
        ASSERT_EQ(coupe.presente(), f.numero != 4) << f.numero;
        if (!coupe.presente()) continue;
        // These beech petioles are 1 to 2 mm wide where their parallel
        // sides end and the blade starts (the disk's cut, inside the base,
        // read 1.5 to 3.5 mm), and the cut is at the blade's base: the
        // lowest part of these upright leaves.
        const feuilles::MesuresPetiole p = feuilles::measurePetiole(contour, coupe, 25.4 / dpi);
        EXPECT_GT(p.largeurCm, 0.10) << f.numero;
        EXPECT_LT(p.largeurCm, 0.20) << f.numero;
        EXPECT_GT(contour[coupe.debut].y, f.cadre.y + 0.8 * f.cadre.height) << f.numero;
    }
}

// Grape leaves on graph paper: one with its long petiole standing out of
// the blade, the others with the petiole lying over the blade, where no cut
// is needed.
TEST(FindPetiole, RealGrapeLeavesOnGraphPaper) {
    struct Cas {
        std::string fichier;
        bool petiole;
    };
    int vus = 0;
    for (const Cas& c : std::vector<Cas>{{"301_AHMEUR_BOU_AHMEUR_ID02.jpg", true},
                                         {"300_AHMEUR_BOU_AHMEUR_ID01.jpg", false},
                                         {"304_AHMEUR_BOU_AHMEUR_ID05.jpg", false}}) {
        const cv::Mat image = cv::imread((realLeavesDir() / "originals" / c.fichier).string(), cv::IMREAD_COLOR);
        if (image.empty()) continue;
        ++vus;
        const double dpi = 300.0;
        const feuilles::FeuillesDuScan r = feuilles::findLeaves(image, dpi);
        ASSERT_EQ(r.feuilles.size(), 1u) << c.fichier;
        const feuilles::ContourFerme contour = feuilles::subpixelOutline(image, r.feuilles[0], dpi);
        const feuilles::CoupePetiole coupe = feuilles::findPetiole(r.feuilles[0], contour, dpi);
        ASSERT_EQ(coupe.presente(), c.petiole) << c.fichier;
        if (!c.petiole) continue;
        // About 3 mm wide and 7 cm long.
        const feuilles::MesuresPetiole p = feuilles::measurePetiole(contour, coupe, 25.4 / dpi);
        EXPECT_GT(p.largeurCm, 0.15);
        EXPECT_LT(p.largeurCm, 0.45);
        EXPECT_GT(p.aireCm2, 1.0);
        EXPECT_LT(p.aireCm2, 3.5);
    }
    if (vus == 0) GTEST_SKIP() << "no real scans";
}

}  // namespace
