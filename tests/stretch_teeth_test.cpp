// The stretches of a whole leaf's outline and the teeth they bring back.

#include "outline_stretches.h"
#include "stretch_teeth.h"
#include "whole_leaf_outlines.h"

#include "output.h"
#include "run.h"
#include "run_state.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

using feuilles::ContourFerme;
using testsupport::FeuilleDessinee;

struct Cas {
    const char* nom;
    double angleDeg;
    int dentsParCote;
    double hauteur;     ///< 1200-dpi pixels
    double avanceSommet;
};

const Cas cas[] = {
    {"droite", 0, 20, 70, 0.65},
    {"tournee", 37, 20, 70, 0.65},
    {"renversee", 200, 14, 90, 0.55},
    {"fines", 115, 26, 45, 0.7},
};

void PrintTo(const Cas& c, std::ostream* os) { *os << c.nom; }

FeuilleDessinee leafOf(const Cas& c) {
    // A 6 cm blade at 1200 dpi.
    return testsupport::drawToothedLeaf({1800, 1800}, 2835, 1300, c.angleDeg, c.dentsParCote, c.hauteur, c.avanceSommet);
}

double distanceTo(const cv::Point2d& p, const std::vector<cv::Point2d>& points) {
    double d = 1e300;
    for (const cv::Point2d& q : points) d = std::min(d, std::hypot(p.x - q.x, p.y - q.y));
    return d;
}

class Stretches : public ::testing::TestWithParam<Cas> {};

TEST_P(Stretches, cutOverlappingTurnedFramesWhoseCoresMeet) {
    const FeuilleDessinee f = leafOf(GetParam());
    const std::vector<feuilles::Etirement> e = feuilles::cutStretches(f.contour, 1200, {});
    ASSERT_GE(e.size(), 6u);
    const double p = feuilles::perimeterOf(f.contour);
    double couvert = 0;
    for (size_t j = 0; j < e.size(); ++j) {
        const feuilles::CadreEtirement& c = e[j].cadre;
        // A turn, never a mirror, at 1200 dpi.
        EXPECT_NEAR(c.axeX.x * c.axeY.y - c.axeX.y * c.axeY.x, 1.0, 1e-9);
        EXPECT_DOUBLE_EQ(c.facteur, 1.0);
        const cv::Point2d q(123.5, 45.25);
        const cv::Point2d r = c.toFrame(c.toScan(q));
        EXPECT_NEAR(r.x, q.x, 1e-9);
        EXPECT_NEAR(r.y, q.y, 1e-9);
        // The stretch's two ends on the left and right edges.
        EXPECT_NEAR(c.toFrame(f.contour[static_cast<size_t>(e[j].fin)]).x, 0.0, 1e-6);
        EXPECT_NEAR(c.toFrame(f.contour[static_cast<size_t>(e[j].debut)]).x, c.taille.width, 1.0);
        couvert += e[j].finCoeur - e[j].debutCoeur;
    }
    // Only the two sharp ends of the blade may be left out.
    EXPECT_GT(couvert, 0.9 * p);
    EXPECT_LE(couvert, p + 1e-6);
}

TEST_P(Stretches, stretchLeafIsAboveAndFillsTheTopRow) {
    const FeuilleDessinee f = leafOf(GetParam());
    const std::vector<feuilles::Etirement> e = feuilles::cutStretches(f.contour, 1200, {});
    ASSERT_FALSE(e.empty());
    for (const feuilles::Etirement& j : e) {
        const cv::Mat m = feuilles::drawStretchLeaf(f.contour, j.debut, j.fin, j.cadre);
        ASSERT_EQ(m.size(), j.cadre.taille);
        EXPECT_EQ(cv::countNonZero(m.row(10)), m.cols);
        EXPECT_EQ(cv::countNonZero(m.row(m.rows - 1)), 0);
        // The margin crosses from the left edge to the right one.
        EXPECT_GT(cv::countNonZero(m.col(0)), 10);
        EXPECT_GT(cv::countNonZero(m.col(m.cols - 1)), 10);
    }
}

