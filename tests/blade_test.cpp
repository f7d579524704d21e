#include "analytic_shapes.h"
#include "blade.h"
#include "leaf_finding.h"
#include "subpixel_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace testsupport;
using feuilles::ContourFerme;
using feuilles::CoupePetiole;
using feuilles::DentContour;
using feuilles::GenreDent;
using feuilles::measureBlade;
using feuilles::MesuresLimbe;

namespace {

const cv::Scalar papier(240, 242, 245), vert(40, 110, 50);

double triangleArea(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& c) {
    return 0.5 * std::abs((b - a).cross(c - a));
}

// The teeth of a toothed disk (vertex 2k sinus, 2k+1 tip) as outline indices.
std::vector<DentContour> teethOfToothedDisk(int dents, int decalage = 0, int pointsParSommet = 1) {
    const int n = 2 * dents * pointsParSommet;
    std::vector<DentContour> d;
    for (int k = 0; k < dents; ++k)
        d.push_back({(2 * k * pointsParSommet + decalage) % n, ((2 * k + 1) * pointsParSommet + decalage) % n,
                     ((2 * k + 2) * pointsParSommet + decalage) % n});
    return d;
}

// Exact polygons: the blade's arithmetic, with no sampling in the way.
TEST(MeasureBlade, ToothedPolygonExactly) {
    const int n = 24;
    const PolygoneMm etoile = toothedDiskMm({50, 50}, 13, 15, n);
    PolygoneMm sinus;
    double aireDents = 0.0;
    for (int k = 0; k < n; ++k) {
        sinus.push_back(etoile[2 * k]);
        aireDents += triangleArea(etoile[2 * k], etoile[2 * k + 1], etoile[(2 * k + 2) % (2 * n)]);
    }
    // Starting the outline inside a tooth (at a tip) changes nothing.
    for (int decalage : {0, 1, 5}) {
        ContourFerme contour(etoile.size());
        for (size_t i = 0; i < etoile.size(); ++i) contour[i] = etoile[(i + decalage) % etoile.size()];
        const int m = static_cast<int>(contour.size());
        const MesuresLimbe b = measureBlade(contour, teethOfToothedDisk(n, m - decalage), {}, 1.0, {1000, 1000});
        EXPECT_NEAR(b.aireCm2, areaOf(etoile) / 100.0, 1e-9) << decalage;
        EXPECT_NEAR(b.perimetreCm, perimeterOf(etoile) / 10.0, 1e-9);
        EXPECT_NEAR(b.aireInterneCm2, areaOf(sinus) / 100.0, 1e-9) << decalage;
        EXPECT_NEAR(b.perimetreInterneCm, perimeterOf(sinus) / 10.0, 1e-9) << decalage;
        EXPECT_NEAR(b.aireDentsCm2, aireDents / 100.0, 1e-9);
        EXPECT_NEAR(b.aireDentsCm2, b.aireCm2 - b.aireInterneCm2, 1e-9);
        EXPECT_NEAR(b.feretCm, 3.0, 1e-9);  // tip 0 to tip 12
        EXPECT_NEAR(b.feretMinCm, 3.0 * std::cos(CV_PI / n), 1e-9);
        EXPECT_NEAR(b.largeurAuFeretCm, 3.0, 1e-9);
        EXPECT_FALSE(b.margeEntiere);
        EXPECT_FALSE(b.coupeeParLeBord);
        EXPECT_EQ(b.longueurCoupeeCm, 0.0);
    }
}

// A subsidiary tooth on a primary's flank goes with the primary: cut once
// along the primary's sinus line, its area not counted twice.
TEST(MeasureBlade, SubsidiaryToothGoesWithItsPrimary) {
    // A square blade 100 wide with one primary tooth on its top edge,
    // carrying a small tooth on its right flank.
    const ContourFerme contour = {
        {0, 0}, {40, 0}, {50, -20}, {52, -16}, {55, -18}, {57, -12}, {60, 0}, {100, 0}, {100, 100}, {0, 100}};
    // Shoelace positive in these coordinates: x right, y down, walked as given.
    ASSERT_GT(feuilles::shoelaceArea(contour), 0.0);
    std::vector<DentContour> dents = {{1, 2, 6}, {3, 4, 5}};
    dents[1].genre = GenreDent::subsidiaire;
    const MesuresLimbe b = measureBlade(contour, dents, {}, 10.0, {5000, 5000});
    const PolygoneMm dent(contour.begin() + 1, contour.begin() + 7);
    EXPECT_NEAR(b.aireInterneCm2, 100.0 * 100.0 * 100.0 / 100.0, 1e-9);  // 10 mm per pixel
    EXPECT_NEAR(b.perimetreInterneCm, 400.0 * 10.0 / 10.0, 1e-9);
    EXPECT_NEAR(b.aireDentsCm2, areaOf(dent) * 100.0 / 100.0, 1e-9);
    EXPECT_NEAR(b.aireCm2 - b.aireInterneCm2, b.aireDentsCm2, 1e-9);
    // Alone, the subsidiary tooth is cut along its own line.
    const MesuresLimbe seule = measureBlade(contour, {dents[1]}, {}, 10.0, {5000, 5000});
    EXPECT_NEAR(seule.aireDentsCm2, triangleArea(contour[3], contour[4], contour[5]) * 100.0 / 100.0, 1e-9);
}

TEST(MeasureBlade, EntireAndDegenerateOutlines) {
    const ContourFerme carre = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const MesuresLimbe b = measureBlade(carre, {}, {}, 1.0, {100, 100});
    EXPECT_TRUE(b.margeEntiere);
    EXPECT_NEAR(b.aireCm2, 1.0, 1e-12);
    EXPECT_NEAR(b.perimetreInterneCm, b.perimetreCm, 1e-12);
    EXPECT_NEAR(b.feretCm, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(b.feretMinCm, 1.0, 1e-12);
    EXPECT_EQ(measureBlade({{0, 0}, {1, 1}}, {}, {}, 1.0, {10, 10}).aireCm2, 0.0);
    EXPECT_EQ(measureBlade(carre, {}, {}, 0.0, {100, 100}).aireCm2, 0.0);
    // Teeth with indices off the outline are ignored, not read.
    EXPECT_TRUE(measureBlade(carre, {{-1, 7, 99}}, {}, 1.0, {100, 100}).margeEntiere);
}

// The whole chain on drawn pictures: find the leaf, its sub-pixel outline,
// its blade; against the exact shape.
struct Cas {
    std::string nom;
    double dpi;
};

class BladeOnPicture : public ::testing::TestWithParam<double> {};

int nearestIndex(const ContourFerme& c, const cv::Point2d& p) {
    int meilleur = 0;
    for (int i = 1; i < static_cast<int>(c.size()); ++i)
        if (cv::norm(c[i] - p) < cv::norm(c[meilleur] - p)) meilleur = i;
    return meilleur;
}

ContourFerme outlineOfOnlyLeaf(const cv::Mat& image, double dpi) {
    const feuilles::FeuillesDuScan f = feuilles::findLeaves(image, dpi);
    if (f.feuilles.size() != 1) return {};
    return feuilles::subpixelOutline(image, f.feuilles[0], dpi);
}

TEST_P(BladeOnPicture, ToothedDisk) {
    const double dpi = GetParam(), mmParPixel = 25.4 / dpi;
    const int n = 24;
    const PolygoneMm etoile = toothedDiskMm({18, 18}, 13, 15, n);
    const ContourFerme contour = outlineOfOnlyLeaf(drawCoverage(etoile, dpi, {36, 36}, papier, vert), dpi);
    ASSERT_FALSE(contour.empty());
    std::vector<DentContour> dents;
    PolygoneMm sinus;
    double aireDents = 0.0;
    for (int k = 0; k < n; ++k) {
        const cv::Point2d s0 = etoile[2 * k], t = etoile[2 * k + 1], s1 = etoile[(2 * k + 2) % (2 * n)];
        dents.push_back({nearestIndex(contour, toScanPixels(s0, dpi)), nearestIndex(contour, toScanPixels(t, dpi)),
                         nearestIndex(contour, toScanPixels(s1, dpi))});
        sinus.push_back(s0);
        aireDents += triangleArea(s0, t, s1);
    }
    const MesuresLimbe b = measureBlade(contour, dents, {}, mmParPixel, {1000000, 1000000});
    const double tolerancePerimetre = dpi == 300.0 ? 0.015 : 0.01;  // sharp corners at 300 dpi (see the outline's test)
    EXPECT_NEAR(b.perimetreCm, perimeterOf(etoile) / 10.0, tolerancePerimetre * perimeterOf(etoile) / 10.0);
    EXPECT_NEAR(b.aireCm2, areaOf(etoile) / 100.0, 0.01 * areaOf(etoile) / 100.0);
    EXPECT_NEAR(b.perimetreInterneCm, perimeterOf(sinus) / 10.0, 0.01 * perimeterOf(sinus) / 10.0);
    EXPECT_NEAR(b.aireInterneCm2, areaOf(sinus) / 100.0, 0.01 * areaOf(sinus) / 100.0);
    EXPECT_NEAR(b.aireDentsCm2, aireDents / 100.0, 0.03 * aireDents / 100.0);
    EXPECT_NEAR(b.aireDentsCm2, b.aireCm2 - b.aireInterneCm2, 1e-9);
    EXPECT_NEAR(b.feretCm, 3.0, 0.005 * 3.0);
    EXPECT_NEAR(b.feretMinCm, 3.0 * std::cos(CV_PI / n), 0.005 * 3.0);
    EXPECT_FALSE(b.margeEntiere);
    RecordProperty("perimeter_error_percent", std::to_string(100.0 * (b.perimetreCm / (perimeterOf(etoile) / 10.0) - 1.0)));
    RecordProperty("internal_perimeter_error_percent", std::to_string(100.0 * (b.perimetreInterneCm / (perimeterOf(sinus) / 10.0) - 1.0)));
    RecordProperty("area_error_percent", std::to_string(100.0 * (b.aireCm2 / (areaOf(etoile) / 100.0) - 1.0)));
    RecordProperty("tooth_area_error_percent", std::to_string(100.0 * (b.aireDentsCm2 / (aireDents / 100.0) - 1.0)));
    RecordProperty("feret_error_percent", std::to_string(100.0 * (b.feretCm / 3.0 - 1.0)));
    RecordProperty("min_feret_error_percent", std::to_string(100.0 * (b.feretMinCm / (3.0 * std::cos(CV_PI / n)) - 1.0)));
}

TEST_P(BladeOnPicture, EntireEllipse) {
    const double dpi = GetParam(), mmParPixel = 25.4 / dpi;
    const PolygoneMm ellipse = ellipseMm({25, 18}, 19, 9, 30);
    const ContourFerme contour = outlineOfOnlyLeaf(drawCoverage(ellipse, dpi, {50, 36}, papier, vert), dpi);
    ASSERT_FALSE(contour.empty());
    const MesuresLimbe b = measureBlade(contour, {}, {}, mmParPixel, {1000000, 1000000});
    EXPECT_TRUE(b.margeEntiere);
    EXPECT_NEAR(b.perimetreCm, perimeterOf(ellipse) / 10.0, 0.01 * perimeterOf(ellipse) / 10.0);
    EXPECT_EQ(b.perimetreInterneCm, b.perimetreCm);
    EXPECT_NEAR(b.aireCm2, CV_PI * 19 * 9 / 100.0, 0.01 * CV_PI * 19 * 9 / 100.0);
    EXPECT_EQ(b.aireDentsCm2, 0.0);
    EXPECT_NEAR(b.feretCm, 3.8, 0.005 * 3.8);
    EXPECT_NEAR(b.feretMinCm, 1.8, 0.005 * 1.8);
    EXPECT_NEAR(b.largeurAuFeretCm, 1.8, 0.005 * 1.8);
    RecordProperty("feret_error_percent", std::to_string(100.0 * (b.feretCm / 3.8 - 1.0)));
    RecordProperty("min_feret_error_percent", std::to_string(100.0 * (b.feretMinCm / 1.8 - 1.0)));
}

TEST_P(BladeOnPicture, CutByTheLeftEdge) {
    const double dpi = GetParam(), mmParPixel = 25.4 / dpi;
    const cv::Mat image = drawCoverage(circleMm({5, 20}, 12), dpi, {40, 40}, papier, vert);
    const ContourFerme contour = outlineOfOnlyLeaf(image, dpi);
    ASSERT_FALSE(contour.empty());
    const MesuresLimbe b = measureBlade(contour, {}, {}, mmParPixel, image.size());
    const double corde = 2.0 * std::sqrt(12.0 * 12.0 - 5.0 * 5.0) / 10.0;
    const double arc = 2.0 * std::acos(-5.0 / 12.0) * 12.0 / 10.0;
    const double aire = (CV_PI * 144.0 - (144.0 * std::acos(5.0 / 12.0) - 5.0 * std::sqrt(144.0 - 25.0))) / 100.0;
    EXPECT_TRUE(b.coupeeParLeBord);
    EXPECT_NEAR(b.longueurCoupeeCm, corde, 0.01 * corde);
    EXPECT_NEAR(b.perimetreCm, arc + corde, 0.01 * (arc + corde));
    EXPECT_NEAR(b.aireCm2, aire, 0.01 * aire);
}

// A blade with its petiole: the cut at the insertion leaves the blade alone.
TEST_P(BladeOnPicture, PetioleCutOff) {
    const double dpi = GetParam(), mmParPixel = 25.4 / dpi;
    // An ellipse 30 x 16 mm along x, a petiole 1.5 mm wide and 10 mm long
    // leaving its left end.
    const double a = 15, bAxe = 8, w = 1.5, longueurPetiole = 10;
    const cv::Point2d c(25, 15);
    const double t0 = std::asin((w / 2) / bAxe);  // where the petiole's sides meet the blade
    const double x0 = -a * std::cos(t0);
    PolygoneMm limbe, feuille;
    const int cotes = 100000;
    for (int k = 0; k <= cotes; ++k) {
        const double t = (CV_PI + t0) + (2.0 * CV_PI - 2.0 * t0) * k / cotes;
        limbe.push_back(c + cv::Point2d(a * std::cos(t), bAxe * std::sin(t)));
    }
    feuille = limbe;
    feuille.push_back(c + cv::Point2d(x0 - longueurPetiole, w / 2));
    feuille.push_back(c + cv::Point2d(x0 - longueurPetiole, -w / 2));
    const ContourFerme contour = outlineOfOnlyLeaf(drawCoverage(feuille, dpi, {45, 30}, papier, vert), dpi);
    ASSERT_FALSE(contour.empty());
    // The cut: from the blade's side at the petiole's lower edge (y = +w/2,
    // where the positive walk leaves the petiole) round to its upper edge.
    CoupePetiole coupe;
    coupe.debut = nearestIndex(contour, toScanPixels(limbe.front(), dpi));
    coupe.fin = nearestIndex(contour, toScanPixels(limbe.back(), dpi));
    const MesuresLimbe b = measureBlade(contour, {}, coupe, mmParPixel, {1000000, 1000000});
    // One of the two walks is the blade, the other the petiole: the blade's
    // is the larger.
    const double perimetreLimbe = perimeterOf(limbe), aireLimbe = areaOf(limbe);
    EXPECT_NEAR(b.perimetreCm, perimetreLimbe / 10.0, 0.01 * perimetreLimbe / 10.0);
    EXPECT_NEAR(b.aireCm2, aireLimbe / 100.0, 0.01 * aireLimbe / 100.0);
    EXPECT_NEAR(b.feretCm, 3.0, 0.005 * 3.0);
    const feuilles::MesuresPetiole p = feuilles::measurePetiole(contour, coupe, mmParPixel);
    EXPECT_NEAR(p.largeurCm, w / 10.0, 0.5 * mmParPixel / 10.0 + 0.02 * w / 10.0);
    const double airePetiole = areaOf(feuille) - aireLimbe;
    EXPECT_NEAR(p.aireCm2, airePetiole / 100.0, 0.05 * airePetiole / 100.0);
    EXPECT_NEAR(p.aireCm2 + b.aireCm2, areaOf(feuille) / 100.0, 0.01 * areaOf(feuille) / 100.0);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, BladeOnPicture, ::testing::Values(300.0, 600.0, 1200.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "dpi"; });

}  // namespace
