#include "lobe_limit.h"
#include "picture_density.h"
#include "test_support.h"
#include "whole_leaf_generator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using leafgen::ContourExact;
using leafgen::FormeFeuille;
using leafgen::ParametresPlanche;
using leafgen::PlancheGeneree;
using leafgen::VeriteFeuilleEntiere;
using testsupport::DossierTemporaire;

namespace {

const double kPi = 3.14159265358979323846;

/// A sheet with nothing on it but the leaves.
ParametresPlanche bare(double dpi, uint32_t graine) {
    ParametresPlanche p;
    p.dpi = dpi;
    p.etiquette = false;
    p.regle = false;
    p.poussieres = 0;
    p.graine = graine;
    return p;
}

/// An elliptic blade with semi-axes a and b (mm), no tooth and no petiole.
FormeFeuille ellipse(double a, double b) {
    FormeFeuille f;
    f.genre = "entire";
    f.longueurMm = 2.0 * a;
    f.largeurMm = 2.0 * b;
    f.exposantBase = f.exposantApex = 0.5;
    f.longueurPetioleMm = 0.0;
    return f;
}

/// Ramanujan's second approximation of an ellipse's perimeter (relative
/// error below 1e-9 for the shapes used here).
double ellipsePerimeter(double a, double b) {
    const double h = (a - b) * (a - b) / ((a + b) * (a + b));
    return kPi * (a + b) * (1.0 + 3.0 * h / (10.0 + std::sqrt(4.0 - 3.0 * h)));
}

PlancheGeneree sheetOf(const std::vector<std::string>& genres, int feuilles, double dpi, uint32_t graine) {
    ParametresPlanche p = bare(dpi, graine);
    p.genres = genres;
    p.nombreFeuilles = feuilles;
    p.longueurMaxMm = 80.0;
    return leafgen::generateSheet(p);
}

}  // namespace

struct CasEllipse {
    const char* nom;
    double a, b, dpi;
};

// Named by their case in test listings.
void PrintTo(const CasEllipse& c, std::ostream* os) { *os << c.nom; }


class EllipseBlade : public ::testing::TestWithParam<CasEllipse> {};