// Every tooth and sinus the whole-leaf run gives is on a true one.
TEST_P(Stretches, wholeLeafTeethLieOnTrueTipsAndSinuses) {
    const FeuilleDessinee f = leafOf(GetParam());
    const feuilles::DentsDuContour d = feuilles::findTeethThroughStretches(f.contour, 1200, {});
    EXPECT_EQ(d.etirementsArretes, 0) << d.ligneArret;
    int justes = 0;
    for (int i : d.dents) {
        const double e = distanceTo(f.contour[static_cast<size_t>(i)], f.pointes);
        EXPECT_LT(e, 8.0) << "tooth at index " << i;
        if (e < 8.0) ++justes;
    }
    for (int i : d.sinus) EXPECT_LT(distanceTo(f.contour[static_cast<size_t>(i)], f.creux), 12.0) << "sinus " << i;
    // A tooth seen by two stretches is counted once; most true teeth are found.
    EXPECT_LE(d.dents.size(), f.pointes.size());
    EXPECT_GE(justes, static_cast<int>(0.8 * f.pointes.size()));
}

/// The teeth and sinuses the stages find on a stretch cut from the leaf as a
/// hand-prepared picture is cut: the chord from `debut` to `fin` across the
/// frame, 0.62 as high as wide, the chord at 0.6 of the height, the whole
/// leaf's own mask drawn into it; in scan pixels.
struct PointsEtirement {
    std::vector<cv::Point2d> dents, sinus;
};

PointsEtirement stagesOnHandCutStretch(const ContourFerme& contour, int debut, int fin) {
    const feuilles::CadreEtirement cadre = feuilles::frameStretch(contour, debut, fin, 1.0);
    ContourFerme dansLeCadre;
    for (const cv::Point2d& p : contour) dansLeCadre.push_back(cadre.toFrame(p));
    revadivo::SortieMemoire sortie;
    revadivo::EtatAnalyse etat(sortie);
    etat.imageFeuille = testsupport::fillOutline(dansLeCadre, cadre.taille);
    etat.imageNB = etat.imageFeuille;
    cv::cvtColor(etat.imageFeuille, etat.image, cv::COLOR_GRAY2BGR);
    const revadivo::BilanEtape b = revadivo::runStages(etat, "outline");
    EXPECT_FALSE(b.arret) << sortie.console();
    PointsEtirement r;
    for (int i : etat.dents) r.dents.push_back(cadre.toScan(cv::Point2d(etat.pointsMarge[i])));
    for (int i : etat.sinus) r.sinus.push_back(cadre.toScan(cv::Point2d(etat.pointsMarge[i])));
    return r;
}

