#include "leaf_finding.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

using feuilles::FeuilleTrouvee;
using feuilles::FeuillesDuScan;
using feuilles::findLeaves;

namespace {

// A scan drawn in millimetres: leaves, a label card, a ruler, a colour card,
// dust, a printed grid, on a plain background.
struct FeuilleDessinee {
    cv::Point2d centreMm;
    double longueurMm, largeurMm, angleDeg;
    double petioleMm = 0.0;            // 0: none
    cv::Scalar couleur = cv::Scalar(45, 115, 55);  // BGR: a green leaf
    double trouMm = 0.0;               // diameter of a hole at the blade's centre, 0: none
    int lobes = 0;                     // palmate: this many lobes, each the size of the blade, fanned out
};

struct Scene {
    std::string nom;
    double dpi;
    cv::Size2d tailleMm;
    cv::Scalar fond;
    std::vector<FeuilleDessinee> feuilles;
    bool etiquette = false, regle = false, carteCouleurs = false, poussieres = false, quadrillage = false;
    // What findLeaves must give.
    int nombreFeuilles;
    int coupees = 0;
    int touchantes = 0;
};

cv::Point toPixels(const cv::Point2d& mm, double dpi) {
    return cv::Point(static_cast<int>(std::lround(mm.x * dpi / 25.4)), static_cast<int>(std::lround(mm.y * dpi / 25.4)));
}

// An ovate blade: an ellipse narrowed towards its tip; its base at -x.
std::vector<cv::Point> bladeOutline(const FeuilleDessinee& f, double dpi) {
    std::vector<cv::Point> points;
    const double a = f.angleDeg * CV_PI / 180.0;
    for (int k = 0; k < 720; ++k) {
        const double t = 2.0 * CV_PI * k / 720.0;
        const double x = 0.5 * f.longueurMm * std::cos(t);
        const double y = 0.5 * f.largeurMm * std::sin(t) * (1.0 - 0.25 * std::cos(t));
        points.push_back(toPixels(f.centreMm + cv::Point2d(x * std::cos(a) - y * std::sin(a),
                                                            x * std::sin(a) + y * std::cos(a)), dpi));
    }
    return points;
}

cv::Point2d alongLeaf(const FeuilleDessinee& f, double xMm) {
    const double a = f.angleDeg * CV_PI / 180.0;
    return f.centreMm + cv::Point2d(xMm * std::cos(a), xMm * std::sin(a));
}

cv::Mat drawScene(const Scene& s) {
    const double ppmm = s.dpi / 25.4;
    cv::Mat image(cv::Size(static_cast<int>(s.tailleMm.width * ppmm), static_cast<int>(s.tailleMm.height * ppmm)),
                  CV_8UC3, s.fond);
    const auto px = [&](double mm) { return std::max(1, static_cast<int>(std::lround(mm * ppmm))); };
    if (s.quadrillage) {
        // Graph paper: thin red lines every millimetre, thicker every centimetre.
        for (double mm = 0; mm < std::max(s.tailleMm.width, s.tailleMm.height); mm += 1.0) {
            const bool fort = std::fmod(mm, 10.0) < 0.5;
            const cv::Scalar encre = fort ? cv::Scalar(110, 120, 235) : cv::Scalar(170, 180, 245);
            const int epaisseur = fort ? px(0.25) : 1;
            cv::line(image, toPixels({mm, 0}, s.dpi), toPixels({mm, s.tailleMm.height}, s.dpi), encre, epaisseur);
            cv::line(image, toPixels({0, mm}, s.dpi), toPixels({s.tailleMm.width, mm}, s.dpi), encre, epaisseur);
        }
    }
    for (const FeuilleDessinee& f : s.feuilles) {
        if (f.petioleMm > 0.0)
            cv::line(image, toPixels(alongLeaf(f, -0.45 * f.longueurMm), s.dpi),
                     toPixels(alongLeaf(f, -0.5 * f.longueurMm - f.petioleMm), s.dpi), f.couleur * 0.8, px(1.2));
        if (f.lobes > 0) {
            // Lobes fanned over 150 degrees from the blade's base, with a
            // disk joining them: a maple-like leaf, one leaf.
            for (int k = 0; k < f.lobes; ++k) {
                FeuilleDessinee lobe = f;
                lobe.angleDeg = f.angleDeg - 75.0 + 150.0 * k / (f.lobes - 1);
                lobe.centreMm = alongLeaf(f, -0.5 * f.longueurMm) + 0.5 * f.longueurMm *
                    cv::Point2d(std::cos(lobe.angleDeg * CV_PI / 180), std::sin(lobe.angleDeg * CV_PI / 180));
                cv::fillPoly(image, std::vector<std::vector<cv::Point>>{bladeOutline(lobe, s.dpi)}, f.couleur, cv::LINE_AA);
            }
            cv::circle(image, toPixels(alongLeaf(f, -0.3 * f.longueurMm), s.dpi), px(0.25 * f.longueurMm), f.couleur, -1);
        } else {
            cv::fillPoly(image, std::vector<std::vector<cv::Point>>{bladeOutline(f, s.dpi)}, f.couleur, cv::LINE_AA);
        }
        // The midrib, paler than the blade.
        cv::line(image, toPixels(alongLeaf(f, -0.5 * f.longueurMm), s.dpi),
                 toPixels(alongLeaf(f, 0.45 * f.longueurMm), s.dpi), f.couleur * 1.4, px(0.5));
        if (f.trouMm > 0.0) cv::circle(image, toPixels(alongLeaf(f, 0.15 * f.longueurMm), s.dpi), px(f.trouMm / 2), s.fond, -1);
    }
    const double H = s.tailleMm.height;
    if (s.etiquette) {
        // A white card with a black frame and two lines of printed text.
        const cv::Point a = toPixels({5, H - 30}, s.dpi), b = toPixels({65, H - 8}, s.dpi);
        cv::rectangle(image, a, b, cv::Scalar(250, 250, 250), -1);
        cv::rectangle(image, a, b, cv::Scalar(20, 20, 20), px(0.3));
        cv::putText(image, "Fagus sylvatica", a + cv::Point(px(3), px(8)), cv::FONT_HERSHEY_SIMPLEX, ppmm * 0.12,
                    cv::Scalar(10, 10, 10), px(0.4));
        cv::putText(image, "leg. 2024 n 17", a + cv::Point(px(3), px(17)), cv::FONT_HERSHEY_SIMPLEX, ppmm * 0.12,
                    cv::Scalar(10, 10, 10), px(0.4));
    }
    if (s.regle) {
        // A pale yellow ruler with its millimetre ticks and numbers.
        const cv::Point a = toPixels({75, H - 20}, s.dpi), b = toPixels({175, H - 6}, s.dpi);
        cv::rectangle(image, a, b, cv::Scalar(150, 225, 235), -1);
        for (int mm = 0; mm <= 95; ++mm) {
            const double l = mm % 10 == 0 ? 6.0 : (mm % 5 == 0 ? 4.0 : 2.5);
            cv::line(image, toPixels({77.0 + mm, H - 20}, s.dpi), toPixels({77.0 + mm, H - 20 + l}, s.dpi),
                     cv::Scalar(0, 0, 0), px(0.15));
            if (mm % 10 == 0)
                cv::putText(image, std::to_string(mm / 10), toPixels({76.0 + mm, H - 9}, s.dpi), cv::FONT_HERSHEY_SIMPLEX,
                            ppmm * 0.08, cv::Scalar(0, 0, 0), px(0.3));
        }
    }
    if (s.carteCouleurs) {
        // A colour card: six saturated patches side by side.
        const cv::Scalar teintes[] = {{40, 40, 200}, {40, 180, 40}, {200, 60, 40}, {40, 200, 220}, {160, 40, 160}, {30, 30, 30}};
        for (int k = 0; k < 6; ++k)
            cv::rectangle(image, toPixels({s.tailleMm.width - 70 + 10.0 * k, 5}, s.dpi),
                          toPixels({s.tailleMm.width - 60 + 10.0 * k, 20}, s.dpi), teintes[k], -1);
    }
    if (s.poussieres) {
        cv::RNG rng(7);
        for (int k = 0; k < 40; ++k)
            cv::circle(image, toPixels({rng.uniform(0.0, s.tailleMm.width), rng.uniform(0.0, s.tailleMm.height)}, s.dpi),
                       px(rng.uniform(0.1, 1.2)), k % 2 ? cv::Scalar(60, 60, 60) : cv::Scalar(30, 80, 90), -1);
    }
    // The scanner's noise.
    cv::Mat bruit(image.size(), CV_16SC3);
    cv::RNG rng(11);
    rng.fill(bruit, cv::RNG::NORMAL, 0, 3);
    cv::Mat image16;
    image.convertTo(image16, CV_16SC3);
    image16 += bruit;
    image16.convertTo(image, CV_8UC3);
    return image;
}

// The leaf found around the point `mm`, or null.
const FeuilleTrouvee* leafAround(const FeuillesDuScan& r, const cv::Point2d& mm, double dpi) {
    const cv::Point p = toPixels(mm, dpi);
    for (const FeuilleTrouvee& f : r.feuilles)
        if (f.cadre.contains(p) && f.masque.at<uint8_t>(p - f.cadre.tl())) return &f;
    return nullptr;
}

const cv::Scalar blanc(245, 245, 245), gris(170, 172, 175), noir(25, 22, 20);

std::vector<Scene> scenes() {
    return {
        {"white_paper_three_leaves_label_ruler_colour_card_dust", 300, {210, 160}, blanc,
         {{{48, 55}, 60, 30, 10, 12}, {{110, 50}, 55, 28, 80, 10}, {{165, 60}, 50, 26, -30, 8}},
         true, true, true, true, false, 3},
        {"grey_lid_hole_and_cut_leaf_600dpi", 600, {120, 90}, gris,
         {{{40, 45}, 55, 30, 95, 8, cv::Scalar(45, 115, 55), 6.0}, {{110, 40}, 50, 25, 0, 0}},
         false, false, false, true, false, 2, 1},
        {"black_cloth_brown_leaf_and_label", 300, {200, 150}, noir,
         {{{50, 50}, 70, 35, 30, 10, cv::Scalar(40, 90, 140)}, {{140, 60}, 60, 30, -60, 10}},
         true, false, false, false, false, 2},
        {"one_leaf_1200dpi", 1200, {45, 35}, blanc, {{{22, 17}, 30, 15, 20, 6}}, false, false, false, true, false, 1},
        {"graph_paper", 300, {150, 120}, cv::Scalar(232, 236, 252), {{{75, 55}, 80, 50, 70, 15}},
         false, false, false, false, true, 1},
        {"palmate_lobed_leaf_is_one_leaf", 300, {140, 130}, blanc,
         {{{70, 80}, 50, 20, -90, 15, cv::Scalar(45, 115, 55), 0.0, 5}}, false, false, false, false, false, 1},
        {"two_touching_leaves_beside_a_lone_one", 300, {200, 120}, blanc,
         {{{45, 50}, 60, 32, 0, 0}, {{100, 50}, 60, 32, 0, 0}, {{160, 55}, 60, 32, 90, 8}},
         false, false, false, false, false, 2, 0, 1},
    };
}

void PrintTo(const Scene& s, std::ostream* os) { *os << s.nom; }

class FindLeavesScene : public ::testing::TestWithParam<Scene> {};

TEST_P(FindLeavesScene, FindsEveryLeafAndNothingElse) {
    const Scene& s = GetParam();
    const cv::Mat image = drawScene(s);
    const FeuillesDuScan r = findLeaves(image, s.dpi);
    if (const char* dossier = std::getenv("LEAF_FINDING_DUMP")) cv::imwrite(std::string(dossier) + "/" + s.nom + ".png", image);
    ASSERT_EQ(static_cast<int>(r.feuilles.size()), s.nombreFeuilles);
    int coupees = 0, touchantes = 0;
    for (size_t k = 0; k < r.feuilles.size(); ++k) {
        const FeuilleTrouvee& f = r.feuilles[k];
        EXPECT_EQ(f.numero, static_cast<int>(k) + 1);
        EXPECT_EQ(f.masque.size(), f.cadre.size());
        EXPECT_TRUE((cv::Rect(0, 0, image.cols, image.rows) & f.cadre) == f.cadre);
        const cv::Point interieur(cvRound(f.pointInterieur.x), cvRound(f.pointInterieur.y));
        ASSERT_TRUE(f.cadre.contains(interieur));
        EXPECT_EQ(f.masque.at<uint8_t>(interieur - f.cadre.tl()), 255);
        EXPECT_FALSE(f.contour.empty());
        coupees += f.coupeeParLeBord;
        touchantes += f.touchante;
    }
    EXPECT_EQ(coupees, s.coupees);
    EXPECT_EQ(touchantes, s.touchantes);
    // Every drawn leaf lies in a found one, with its petiole; a hole is no leaf.
    for (const FeuilleDessinee& d : s.feuilles) {
        const FeuilleTrouvee* f = leafAround(r, alongLeaf(d, -0.25 * d.longueurMm), s.dpi);
        ASSERT_NE(f, nullptr) << "leaf at " << d.centreMm;
        if (d.petioleMm > 0.0) {
            EXPECT_EQ(leafAround(r, alongLeaf(d, -0.5 * d.longueurMm - 0.6 * d.petioleMm), s.dpi), f) << "petiole";
        }
        if (d.trouMm > 0.0) {
            EXPECT_EQ(leafAround(r, alongLeaf(d, 0.15 * d.longueurMm), s.dpi), nullptr) << "hole";
        }
    }
    // Nothing found where no leaf was drawn: the label, ruler and card corners.
    if (s.etiquette) {
        EXPECT_EQ(leafAround(r, {35, s.tailleMm.height - 19}, s.dpi), nullptr);
    }
    if (s.regle) {
        EXPECT_EQ(leafAround(r, {125, s.tailleMm.height - 13}, s.dpi), nullptr);
    }
    if (s.carteCouleurs) {
        EXPECT_EQ(leafAround(r, {s.tailleMm.width - 45, 12}, s.dpi), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, FindLeavesScene, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) { return info.param.nom; });

// The same scene at three resolutions gives the same leaves, in the same
// order, of the same size in square millimetres.
TEST(FindLeaves, SameLeavesAtEveryResolution) {
    std::vector<double> aires300;
    for (double dpi : {300.0, 600.0, 1200.0}) {
        Scene s{"", dpi, {90, 60}, gris, {{{25, 25}, 35, 18, 60, 5}, {{65, 30}, 30, 16, -20, 5}}, false, false, false,
                false, false, 2};
        const FeuillesDuScan r = findLeaves(drawScene(s), dpi);
        ASSERT_EQ(r.feuilles.size(), 2u) << dpi;
        for (size_t k = 0; k < 2; ++k) {
            const double aireMm2 = cv::countNonZero(r.feuilles[k].masque) * std::pow(25.4 / dpi, 2);
            if (dpi == 300.0)
                aires300.push_back(aireMm2);
            else
                EXPECT_NEAR(aireMm2, aires300[k], 0.02 * aires300[k]) << dpi;
        }
        EXPECT_LT(r.feuilles[0].centroide.x, r.feuilles[1].centroide.x);
    }
}

TEST(FindLeaves, NothingOnAnEmptyOrUnreadablePicture) {
    EXPECT_TRUE(findLeaves(cv::Mat(400, 600, CV_8UC3, blanc), 300).feuilles.empty());
    EXPECT_TRUE(findLeaves(cv::Mat(), 300).feuilles.empty());
    EXPECT_TRUE(findLeaves(cv::Mat(40, 60, CV_8UC1, cv::Scalar(0)), 300).feuilles.empty());
    EXPECT_TRUE(findLeaves(cv::Mat(400, 600, CV_8UC3, blanc), 0).feuilles.empty());
}

// Parts of a leaf thinner than the opening that keeps strokes away (a drip
// tip, a slender petiole) stay the leaf's, at every resolution; a stroke of
// the same width from a leaf to a label or to the scan's edge does not join
// it.
TEST(FindLeaves, ThinTipAndPetioleStayStrokesDoNot) {
    // The paper as it is, and with a cream label and ruler: enough of the
    // paper's pixels lie along the cream's colour to read as a printed
    // paper's ink, and the thin parts must be given back all the same.
    struct Papier {
        const char* nom;
        cv::Scalar etiquette;
        bool regle;
    };
    for (const Papier& papier : {Papier{"white label", cv::Scalar(250, 250, 250), false},
                                 Papier{"cream label and ruler", cv::Scalar(185, 230, 245), true}})
        for (double dpi : {300.0, 600.0, 1200.0}) {
            SCOPED_TRACE(std::string(papier.nom) + ", " + std::to_string(static_cast<int>(dpi)) + " dpi");
            const double ppmm = dpi / 25.4;
            const auto px = [&](cv::Point2d mm) { return toPixels(mm, dpi); };
            cv::Mat image(cv::Size(static_cast<int>(110 * ppmm), static_cast<int>(70 * ppmm)), CV_8UC3, blanc);
            const cv::Scalar vert(45, 115, 55);
            // A blade along x from 20 to 60 mm, 16 mm wide; a drip tip from its
            // apex, 0.35 mm wide at its base, 5 mm long; a petiole 0.3 mm wide,
            // 10 mm long, from its base.
            const FeuilleDessinee d{{40, 30}, 40, 16, 0, 0};
            cv::fillPoly(image, std::vector<std::vector<cv::Point>>{bladeOutline(d, dpi)}, vert, cv::LINE_AA);
            cv::fillPoly(image, std::vector<std::vector<cv::Point>>{{px({59.5, 29.82}), px({65, 30}), px({59.5, 30.18})}},
                         vert, cv::LINE_AA);
            cv::rectangle(image, px({10, 29.85}), px({20.3, 30.15}), vert, -1);
            // A label with a black frame, a pen stroke from it to the
            // blade's side, and one from the blade to the scan's edge.
            cv::rectangle(image, px({75, 45}), px({105, 62}), papier.etiquette, -1);
            cv::rectangle(image, px({75, 45}), px({105, 62}), cv::Scalar(20, 20, 20), std::max(1, cvRound(0.3 * ppmm)));
            cv::line(image, px({45, 37.5}), px({75, 50}), cv::Scalar(30, 30, 30), std::max(1, cvRound(0.3 * ppmm)));
            cv::line(image, px({35, 22.5}), px({35, 0}), cv::Scalar(30, 30, 30), std::max(1, cvRound(0.3 * ppmm)));
            if (papier.regle) {
                cv::rectangle(image, px({5, 50}), px({68, 64}), papier.etiquette, -1);
                cv::rectangle(image, px({5, 50}), px({68, 64}), cv::Scalar(20, 20, 20), std::max(1, cvRound(0.2 * ppmm)));
                for (int mm = 7; mm < 67; ++mm)
                    cv::line(image, px({double(mm), 50}), px({double(mm), mm % 10 == 0 ? 56.0 : 53.0}),
                             cv::Scalar(20, 20, 20), std::max(1, cvRound(0.15 * ppmm)));
            }
            cv::Mat bruit(image.size(), CV_16SC3), image16;
            cv::RNG(11).fill(bruit, cv::RNG::NORMAL, 0, 3);
            image.convertTo(image16, CV_16SC3);
            image16 += bruit;
            image16.convertTo(image, CV_8UC3);

            // The fixture shows what it is meant to: the cream reads as ink.
            EXPECT_EQ(feuilles::describeBackground(image).etendueEncre > 0.0, papier.regle);
            const FeuillesDuScan r = findLeaves(image, dpi);
            ASSERT_EQ(r.feuilles.size(), 1u);
            const FeuilleTrouvee* f = leafAround(r, {40, 30}, dpi);
            ASSERT_NE(f, nullptr);
            EXPECT_FALSE(f->coupeeParLeBord);
            EXPECT_EQ(leafAround(r, {63, 30}, dpi), f) << "drip tip";
            EXPECT_EQ(leafAround(r, {12, 30}, dpi), f) << "petiole";
            EXPECT_EQ(leafAround(r, {60, 43.75}, dpi), nullptr) << "stroke to the label";
            EXPECT_EQ(leafAround(r, {35, 10}, dpi), nullptr) << "stroke to the edge";
        }
}

// Rows of centroids: a new row when a centroid lies lower than its row's
// first by more than half the median height.
TEST(NumberInRows, RowsTopToBottomThenLeftToRight) {
    struct Cas {
        std::vector<cv::Point2d> centroides;
        std::vector<int> numeros;  // the number each centroid gets, in the given order
    };
    const std::vector<Cas> cas = {
        {{{100, 100}, {300, 130}, {500, 90}}, {1, 2, 3}},                 // one wavy row
        {{{300, 400}, {100, 420}, {500, 100}, {100, 110}}, {4, 3, 2, 1}},  // two rows
        {{{100, 100}, {100, 151}, {100, 300}}, {1, 2, 3}},                // 51 > half of 100: a new row
        {{{200, 100}, {100, 149}}, {2, 1}},                               // 49: the same row
    };
    for (const Cas& c : cas) {
        std::vector<FeuilleTrouvee> f(c.centroides.size());
        for (size_t k = 0; k < f.size(); ++k) {
            f[k].centroide = c.centroides[k];
            f[k].cadre = cv::Rect(0, 0, 50, 100);
        }
        feuilles::numberInRows(f);
        for (size_t k = 0; k < f.size(); ++k) {
            EXPECT_EQ(f[k].numero, static_cast<int>(k) + 1);
            for (size_t j = 0; j < c.centroides.size(); ++j)
                if (c.centroides[j] == f[k].centroide) {
                    EXPECT_EQ(c.numeros[j], f[k].numero) << c.centroides[j];
                }
        }
    }
}

// Real scans, where they are: the leaves a person counts on each.
TEST(FindLeaves, RealScans) {
    struct Cas {
        std::string fichier;
        double dpi;
        int feuilles;
    };
    const std::vector<Cas> cas = {
        {"demo_image.jpg", 230, 6},  // six beech leaves beside two white labels
        {"300_AHMEUR_BOU_AHMEUR_ID01.jpg", 300, 1},  // a grape leaf on graph paper
        {"301_AHMEUR_BOU_AHMEUR_ID02.jpg", 300, 1},
        {"304_AHMEUR_BOU_AHMEUR_ID05.jpg", 300, 1},
        {"example_leaf.jpg", 300, 1},
        {"0360_2a.jpg", 280, 2},  // two leaves on a sheet photographed on a dark table
    };
    const auto dossier = testsupport::realLeavesDir() / "originals";
    int vus = 0;
    for (const Cas& c : cas) {
        const cv::Mat image = cv::imread((dossier / c.fichier).string(), cv::IMREAD_COLOR);
        if (image.empty()) continue;
        ++vus;
        const FeuillesDuScan r = findLeaves(image, c.dpi);
        EXPECT_EQ(static_cast<int>(r.feuilles.size()), c.feuilles) << c.fichier;
        if (c.fichier == "demo_image.jpg") {
            // Neither white label (bottom left, bottom right) is a leaf.
            for (const FeuilleTrouvee& l : r.feuilles)
                for (const cv::Point etiquette : {cv::Point(393, 2214), cv::Point(1600, 2200)})
                    EXPECT_FALSE(l.cadre.contains(etiquette)) << l.cadre;
        }
    }
    if (vus == 0) GTEST_SKIP() << "no real scans in " << dossier;
}

}  // namespace