// The truth of a plain elliptic blade against the closed forms: area,
// perimeter, and the two Feret diameters (its axes), whatever the turn.
TEST_P(EllipseBlade, MatchesClosedForms) {
    const CasEllipse c = GetParam();
    ParametresPlanche p = bare(c.dpi, 7);
    p.formes = {ellipse(c.a, c.b)};
    p.nombreFeuilles = 2;
    const PlancheGeneree planche = leafgen::generateSheet(p);
    ASSERT_EQ(planche.erreur, "");
    ASSERT_EQ(planche.feuilles.size(), 2u);
    for (const VeriteFeuilleEntiere& v : planche.feuilles) {
        EXPECT_NEAR(v.aireCm2, kPi * c.a * c.b / 100.0, 1e-5 * v.aireCm2);
        EXPECT_NEAR(v.perimetreCm, ellipsePerimeter(c.a, c.b) / 10.0, 1e-5 * v.perimetreCm);
        EXPECT_NEAR(v.feretCm, 2.0 * c.a / 10.0, 1e-4);
        EXPECT_NEAR(v.feretMinCm, 2.0 * c.b / 10.0, 1e-4);
        EXPECT_TRUE(v.margeEntiere);
        EXPECT_TRUE(v.dents.empty());
        EXPECT_DOUBLE_EQ(v.perimetreInterneCm, v.perimetreCm);
        EXPECT_DOUBLE_EQ(v.aireDentsCm2, 0.0);
        EXPECT_FALSE(v.petiole);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EllipseBlade,
                         ::testing::Values(CasEllipse{"circle300", 20.0, 20.0, 300.0},
                                           CasEllipse{"ellipse600", 40.0, 20.0, 600.0},
                                           CasEllipse{"narrow1200", 15.0, 5.0, 1200.0}),
                         [](const ::testing::TestParamInfo<CasEllipse>& i) { return std::string(i.param.nom); });

class EveryKind : public ::testing::TestWithParam<std::string> {};

// On every kind: the blade's area less its internal area is the sum of the
// primary teeth's areas, each measured on its own between the edge and its
// sinus line; a tooth's area lies between a fifth of and its full box
// (width x height); subsidiary teeth lie within their primary and are lower;
// the internal perimeter is shorter exactly when there are teeth.
TEST_P(EveryKind, TruthIsSelfConsistent) {
    const PlancheGeneree planche = sheetOf({GetParam()}, 2, 300.0, 11);
    ASSERT_EQ(planche.erreur, "");
    for (const VeriteFeuilleEntiere& v : planche.feuilles) {
        SCOPED_TRACE(v.genre + " leaf " + std::to_string(v.numero));
        EXPECT_EQ(v.genre, GetParam());
        double somme = 0.0;
        int primaires = 0;
        for (const leafgen::SaillieVraie& d : v.dents) {
            if (d.subsidiaire) {
                ASSERT_GE(d.primaire, 0);
                const leafgen::SaillieVraie& p = v.dents[d.primaire];
                EXPECT_FALSE(p.subsidiaire);
                EXPECT_LT(d.hauteurMm, p.hauteurMm);
                EXPECT_LT(d.largeurMm, p.largeurMm);
                continue;
            }
            ++primaires;
            somme += d.aireMm2 / 100.0;
            EXPECT_GT(d.aireMm2, 0.2 * d.largeurMm * d.hauteurMm);
            EXPECT_LT(d.aireMm2, 1.0 * d.largeurMm * d.hauteurMm);
            EXPECT_GE(d.hauteurMm, 0.17);
            EXPECT_LE(d.hauteurMm, 3.0);
        }
        EXPECT_NEAR(v.aireCm2 - v.aireInterneCm2, somme, 1e-9 * v.aireCm2);
        EXPECT_NEAR(v.aireDentsCm2, somme, 1e-12);
        EXPECT_EQ(v.margeEntiere, primaires == 0);
        if (primaires > 0) {
            EXPECT_LT(v.perimetreInterneCm, v.perimetreCm);
            EXPECT_GE(primaires, 10);  // 5 to 40 per side
            EXPECT_LE(primaires, 80);
        } else {
            EXPECT_DOUBLE_EQ(v.perimetreInterneCm, v.perimetreCm);
        }
        EXPECT_GE(v.feretCm, v.feretMinCm);
        EXPECT_GT(v.aireCm2, 0.0);
        // The outline does not cross itself: the area its pixels cover (by
        // winding) is its shoelace area, which a loop would count twice or
        // take away.
        if (!v.coupeeParLeBord) {
            const cv::Rect cadre = cv::boundingRect(std::vector<cv::Point2f>(v.contour.points.begin(), v.contour.points.end())) +
                                   cv::Size(4, 4) - cv::Point(2, 2);
            const double couverte = cv::sum(leafgen::polygonCoverage(v.contour.points, cadre))[0] / 255.0;
            EXPECT_NEAR(couverte, leafgen::polygonArea(v.contour.points), 2e-3 * couverte);
        }
        // The petiole starts where the truth says, as wide as it says.
        ASSERT_TRUE(v.petiole);
        EXPECT_NEAR(cv::norm(v.insertion[0] - v.insertion[1]) * 2.54 / planche.dpi, v.largeurPetioleCm, 1e-12);
        EXPECT_GT(v.airePetioleCm2, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::ValuesIn(leafgen::wholeLeafKinds()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// What the kinds promise about their teeth: flat serrate teeth 0.25-0.45 as
// high as wide (the blade's curve and the rounding move it a little), low teeth from 0.2 mm, doubly
// serrate leaves with subsidiary teeth, lobed leaves with lobes far larger
// than any tooth, entire leaves without teeth.
TEST(WholeLeafKinds, KeepTheirPromises) {
    for (uint32_t graine = 1; graine <= 3; ++graine) {
        for (const VeriteFeuilleEntiere& v : sheetOf({"flat-serrate", "low-teeth", "doubly-serrate", "lobed", "entire"},
                                                     5, 300.0, graine)
                                                 .feuilles) {
            SCOPED_TRACE(v.genre + " seed " + std::to_string(graine));
            int subsidiaires = 0;
            double plusHaute = 0.0;
            for (const leafgen::SaillieVraie& d : v.dents) {
                subsidiaires += d.subsidiaire;
                plusHaute = std::max(plusHaute, d.hauteurMm);
                if (d.subsidiaire) continue;
                if (v.genre == "flat-serrate") {
                    EXPECT_GE(d.hauteurMm / d.largeurMm, 0.24);
                    EXPECT_LE(d.hauteurMm / d.largeurMm, 0.47);
                }
                if (v.genre == "low-teeth") {
                    EXPECT_GE(d.hauteurMm, 0.17);
                    EXPECT_LE(d.hauteurMm, 0.38);
                }
            }
            if (v.genre == "doubly-serrate") {
                EXPECT_GT(subsidiaires, 0);
            } else {
                EXPECT_EQ(subsidiaires, 0);
            }
            if (v.genre == "entire") {
                EXPECT_TRUE(v.dents.empty());
            }
            if (v.genre == "lobed") {
                EXPECT_GE(v.lobes.size(), 4u);
                for (const leafgen::SaillieVraie& l : v.lobes) EXPECT_GT(l.hauteurMm, 3.0 * plusHaute);
            } else {
                EXPECT_TRUE(v.lobes.empty());
            }
        }
    }
}

namespace {

// How far toward a lobe the deepest notch between two neighbouring primary
// tips of `c` (the exact outline of `f`, in its own frame) goes, measured
// apart from the generator's own check: each point between the tips below
// the edge of the blade's whole convex hull over it (the hull a reader of
// the scan bridges a notch with, from the nearest tips or from farther ones),
// its depth against its distance to the midvein (the nearer of the curved
// midrib and the line from base to apex) and against half the blade's
// narrowest width; the smaller of the two, at the notch where it is largest.
double deepestNotchShare(const FormeFeuille& f, const ContourExact& c) {
    const std::vector<cv::Point2d> limbe(c.points.begin(), c.points.begin() + c.finLimbe + 1);
    std::vector<int> coque;
    cv::convexHull(std::vector<cv::Point2f>(limbe.begin(), limbe.end()), coque, false, false);
    std::sort(coque.begin(), coque.end());
    double feret = 0.0, feretMin = 0.0;
    leafgen::feretDiameters(limbe, feret, feretMin);
    const cv::Point2d base = 0.5 * (limbe.front() + limbe.back()), apex = c.points[c.apex];
    const auto versNervure = [&](cv::Point2d q) {
        const cv::Point2d d = apex - base;
        const double t = std::clamp((q - base).dot(d) / d.dot(d), 0.0, 1.0);
        const double u = std::clamp(q.x / f.longueurMm, 0.0, 1.0);
        return std::min(cv::norm(q - (base + d * t)), std::fabs(q.y - f.courbure * f.longueurMm * 4.0 * u * (1.0 - u)));
    };
    std::vector<int> pointes;
    for (const leafgen::SaillieExacte& d : c.dents)
        if (!d.subsidiaire) pointes.push_back(d.sommet);
    std::sort(pointes.begin(), pointes.end());
    double pire = 0.0;
    for (size_t k = 0; k + 1 < pointes.size(); ++k) {
        if (pointes[k] < c.apex && pointes[k + 1] > c.apex) continue;  // one tip on each side
        for (int i = pointes[k] + 1; i < pointes[k + 1]; ++i) {
            const auto suivant = std::upper_bound(coque.begin(), coque.end(), i);
            if (suivant == coque.begin() || suivant == coque.end() || *(suivant - 1) == i) continue;
            const cv::Point2d a = limbe[*(suivant - 1)], ab = limbe[*suivant] - a, q = limbe[i];
            const double profondeur = std::fabs(ab.x * (q.y - a.y) - ab.y * (q.x - a.x)) / cv::norm(ab);
            pire = std::max(pire, std::min(profondeur / (profondeur + versNervure(q)), profondeur / (0.5 * feretMin)));
        }
    }
    return pire;
}

/// The height of each primary tooth of `c` above its sinus line, in the
/// outline's order.
std::vector<double> primaryHeights(const ContourExact& c) {
    std::vector<double> h;
    for (const leafgen::SaillieExacte& d : c.dents) {
        if (d.subsidiaire) continue;
        const cv::Point2d a = c.points[d.sinusAvant], u = c.points[d.sinusApres] - a, r = c.points[d.sommet] - a;
        h.push_back(std::fabs(u.x * r.y - u.y * r.x) / cv::norm(u));
    }
    return h;
}

}  // namespace

// The field calls a blade lobed when a sinus is incised a quarter of the way
// to the midvein (and a quarter of the half-width, which is what tells an
// ordinary tooth near a tapering apex from a lobe):
// the toothed kinds keep every notch of their exact outline under that, on
// blades 20 to 60 mm long where tall teeth meet narrow blades (before the
// teeth were capped, leaves of six of these kinds went past it here, up to a
// third). The lobed kind is lobed on purpose; the entire one has no notch.
TEST(WholeLeafKinds, ToothedKindsStayUnlobed) {
    for (const std::string& genre : leafgen::wholeLeafKinds()) {
        if (genre == "lobed" || genre == "entire") continue;
        for (uint32_t graine = 1; graine <= 12; ++graine) {
            SCOPED_TRACE(genre + " seed " + std::to_string(graine));
            // Seeds far apart: cv::RNG's first draws from 1, 2, 3... are alike.
            cv::RNG rng(7 * graine + 11);
            const FormeFeuille f = leafgen::drawLeafShape(genre, rng.uniform(20.0, 60.0), rng);
            EXPECT_LT(deepestNotchShare(f, leafgen::buildLeafOutline(f)), leafgen::kPartLobe);
        }
    }
}

// Capped only where needed. A narrow blade with tall teeth, lobed by the
// definition as drawn, is brought under the quarter with the same teeth,
// none of them higher; a broad blade with low teeth is left exactly as it
// is, and a cap that does not bind changes none of its points.
TEST(WholeLeafKinds, TeethCappedOnlyWhereNeeded) {
    FormeFeuille etroite;
    etroite.longueurMm = 40.0;
    etroite.largeurMm = 11.0;
    etroite.dentsParCote = 8;
    etroite.hauteurDentMm = 2.6;
    etroite.longueurPetioleMm = 6.0;
    const ContourExact avant = leafgen::buildLeafOutline(etroite);
    ASSERT_GE(deepestNotchShare(etroite, avant), leafgen::kPartLobe);  // the fault, as drawn
    FormeFeuille plafonnee = etroite;
    leafgen::keepTeethUnlobed(plafonnee);
    EXPECT_GT(plafonnee.partIncisionMax, 0.0);
    const ContourExact apres = leafgen::buildLeafOutline(plafonnee);
    EXPECT_LT(deepestNotchShare(plafonnee, apres), leafgen::kPartLobe);
    const std::vector<double> hAvant = primaryHeights(avant), hApres = primaryHeights(apres);
    ASSERT_EQ(hApres.size(), hAvant.size());
    int baissees = 0;
    for (size_t i = 0; i < hAvant.size(); ++i) {
        EXPECT_LE(hApres[i], hAvant[i] + 1e-9) << "tooth " << i;
        baissees += hApres[i] < hAvant[i] - 1e-6;
    }
    EXPECT_GT(baissees, 0);

    FormeFeuille large = etroite;
    large.largeurMm = 36.0;
    large.hauteurDentMm = 0.8;
    const ContourExact tel = leafgen::buildLeafOutline(large);
    FormeFeuille gardee = large;
    leafgen::keepTeethUnlobed(gardee);
    EXPECT_EQ(gardee.partIncisionMax, 0.0);
    gardee.partIncisionMax = leafgen::kPartSure;  // a cap its teeth are all under
    const ContourExact plafond = leafgen::buildLeafOutline(gardee);
    ASSERT_EQ(plafond.points.size(), tel.points.size());
    EXPECT_TRUE(std::equal(tel.points.begin(), tel.points.end(), plafond.points.begin()));
}

// The outline's order: positive shoelace sum in picture coordinates, the
// blade first; every tooth's sinus, tip, sinus in that order; a subsidiary
// tooth inside its primary's span.
TEST(WholeLeafOutline, OrderedAndNested) {
    cv::RNG rng(5);
    for (int k = 0; k < 6; ++k) {
        const FormeFeuille f = leafgen::drawLeafShape("doubly-serrate", 50.0, rng);
        const ContourExact local = leafgen::buildLeafOutline(f);
        for (bool miroir : {false, true}) {
            const ContourExact c = leafgen::placeOutline(local, 0.7 * k, miroir, 20.0, {500.0, 500.0});
            EXPECT_GT(leafgen::polygonArea(c.points), 0.0);
            ASSERT_FALSE(c.dents.empty());
            for (const leafgen::SaillieExacte& d : c.dents) {
                EXPECT_LT(d.sinusAvant, d.sommet);
                EXPECT_LT(d.sommet, d.sinusApres);
                EXPECT_LE(d.sinusApres, c.finLimbe);
                if (!d.subsidiaire) continue;
                const leafgen::SaillieExacte& p = c.dents[d.primaire];
                EXPECT_GE(d.sinusAvant, p.sinusAvant);
                EXPECT_LE(d.sinusApres, p.sinusApres);
            }
            EXPECT_EQ(c.points.size(), local.points.size());
        }
    }
}

// The truth is measured on the outline the picture shows: a tall, bulging
// tooth on a curved side must not leave a loop where its flank crosses the
// margin beside it (a loop adds length the scan never shows). Varied leaves
// of 40 mm from seed 16 had 8 such crossings; every kind is checked, the
// outline's teeth still ordered along it.
TEST(WholeLeafOutline, NoSelfCrossing) {
    // Whether two of the outline's segments cross, by chunks of segments
    // whose boxes meet.
    const auto crossings = [](const std::vector<cv::Point2d>& p) {
        const int n = static_cast<int>(p.size()), taille = 64;
        std::vector<cv::Rect2d> boites;
        for (int a = 0; a < n; a += taille) {
            double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
            for (int i = a; i <= std::min(a + taille, n); ++i) {
                const cv::Point2d& q = p[static_cast<size_t>(i % n)];
                x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
            }
            boites.emplace_back(x0, y0, x1 - x0, y1 - y0);
        }
        const auto croise = [](cv::Point2d a, cv::Point2d b, cv::Point2d c, cv::Point2d d) {
            const auto v = [](cv::Point2d u, cv::Point2d w) { return u.x * w.y - u.y * w.x; };
            const double d1 = v(b - a, c - a), d2 = v(b - a, d - a), d3 = v(d - c, a - c), d4 = v(d - c, b - c);
            return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
        };
        int total = 0;
        for (size_t A = 0; A < boites.size(); ++A)
            for (size_t B = A; B < boites.size(); ++B) {
                if ((boites[A] & boites[B]).area() <= 0 && !(boites[A].x <= boites[B].br().x && boites[B].x <= boites[A].br().x &&
                                                             boites[A].y <= boites[B].br().y && boites[B].y <= boites[A].br().y))
                    continue;
                for (int i = static_cast<int>(A) * taille; i < std::min(n, static_cast<int>(A + 1) * taille); ++i)
                    for (int j = std::max(static_cast<int>(B) * taille, i + 2); j < std::min(n, static_cast<int>(B + 1) * taille); ++j) {
                        if (i == 0 && j == n - 1) continue;  // the two segments meeting at point 0
                        total += croise(p[static_cast<size_t>(i)], p[static_cast<size_t>(i + 1)], p[static_cast<size_t>(j)],
                                        p[static_cast<size_t>((j + 1) % n)]);
                    }
            }
        return total;
    };
    for (const std::string& genre : leafgen::wholeLeafKinds()) {
        for (uint32_t graine : {16u, 37u, 46u, 3u}) {
            SCOPED_TRACE(genre + " seed " + std::to_string(graine));
            cv::RNG rng(graine);
            const FormeFeuille f = leafgen::drawLeafShape(genre, 40.0, rng);
            const ContourExact c = leafgen::buildLeafOutline(f);
            EXPECT_EQ(crossings(c.points), 0);
            for (const leafgen::SaillieExacte& d : c.dents) {
                EXPECT_LT(d.sinusAvant, d.sommet);
                EXPECT_LT(d.sommet, d.sinusApres);
            }
        }
    }
}

// Same parameters, same bytes and same truth; another seed, another picture.
TEST(WholeLeafSheet, DeterministicBySeed) {
    ParametresPlanche p;
    p.dpi = 200.0;
    p.genres = {"mixed"};
    p.longueurMaxMm = 60.0;
    p.coupee = true;
    p.graine = 42;
    const PlancheGeneree a = leafgen::generateSheet(p), b = leafgen::generateSheet(p);
    ASSERT_EQ(a.erreur, "");
    ASSERT_EQ(a.image.size(), b.image.size());
    EXPECT_EQ(cv::norm(a.image, b.image, cv::NORM_INF), 0.0);
    EXPECT_EQ(leafgen::truthJson(a, true).dump(), leafgen::truthJson(b, true).dump());
    p.graine = 43;
    const PlancheGeneree c = leafgen::generateSheet(p);
    EXPECT_NE(leafgen::truthJson(a, false).dump(), leafgen::truthJson(c, false).dump());
}

// The density is in the file, as the analysis reads it, for both formats;
// the PNG with its added chunk still decodes to the same pixels.
TEST(WholeLeafSheet, DensityWrittenInTheFile) {
    DossierTemporaire dossier;
    for (double dpi : {300.0, 600.0, 1200.0}) {
        ParametresPlanche p = bare(dpi, 3);
        p.nombreFeuilles = 1;
        p.longueurMinMm = p.longueurMaxMm = 20.0;
        const PlancheGeneree planche = leafgen::generateSheet(p);
        ASSERT_EQ(planche.erreur, "");
        for (const char* extension : {".jpg", ".png"}) {
            const std::string chemin = (dossier / ("f" + std::to_string(static_cast<int>(dpi)) + extension)).string();
            ASSERT_TRUE(leafgen::writeSheet(planche, chemin, 90));
            const std::optional<double> lue = revadivo::readPictureDensity(chemin);
            ASSERT_TRUE(lue.has_value()) << chemin;
            // pHYs counts dots per metre, a whole number: 1e-4 off at most.
            EXPECT_NEAR(*lue, dpi, 1e-4 * dpi) << chemin;
            const cv::Mat relue = cv::imread(chemin, cv::IMREAD_COLOR);
            ASSERT_EQ(relue.size(), planche.image.size()) << chemin;
            if (std::string(extension) == ".png") {
                EXPECT_EQ(cv::norm(relue, planche.image, cv::NORM_INF), 0.0);
            }
        }
    }
    EXPECT_FALSE(leafgen::writeSheet(leafgen::generateSheet(bare(300.0, 1)), (dossier / "f.bmp").string(), 90));
}

struct CasNumeros {
    const char* nom;
    std::vector<cv::Point2d> centroides;
    std::vector<double> hauteurs;
    std::vector<int> attendus;
};

// Named by their case in test listings.
void PrintTo(const CasNumeros& c, std::ostream* os) { *os << c.nom; }


class Numbering : public ::testing::TestWithParam<CasNumeros> {};

TEST_P(Numbering, RowsOfCentroids) {
    const CasNumeros& c = GetParam();
    EXPECT_EQ(leafgen::numberLeaves(c.centroides, c.hauteurs), c.attendus);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Numbering,
    ::testing::Values(
        // Two rows of two, the second leaf of each row a little higher than the first.
        CasNumeros{"two_rows", {{300, 110}, {100, 100}, {320, 505}, {90, 500}}, {100, 100, 100, 100}, {2, 1, 4, 3}},
        // 40 below the row's first with a median height of 100: the same row,
        // even left of it; 60 below: a new row.
        CasNumeros{"half_median", {{500, 100}, {100, 140}, {300, 160}}, {100, 100, 100}, {2, 1, 3}},
        // The row is measured from its first centroid, not its last: a slow
        // staircase still breaks into rows.
        CasNumeros{"staircase", {{0, 0}, {100, 40}, {200, 80}, {300, 120}}, {100, 100, 100, 100}, {1, 2, 3, 4}},
        CasNumeros{"staircase_rows", {{300, 0}, {200, 40}, {100, 80}, {0, 120}}, {100, 100, 100, 100}, {2, 1, 4, 3}},
        // The median, not the mean: one long leaf does not merge the rows.
        CasNumeros{"median", {{0, 0}, {50, 70}, {100, 500}}, {100, 100, 2000}, {1, 2, 3}},
        CasNumeros{"single", {{5, 5}}, {10}, {1}}),
    [](const ::testing::TestParamInfo<CasNumeros>& i) { return std::string(i.param.nom); });

// The sheet's leaves come in the order of their numbers, which follow the
// rule on their own centroids and heights.
TEST(WholeLeafSheet, LeavesNumberedByTheRule) {
    const PlancheGeneree planche = sheetOf({"plain", "entire"}, 6, 150.0, 9);
    ASSERT_EQ(planche.erreur, "");
    std::vector<cv::Point2d> centroides;
    std::vector<double> hauteurs;
    for (size_t i = 0; i < planche.feuilles.size(); ++i) {
        EXPECT_EQ(planche.feuilles[i].numero, static_cast<int>(i) + 1);
        centroides.push_back(planche.feuilles[i].centroide);
        hauteurs.push_back(planche.feuilles[i].cadre.height);
    }
    std::vector<int> attendus(planche.feuilles.size());
    for (size_t i = 0; i < attendus.size(); ++i) attendus[i] = static_cast<int>(i) + 1;
    EXPECT_EQ(leafgen::numberLeaves(centroides, hauteurs), attendus);
}

// A leaf cut by the edge: flagged, its blade clipped to the picture with the
// length along the edge measured, only whole teeth listed, and its inside
// point in the picture and in the leaf. The other leaves are whole.
TEST(WholeLeafSheet, CutLeaf) {
    for (uint32_t graine : {1u, 2u, 3u, 4u}) {
        ParametresPlanche p = bare(150.0, graine);
        p.genres = {"plain"};
        p.nombreFeuilles = 3;
        p.coupee = true;
        p.longueurMaxMm = 70.0;
        const PlancheGeneree planche = leafgen::generateSheet(p);
        ASSERT_EQ(planche.erreur, "");
        int coupees = 0;
        const double W = planche.image.cols, H = planche.image.rows;
        for (const VeriteFeuilleEntiere& v : planche.feuilles) {
            const double dedans = cv::pointPolygonTest(
                std::vector<cv::Point2f>(v.contour.points.begin(), v.contour.points.end()),
                cv::Point2f(static_cast<float>(v.pointInterieur.x), static_cast<float>(v.pointInterieur.y)), true);
            EXPECT_GT(dedans, 1.0);
            EXPECT_TRUE(v.pointInterieur.x > 0 && v.pointInterieur.y > 0 && v.pointInterieur.x < W - 1 &&
                        v.pointInterieur.y < H - 1);
            for (const leafgen::SaillieVraie& d : v.dents)
                for (cv::Point2d q : {d.sommet, d.sinusAvant, d.sinusApres})
                    EXPECT_TRUE(q.x >= -0.5 && q.y >= -0.5 && q.x <= W - 0.5 && q.y <= H - 0.5);
            if (!v.coupeeParLeBord) {
                EXPECT_EQ(v.longueurCoupeeCm, 0.0);
                continue;
            }
            ++coupees;
            EXPECT_GT(v.longueurCoupeeCm, 0.3);
            EXPECT_LT(v.longueurCoupeeCm, v.perimetreCm / 2.0);
            // The visible blade is smaller than the whole one.
            const std::vector<cv::Point2d> limbe(v.contour.points.begin(), v.contour.points.begin() + v.contour.finLimbe + 1);
            const double entiere = leafgen::polygonArea(limbe) * std::pow(2.54 / planche.dpi, 2);
            EXPECT_LT(v.aireCm2, 0.95 * entiere);
            EXPECT_GT(v.aireCm2, 0.45 * entiere);
        }
        EXPECT_EQ(coupees, 1);
    }
}

// Two leaves pushed together are both flagged as touching; apart, none is.
TEST(WholeLeafSheet, TouchingLeaves) {
    for (bool touchantes : {false, true}) {
        ParametresPlanche p = bare(150.0, 21);
        p.nombreFeuilles = 3;
        p.longueurMaxMm = 60.0;
        p.touchantes = touchantes;
        const PlancheGeneree planche = leafgen::generateSheet(p);
        ASSERT_EQ(planche.erreur, "");
        int n = 0;
        for (const VeriteFeuilleEntiere& v : planche.feuilles) n += v.touchante;
        EXPECT_EQ(n, touchantes ? 2 : 0);
    }
}

// The drawing follows the truth: on a dark background without noise, the
// pixels clearly brighter than the background cover the leaves' true areas
// (blade and petiole) to within a sliver along their outlines.
TEST(WholeLeafSheet, PictureMatchesTruth) {
    ParametresPlanche p = bare(300.0, 5);
    p.fond = "sombre";
    p.bruit = 0.0;
    p.nombreFeuilles = 2;
    p.longueurMaxMm = 60.0;
    p.genres = {"plain"};
    const PlancheGeneree planche = leafgen::generateSheet(p);
    ASSERT_EQ(planche.erreur, "");
    cv::Mat gris;
    cv::cvtColor(planche.image, gris, cv::COLOR_BGR2GRAY);
    const double fond = gris.at<uchar>(0, 0);
    double attendue = 0.0, bord = 0.0;
    for (const VeriteFeuilleEntiere& v : planche.feuilles) {
        attendue += leafgen::polygonArea(v.contour.points);
        bord += leafgen::polygonPerimeter(v.contour.points);
        const cv::Point q(static_cast<int>(std::lround(v.pointInterieur.x)), static_cast<int>(std::lround(v.pointInterieur.y)));
        EXPECT_GT(gris.at<uchar>(q), fond + 30);
    }
    const double vue = cv::countNonZero(gris > fond + 20);
    // Threshold at a fraction of the contrast, not half of it: a band of
    // less than half a pixel along the outline may fall either way.
    EXPECT_NEAR(vue, attendue, 0.5 * bord);
}

// The coverage of a polygon is its area, pixel by pixel: a square on whole
// pixels gives 255 inside and 0 outside; a disc's total is its area.
TEST(WholeLeafRendering, CoverageIsArea) {
    const std::vector<cv::Point2d> carre = {{9.5, 9.5}, {19.5, 9.5}, {19.5, 19.5}, {9.5, 19.5}};
    const cv::Mat c = leafgen::polygonCoverage(carre, cv::Rect(0, 0, 30, 30));
    EXPECT_EQ(cv::countNonZero(c), 100);
    EXPECT_EQ(cv::sum(c)[0], 100 * 255.0);
    std::vector<cv::Point2d> disque;
    const double r = 37.3;
    for (int k = 0; k < 4000; ++k) disque.push_back({60.2 + r * std::cos(2 * kPi * k / 4000), 61.7 + r * std::sin(2 * kPi * k / 4000)});
    const cv::Mat d = leafgen::polygonCoverage(disque, cv::Rect(0, 0, 130, 130));
    EXPECT_NEAR(cv::sum(d)[0] / 255.0, kPi * r * r, 0.002 * kPi * r * r);
}

// The program writes the picture and a truth file that reads back.
TEST(WholeLeafProgram, WritesPictureAndTruth) {
    DossierTemporaire dossier;
    const std::string programme = (testsupport::fs::path(testsupport::zeridoriPath()).parent_path() / "leafgen").string();
    const testsupport::ResultatProcessus r = testsupport::runProcess(
        programme,
        {"--feuilles", "--out", "s.png", "--truth", "s.json", "--dpi", "150", "--leaves", "2", "--kind", "crenate,lobed",
         "--seed", "4", "--max-length", "50"},
        dossier.path());
    ASSERT_EQ(r.exitCode, 0) << r.erreurs;
    std::ifstream f(dossier / "s.json");
    const nlohmann::json j = nlohmann::json::parse(f);
    EXPECT_EQ(j["dpi"], 150.0);
    ASSERT_EQ(j["feuilles"].size(), 2u);
    EXPECT_EQ(j["feuilles"][0]["numero"], 1);
    EXPECT_EQ(j["feuilles"][0]["genre"].get<std::string>() + j["feuilles"][1]["genre"].get<std::string>() ==
                  "crenatelobed" ||
                  j["feuilles"][0]["genre"].get<std::string>() + j["feuilles"][1]["genre"].get<std::string>() ==
                      "lobedcrenate",
              true);
    EXPECT_NEAR(revadivo::readPictureDensity((dossier / "s.png").string()).value_or(0.0), 150.0, 0.015);
    // An unknown kind and a repeated option are refused with status 2.
    const testsupport::ResultatProcessus inconnu =
        testsupport::runProcess(programme, {"--feuilles", "--out", "t.png", "--kind", "spiky"}, dossier.path());
    EXPECT_EQ(inconnu.exitCode, 2);
    EXPECT_NE(inconnu.erreurs.find("spiky"), std::string::npos);
    const testsupport::ResultatProcessus repete = testsupport::runProcess(
        programme, {"--feuilles", "--out", "t.png", "--dpi", "300", "--dpi", "600"}, dossier.path());
    EXPECT_EQ(repete.exitCode, 2);
    EXPECT_FALSE(testsupport::fs::exists(dossier / "t.png"));
}