// The whole-leaf mapping agrees with a hand-cut stretch given the same mask,
// within 2 pixels, on every tooth and sinus away from the stretch's ends.
TEST_P(Stretches, wholeLeafAgreesWithAHandCutStretch) {
    const FeuilleDessinee f = leafOf(GetParam());
    const feuilles::DentsDuContour d = feuilles::findTeethThroughStretches(f.contour, 1200, {});
    const int n = static_cast<int>(f.contour.size());
    std::vector<cv::Point2d> dentsFeuille, sinusFeuille;
    for (int i : d.dents) dentsFeuille.push_back(f.contour[static_cast<size_t>(i)]);
    for (int i : d.sinus) sinusFeuille.push_back(f.contour[static_cast<size_t>(i)]);

    // Two stretches of about 30 mm on the blade's two sides, their ends where
    // the whole-leaf stretches have none.
    for (double debutFraction : {0.08, 0.58}) {
        const int debut = static_cast<int>(debutFraction * n), fin = debut + static_cast<int>(0.2 * n);
        const PointsEtirement e = stagesOnHandCutStretch(f.contour, debut, fin);
        const cv::Point2d a = f.contour[static_cast<size_t>(debut)], b = f.contour[static_cast<size_t>(fin)];
        const double corde = std::hypot(a.x - b.x, a.y - b.y);
        // Away from the ends: in the middle half of the chord.
        auto auMilieu = [&](const cv::Point2d& p) {
            const double t = ((p - b).dot(a - b)) / (corde * corde);
            return t > 0.25 && t < 0.75;
        };
        int compares = 0;
        for (const auto& [siens, notres, nom] :
             {std::make_tuple(&e.dents, &dentsFeuille, "tooth"), std::make_tuple(&e.sinus, &sinusFeuille, "sinus")}) {
            for (const cv::Point2d& p : *siens)
                if (auMilieu(p)) {
                    ++compares;
                    EXPECT_LE(distanceTo(p, *notres), 2.0) << nom << " of the hand-cut stretch at " << p;
                }
            for (const cv::Point2d& p : *notres)
                if (auMilieu(p) && std::fabs((p - b).cross(a - b)) / corde < 0.3 * corde) {
                    EXPECT_LE(distanceTo(p, *siens), 2.0) << nom << " of the whole leaf at " << p;
                }
        }
        EXPECT_GE(compares, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Leaves, Stretches, ::testing::ValuesIn(cas),
                         [](const ::testing::TestParamInfo<Cas>& i) { return std::string(i.param.nom); });

// A stretch that a stage stops is said, and the other stretches still count.
TEST(StretchMerging, stoppedStretchIsCountedAndTheOthersKept) {
    const FeuilleDessinee f = leafOf(cas[0]);
    const std::vector<feuilles::Etirement> e = feuilles::cutStretches(f.contour, 1200, {});
    std::vector<feuilles::TrouvailleEtirement> t;
    for (const feuilles::Etirement& j : e) t.push_back(feuilles::runStretch(f.contour, j));
    const feuilles::DentsDuContour entier = feuilles::mergeStretches(f.contour, 1200, e, t, {});
    t[1] = feuilles::TrouvailleEtirement{};
    t[1].arret = true;
    t[1].ligneArret = "bug !";
    const feuilles::DentsDuContour d = feuilles::mergeStretches(f.contour, 1200, e, t, {});
    EXPECT_EQ(d.etirementsArretes, 1);
    EXPECT_EQ(d.ligneArret, "bug !");
    EXPECT_LT(d.dents.size(), entier.dents.size());
    EXPECT_GT(d.dents.size(), entier.dents.size() / 2);
}

// Points off the margin (along the scan's edge) are in no stretch.
TEST(StretchCutting, outlineAlongTheScanEdgeIsLeftOut) {
    const FeuilleDessinee f = leafOf(cas[0]);
    std::vector<bool> horsMarge(f.contour.size(), false);
    for (size_t i = 0; i < f.contour.size(); ++i) horsMarge[i] = f.contour[i].y > 2200;
    const std::vector<feuilles::Etirement> e = feuilles::cutStretches(f.contour, 1200, horsMarge);
    ASSERT_FALSE(e.empty());
    const int n = static_cast<int>(f.contour.size());
    for (const feuilles::Etirement& j : e)
        for (int i = j.debut;; i = (i + 1) % n) {
            EXPECT_FALSE(horsMarge[static_cast<size_t>(i)]);
            if (i == j.fin) break;
        }
    // No tooth there, and no measured tooth's span runs along it.
    const feuilles::DentsDuContour d = feuilles::findTeethThroughStretches(f.contour, 1200, horsMarge);
    ASSERT_FALSE(d.lignes.empty());
    for (int i : d.dents) EXPECT_FALSE(horsMarge[static_cast<size_t>(i)]);
    for (const feuilles::LigneDent& l : d.lignes)
        for (int i = l.dent.sinusAvant; i != l.dent.sinusApres; i = (i + 1) % n)
            EXPECT_FALSE(horsMarge[static_cast<size_t>(i)]) << "row of tooth " << l.dent.sommet;
}

// A piece of margin so straight that it draws as one or two rows of pixels
// in its frame gives the stages nothing to walk: no stretch is laid there,
// and the leaf's teeth are not left incomplete for it. The half disk's
// straight side is margin only along 200 pixels in its middle, where only
// stretches of that straight piece would fit.
TEST(StretchCutting, noStretchOnAStraightPiece) {
    ContourFerme d;
    const double r = 1500, cx = 2000, cy = 2000;
    for (int k = 0; k <= 3000; ++k) d.emplace_back(cx + r - k, cy);  // the straight side, leftwards
    const int droit = static_cast<int>(d.size());
    for (int k = 1; k < 4712; ++k) {
        const double a = CV_PI * k / 4712.0;
        d.emplace_back(cx - r * std::cos(a), cy + r * std::sin(a));
    }
    std::vector<bool> horsMarge(d.size(), false);
    for (int i = 0; i < droit; ++i) horsMarge[static_cast<size_t>(i)] = std::abs(d[static_cast<size_t>(i)].x - cx) > 100;
    const std::vector<feuilles::Etirement> e = feuilles::cutStretches(d, 1200, horsMarge);
    ASSERT_FALSE(e.empty());
    for (const feuilles::Etirement& j : e) EXPECT_GE(j.debut, droit) << "a stretch on the straight side";
    const feuilles::DentsDuContour t = feuilles::findTeethThroughStretches(d, 1200, horsMarge);
    EXPECT_EQ(t.etirementsArretes, 0) << t.ligneArret;
}

}  // namespace
