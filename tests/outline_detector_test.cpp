// The outline detector on whole leaves drawn from formulas with exact truth
// (support/analytic_leaves): a table of margins at three scan densities,
// the same leaf across densities, entire and lobed blades, the apex and the
// petiole, what the scan's sampling cannot show, and wrong arguments.

#include "analytic_leaves.h"
#include "outline_detector.h"
#include "tooth_hierarchy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using analytique::Description;
using analytique::Feuille;
using analytique::Profil;
using feuilles::DetectionContour;
using feuilles::GenreDent;

constexpr double kToleranceMm = 0.5;  // a found tip within this of a true one

DetectionContour detect(const Feuille& f) {
    return feuilles::findOutlineTeeth(f.contour, f.mmParPixel, f.mmParPixelNatif, f.petiole);
}

std::vector<cv::Point2d> tipsOf(const Feuille& f, const DetectionContour& r, GenreDent genre) {
    std::vector<cv::Point2d> p;
    for (const feuilles::DentContour& d : r.dents)
        if (d.genre == genre) p.push_back(f.contour[d.sommet]);
    return p;
}

int countReason(const DetectionContour& r, const std::string& raison) {
    int n = 0;
    for (const auto& e : r.ecartees) n += e.raison == raison;
    return n;
}

// ---------------------------------------------------------------------------
// The table: each kind of margin at 300, 600 and 1200 dpi, two leaves each.

struct Cas {
    const char* nom;
    Description d;
    double rappelPrimaire;      ///< minimum recall (and precision) of primary teeth
    double rappelSubsidiaire;   ///< minimum for subsidiary teeth (when the kind has some)
};

Description kind(Profil profil, double h, double w) {
    Description d;
    d.profil = profil;
    d.hauteurMm = h;
    d.largeurMm = w;
    return d;
}

std::vector<Cas> cases() {
    std::vector<Cas> c;
    c.push_back({"serrate", kind(Profil::scie, 1.0, 3.0), 0.95, 0});
    Description d = kind(Profil::scie, 0.9, 2.6);
    d.variation = 0.25;  // height 0.25-0.45 of the width
    c.push_back({"flat_serrate", d, 0.95, 0});
    c.push_back({"crenate", kind(Profil::crenele, 0.8, 3.0), 0.95, 0});
    c.push_back({"rounded", kind(Profil::arrondi, 0.8, 2.5), 0.95, 0});
    d = kind(Profil::scieDouble, 1.6, 4.0);
    d.hauteurSubMm = 0.5;
    c.push_back({"doubly_serrate", d, 0.95, 0.85});
    d = kind(Profil::scie, 1.0, 3.0);
    d.pointe = 0.8;
    d.biais = 0.2;
    d.ovale = 0.2;
    c.push_back({"asymmetric", d, 0.95, 0});
    d = kind(Profil::scie, 0.3, 1.2);
    d.variation = 0.0;
    c.push_back({"low_0_3mm", d, 0.95, 0});
    d = kind(Profil::scie, 0.8, 2.5);
    d.bruitPx = 0.4;
    d.rugositeMm = 0.04;
    c.push_back({"noisy_edges", d, 0.95, 0});
    d = kind(Profil::crenele, 1.0, 3.0);
    d.petiole = true;
    c.push_back({"crenate_petiole", d, 0.95, 0});
    return c;
}

struct ParametreTable {
    Cas cas;
    double dpi;
};

class MarginTable : public ::testing::TestWithParam<ParametreTable> {};

TEST_P(MarginTable, findsTheTrueTipsAndNothingElse) {
    const ParametreTable& p = GetParam();
    analytique::Appariement primaires, subsidiaires;
    for (unsigned graine : {11u, 29u}) {
        Description d = p.cas.d;
        d.dpi = p.dpi;
        d.graine = graine;
        const Feuille f = analytique::makeAnalyticLeaf(d);
        const DetectionContour r = detect(f);
        EXPECT_TRUE(r.margeDentee);
        primaires += analytique::matchTips(f.sommetsPrimaires, tipsOf(f, r, GenreDent::primaire), kToleranceMm, f.mmParPixel);
        subsidiaires +=
            analytique::matchTips(f.sommetsSubsidiaires, tipsOf(f, r, GenreDent::subsidiaire), kToleranceMm, f.mmParPixel);
    }
    ASSERT_GT(primaires.vrais, 20);
    EXPECT_GE(primaires.rappel(), p.cas.rappelPrimaire) << primaires.apparies << " of " << primaires.vrais;
    EXPECT_GE(primaires.precision(), p.cas.rappelPrimaire) << primaires.apparies << " of " << primaires.trouves;
    if (p.cas.rappelSubsidiaire > 0) {
        ASSERT_GT(subsidiaires.vrais, 20);
        EXPECT_GE(subsidiaires.rappel(), p.cas.rappelSubsidiaire) << subsidiaires.apparies << " of " << subsidiaires.vrais;
        EXPECT_GE(subsidiaires.precision(), p.cas.rappelSubsidiaire) << subsidiaires.apparies << " of " << subsidiaires.trouves;
    } else {
        // Simple teeth are all primary: at most a stray subsidiary in 50.
        EXPECT_LE(subsidiaires.trouves * 50, primaires.trouves);
    }
}

std::vector<ParametreTable> tableParameters() {
    std::vector<ParametreTable> v;
    for (const Cas& c : cases())
        for (double dpi : {300.0, 600.0, 1200.0}) v.push_back({c, dpi});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Kinds, MarginTable, ::testing::ValuesIn(tableParameters()),
                         [](const ::testing::TestParamInfo<ParametreTable>& i) {
                             return std::string(i.param.cas.nom) + "_" + std::to_string(static_cast<int>(i.param.dpi));
                         });

// ---------------------------------------------------------------------------
// The whole-leaf generator's kinds (a generator written apart from the
// detector), their exact outlines sampled at each density.

struct ParametreGenere {
    const char* genre;
    double dpi;
};

class GeneratedKinds : public ::testing::TestWithParam<ParametreGenere> {};

TEST_P(GeneratedKinds, findsTheTrueTipsAndTheMarginState) {
    const ParametreGenere& p = GetParam();
    analytique::Appariement primaires, subsidiaires;
    for (unsigned graine : {101u, 202u}) {
        const Feuille f = analytique::sampleWholeLeafShape(p.genre, p.dpi, graine);
        const DetectionContour r = detect(f);
        EXPECT_EQ(r.margeDentee, !f.sommetsPrimaires.empty());
        EXPECT_EQ(countReason(r, feuilles::kRaisonLobe), f.lobes) << "seed " << graine;
        primaires += analytique::matchTips(f.sommetsPrimaires, tipsOf(f, r, GenreDent::primaire), kToleranceMm, f.mmParPixel);
        subsidiaires +=
            analytique::matchTips(f.sommetsSubsidiaires, tipsOf(f, r, GenreDent::subsidiaire), kToleranceMm, f.mmParPixel);
    }
    EXPECT_GE(primaires.rappel(), 0.95) << primaires.apparies << " of " << primaires.vrais;
    EXPECT_GE(primaires.precision(), 0.95) << primaires.apparies << " of " << primaires.trouves;
    if (subsidiaires.vrais > 0) {
        EXPECT_GE(subsidiaires.rappel(), 0.85) << subsidiaires.apparies << " of " << subsidiaires.vrais;
        EXPECT_GE(subsidiaires.precision(), 0.85) << subsidiaires.apparies << " of " << subsidiaires.trouves;
    }
}

std::vector<ParametreGenere> generatedParameters() {
    std::vector<ParametreGenere> v;
    for (const char* genre : {"plain", "rounded", "flat-serrate", "doubly-serrate", "crenate", "lobed", "noisy-edges", "entire"})
        for (double dpi : {300.0, 600.0, 1200.0}) v.push_back({genre, dpi});
    return v;
}

INSTANTIATE_TEST_SUITE_P(WholeLeafGenerator, GeneratedKinds, ::testing::ValuesIn(generatedParameters()),
                         [](const ::testing::TestParamInfo<ParametreGenere>& i) {
                             std::string nom = i.param.genre;
                             for (char& c : nom)
                                 if (c == '-') c = '_';
                             return nom + "_" + std::to_string(static_cast<int>(i.param.dpi));
                         });

// ---------------------------------------------------------------------------

TEST(OutlineDetector, sameLeafSameTeethAtEveryDensity) {
    // The thresholds are in millimetres: 300, 600 and 1200 dpi scans of one
    // leaf give the same teeth, tips within a fraction of a millimetre.
    Description d = kind(Profil::scie, 0.6, 2.0);
    d.graine = 5;
    std::vector<std::vector<cv::Point2d>> tipsMm;
    for (double dpi : {300.0, 600.0, 1200.0}) {
        d.dpi = dpi;
        const Feuille f = analytique::makeAnalyticLeaf(d);
        const DetectionContour r = detect(f);
        std::vector<cv::Point2d> mm;
        for (const cv::Point2d& p : tipsOf(f, r, GenreDent::primaire)) mm.push_back(p * f.mmParPixel);
        tipsMm.push_back(mm);
    }
    ASSERT_GT(tipsMm[0].size(), 30u);
    for (size_t k = 1; k < tipsMm.size(); ++k) {
        EXPECT_NEAR(static_cast<double>(tipsMm[k].size()), static_cast<double>(tipsMm[0].size()), 1.0);
        const auto a = analytique::matchTips(tipsMm[0], tipsMm[k], 0.25, 1.0);
        EXPECT_GE(a.apparies + 1, static_cast<int>(tipsMm[0].size()));
    }
}

TEST(OutlineDetector, entireLeavesAreEntire) {
    struct Entiere {
        const char* nom;
        double ovale, bruitPx, rugositeMm;
        bool petiole;
    };
    const Entiere entieres[] = {{"ellipse", 0.0, 0.1, 0.0, false},
                                {"ovate, noisy", 0.3, 0.5, 0.0, false},
                                {"rough, petiole", 0.1, 0.4, 0.04, true}};
    for (const Entiere& e : entieres)
        for (double dpi : {300.0, 1200.0}) {
            Description d = kind(Profil::aucun, 0, 0);
            d.ovale = e.ovale;
            d.bruitPx = e.bruitPx;
            d.rugositeMm = e.rugositeMm;
            d.petiole = e.petiole;
            d.dpi = dpi;
            const DetectionContour r = detect(analytique::makeAnalyticLeaf(d));
            EXPECT_FALSE(r.margeDentee) << e.nom << " at " << dpi;
            EXPECT_EQ(r.primaryCount(), 0) << e.nom << " at " << dpi;
        }
}

TEST(OutlineDetector, lobesAreNotTeeth) {
    for (Profil profil : {Profil::aucun, Profil::scie}) {
        Description d = kind(profil, 1.0, 3.0);
        d.lobes = 5;
        d.profondeurLobes = 0.35;  // sinuses cut about half-way to the centre
        d.demiLongueurMm = 45;
        d.petiole = true;
        d.dpi = 600;
        const Feuille f = analytique::makeAnalyticLeaf(d);
        const DetectionContour r = detect(f);
        EXPECT_EQ(countReason(r, feuilles::kRaisonLobe), 5);
        for (const feuilles::DentContour& t : r.dents) EXPECT_LT(t.hauteurMm, r.seuils.profondeurLobeMm);
        if (profil == Profil::aucun) {
            EXPECT_FALSE(r.margeDentee);
        } else {
            const auto a = analytique::matchTips(f.sommetsPrimaires, tipsOf(f, r, GenreDent::primaire), kToleranceMm, f.mmParPixel);
            EXPECT_GE(a.rappel(), 0.9);
            EXPECT_GE(a.precision(), 0.9);
        }
    }
}

TEST(OutlineDetector, aSinusBoundsALobeByItsIncisionTowardsTheMidvein) {
    // The field's lobe: a sinus incised a quarter of the way to the midvein,
    // the incision taken below the line joining the apices beside it. Large
    // teeth on a narrow blade (about a quarter of its half-width high above
    // their own sinus line, their sinuses incised less, and the margin
    // closing on the midvein towards the apex) are every one a tooth. Lobed
    // blades give their lobes, the terminal one included and the basal ones
    // where the base is a sinus, and no tooth when their lobes are entire.
    Description etoile = kind(Profil::aucun, 0, 0);
    etoile.lobes = 5;
    etoile.profondeurLobes = 0.35;
    etoile.demiLongueurMm = 45;
    etoile.petiole = true;
    etoile.graine = 1000;
    etoile.dpi = 300;
    struct Cas {
        const char* nom;
        Feuille f;
    };
    const Cas cas[] = {
        {"generated plain leaf, teeth 2 mm high on a blade 16 mm wide, 1200 dpi", analytique::sampleWholeLeafShape("plain", 1200, 7000)},
        {"the same leaf at 300 dpi", analytique::sampleWholeLeafShape("plain", 300, 7000)},
        {"generated lobed leaf, two entire lobes a side", analytique::sampleWholeLeafShape("lobed", 600, 7000)},
        {"generated lobed leaf, three entire lobes a side", analytique::sampleWholeLeafShape("lobed", 300, 7062)},
        // Four teeth on each lobe's middle, 300 dpi: each lobe's curve turns
        // within its teeth, and its drawn-out apex has a concave flank.
        {"generated lobed leaf, four teeth on each lobe's middle", analytique::sampleWholeLeafShape("lobed", 300, 7124)},
        // Its lowest sinus on one side cut just over a quarter of the way to
        // the midvein, read across a hull edge that runs steeply to the base.
        {"generated lobed leaf, the lowest sinus beside a narrowing base", analytique::sampleWholeLeafShape("lobed", 300, 7031)},
        {"entire five-lobed star, its two basal lobes beside the petiole", analytique::makeAnalyticLeaf(etoile)},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const DetectionContour r = detect(c.f);
        const auto a = analytique::matchTips(c.f.sommetsPrimaires, tipsOf(c.f, r, GenreDent::primaire), kToleranceMm,
                                             c.f.mmParPixel);
        EXPECT_GE(a.rappel(), 0.95) << a.apparies << " of " << a.vrais;
        EXPECT_GE(a.precision(), 0.95) << a.apparies << " of " << a.trouves;
        EXPECT_EQ(r.margeDentee, !c.f.sommetsPrimaires.empty());
        EXPECT_EQ(countReason(r, feuilles::kRaisonLobe), c.f.lobes);
        // None of these leaves has a subsidiary tooth: a true tooth read as
        // one is a fault, not a detail.
        EXPECT_EQ(tipsOf(c.f, r, GenreDent::subsidiaire).size(), c.f.sommetsSubsidiaires.size());
    }
}

TEST(OutlineDetector, apexAndPetioleAreNeverTeeth) {
    Description d = kind(Profil::scie, 1.0, 3.0);
    d.zoneApex = 0.0;  // teeth right up to the apex
    d.petiole = true;
    d.dpi = 600;
    const Feuille f = analytique::makeAnalyticLeaf(d);
    const DetectionContour r = detect(f);
    ASSERT_GE(r.sommetLimbe, 0);
    const cv::Point2d apex = f.contour[r.sommetLimbe];
    // The blade's top, give or take the tooth that stands on it.
    EXPECT_NEAR(apex.y * f.mmParPixel, (2 * d.demiLongueurMm + 15.0) - d.demiLongueurMm, 1.5);
    EXPECT_EQ(countReason(r, feuilles::kRaisonApex), 1);
    const int n = static_cast<int>(f.contour.size());
    for (const feuilles::DentContour& t : r.dents) {
        // No tooth spans the apex, and none lies on the petiole (beyond the cut).
        const int avant = t.sinusAvant, apres = t.sinusApres;
        EXPECT_FALSE(avant < r.sommetLimbe && r.sommetLimbe < apres);
        EXPECT_LE(t.sommet, f.petiole.fin);
        EXPECT_LT(t.sommet, n);
    }
}

// The petiole's cut as the whole-leaf run finds it lies a few pixels down
// the stalk from where the blade flares out of it, and the concave turn
// there is no sinus: it bounds no projection (read as one, it made the
// smooth base a projection set aside as the blade's shape, on which the
// lowest tooth could ride as a subsidiary one), and the counts stay those
// of the true cut.
TEST(OutlineDetector, aCutAFewPixelsDownTheStalkChangesNoToothsKind) {
    int feuillesVues = 0;
    for (const char* genre : {"plain", "flat-serrate", "crenate"})
        for (double dpi : {300.0, 600.0})
            for (unsigned graine : {101u, 202u}) {
                const Feuille f = analytique::sampleWholeLeafShape(genre, dpi, graine);
                if (!f.petiole.presente()) continue;
                ++feuillesVues;
                const int n = static_cast<int>(f.contour.size());
                const DetectionContour juste = detect(f);
                for (int pixels : {3, 5, 8}) {
                    SCOPED_TRACE(std::string(genre) + " " + std::to_string(static_cast<int>(dpi)) + " dpi, seed " +
                                 std::to_string(graine) + ", cut " + std::to_string(pixels) + " px down the stalk");
                    feuilles::CoupePetiole basse;
                    basse.debut = (f.petiole.debut - pixels + n) % n;
                    basse.fin = (f.petiole.fin + pixels) % n;
                    const DetectionContour r = feuilles::findOutlineTeeth(f.contour, f.mmParPixel, f.mmParPixelNatif, basse);
                    EXPECT_EQ(r.subsidiaryCount(), static_cast<int>(f.sommetsSubsidiaires.size()));
                    EXPECT_EQ(r.primaryCount(), juste.primaryCount());
                    EXPECT_EQ(r.primaryCount(), static_cast<int>(f.sommetsPrimaires.size()));
                    // No projection, counted or set aside, is bounded by the
                    // flare's turn at the true insertion (the teeth begin far
                    // up the base).
                    const auto loinDeLInsertion = [&](int i) {
                        return std::min(cv::norm(f.contour[i] - f.contour[f.petiole.debut]),
                                        cv::norm(f.contour[i] - f.contour[f.petiole.fin])) * f.mmParPixel > 1.0;
                    };
                    for (const feuilles::DentContour& d : r.dents)
                        EXPECT_TRUE(loinDeLInsertion(d.sinusAvant) && loinDeLInsertion(d.sinusApres));
                    for (const feuilles::ProjectionEcartee& e : r.ecartees)
                        EXPECT_TRUE(loinDeLInsertion(e.forme.sinusAvant) && loinDeLInsertion(e.forme.sinusApres))
                            << e.raison;
                }
            }
    EXPECT_GT(feuillesVues, 0);
}

TEST(OutlineDetector, teethUnderTheScansSamplingAreSetAside) {
    // Teeth 0.15 mm high: three and a half pixels of a 600-dpi scan, under
    // the two pixels of a 300-dpi one that a tooth needs to show.
    Description d = kind(Profil::scie, 0.15, 1.0);
    d.variation = 0.0;
    d.graine = 3;
    d.dpi = 600;
    const Feuille fin = analytique::makeAnalyticLeaf(d);
    const DetectionContour r600 = detect(fin);
    const auto a = analytique::matchTips(fin.sommetsPrimaires, tipsOf(fin, r600, GenreDent::primaire), kToleranceMm, fin.mmParPixel);
    EXPECT_GE(a.rappel(), 0.9);
    EXPECT_EQ(countReason(r600, feuilles::kRaisonSousResolution), 0);

    d.dpi = 300;
    const DetectionContour r300 = detect(analytique::makeAnalyticLeaf(d));
    EXPECT_EQ(r300.primaryCount(), 0);
    EXPECT_FALSE(r300.margeDentee);
    EXPECT_GE(countReason(r300, feuilles::kRaisonSousResolution), static_cast<int>(0.9 * fin.sommetsPrimaires.size()));
}

TEST(OutlineDetector, theTrueSamplingDecidesNotTheFrame) {
    // A 300-dpi scan enlarged to 1200 dpi shows no more than 300 dpi does.
    EXPECT_DOUBLE_EQ(feuilles::toothThresholds(25.4 / 300, 20).hauteurMinMm, 2 * 25.4 / 300);
    EXPECT_DOUBLE_EQ(feuilles::toothThresholds(25.4 / 1200, 20).hauteurMinMm, 0.1);
    Description d = kind(Profil::scie, 0.13, 0.8);
    d.variation = 0.0;
    d.dpi = 1200;
    d.dpiNatif = 300;
    const DetectionContour r = detect(analytique::makeAnalyticLeaf(d));
    EXPECT_EQ(r.primaryCount(), 0);
    EXPECT_DOUBLE_EQ(r.seuils.hauteurMinMm, 2 * 25.4 / 300);
}

TEST(OutlineDetector, aStretchWithoutApexKeepsItsWholeTeethOnly) {
    // A strip with eight whole triangular teeth along its top and a half
    // tooth at either end, as a prepared stretch of margin: the cut runs
    // down the strip's sides and along its bottom.
    const double mm = 25.4 / 1200;
    feuilles::ContourFerme c;
    const double h = 1.0 / mm, w = 3.0 / mm, y0 = 500;
    // Along the top, left to right: the outside (up) lies on the left of the
    // direction in image coordinates, as the outline's orientation has it.
    const double xMax = 9 * w;
    for (double x = 0; x <= xMax; x += 1.0) {
        const double u = std::fmod(x + w / 2, w) / w;  // half teeth at both ends
        const double dy = u < 0.5 ? 2 * u * h : 2 * (1 - u) * h;
        c.push_back({x + 100, y0 - dy});
    }
    feuilles::CoupePetiole coupe;
    coupe.debut = 0;
    coupe.fin = static_cast<int>(c.size()) - 1;
    for (double y = y0; y < y0 + 400; y += 1.0) c.push_back({xMax + 100, y});
    for (double x = xMax; x > 0; x -= 1.0) c.push_back({x + 100, y0 + 400});
    for (double y = y0 + 400; y > y0; y -= 1.0) c.push_back({100, y});
    feuilles::ReglagesDetection reglages;
    reglages.sommetDuLimbe = false;
    reglages.demiLargeurLimbeMm = std::numeric_limits<double>::infinity();
    const DetectionContour r = feuilles::findOutlineTeeth(c, mm, mm, coupe, reglages);
    EXPECT_EQ(r.primaryCount(), 8);
    EXPECT_EQ(r.subsidiaryCount(), 0);
    EXPECT_EQ(r.sommetLimbe, -1);
    for (const feuilles::DentContour& t : r.dents) {
        EXPECT_NEAR(t.hauteurMm, 1.0, 0.05);
        EXPECT_NEAR(t.largeurMm, 3.0, 0.1);
        EXPECT_GT(t.confiance, 0.5);
    }
}

TEST(OutlineDetector, wrongArgumentsAreRefused) {
    const Feuille f = analytique::makeAnalyticLeaf(kind(Profil::scie, 1.0, 3.0));
    EXPECT_THROW(feuilles::findOutlineTeeth(f.contour, 0.0, 0.02, {}), std::invalid_argument);
    EXPECT_THROW(feuilles::findOutlineTeeth(f.contour, 0.02, std::nan(""), {}), std::invalid_argument);
    feuilles::CoupePetiole dehors;
    dehors.debut = 0;
    dehors.fin = static_cast<int>(f.contour.size());
    EXPECT_THROW(feuilles::findOutlineTeeth(f.contour, f.mmParPixel, f.mmParPixel, dehors), std::invalid_argument);
    const DetectionContour vide = feuilles::findOutlineTeeth({{0, 0}, {1, 0}, {1, 1}}, 0.02, 0.02, {});
    EXPECT_TRUE(vide.dents.empty());
    EXPECT_FALSE(vide.margeDentee);
}

TEST(ToothHierarchy, teethOnALobeAreComparedInTheLobesOwnFrame) {
    // A lobe 4 mm in radius, its smooth flanks down to its sinuses at -80
    // and +80 degrees, four equal teeth (0.4 mm high, 18 degrees apart) on
    // its middle; the curve runs with its outside on the left.
    constexpr double kPi = 3.14159265358979323846;
    const double rayon = 4.0, hauteur = 0.4, pasDent = 18.0;
    std::vector<cv::Point2d> c;
    std::vector<int> sinus;
    for (double deg = -90.0; deg <= 90.0 + 1e-9; deg += 0.05) {
        double r = rayon;
        if (std::abs(deg) < 2.0 * pasDent) {
            const double u = std::fmod(deg + 2.0 * pasDent, pasDent) / pasDent;  // 0 at a sinus
            r += hauteur * (1.0 - std::abs(2.0 * u - 1.0));
        }
        const double a = deg * kPi / 180.0;
        c.emplace_back(r * std::cos(a), r * std::sin(a));
        for (double s : {-80.0, -18.0, 0.0, 18.0, 80.0})
            if (std::abs(deg - s) < 0.025) sinus.push_back(static_cast<int>(c.size()) - 1);
    }
    ASSERT_EQ(sinus.size(), 5u);
    const std::vector<int> lobe = {sinus.front(), sinus.back()};
    // The span the detector takes: twice the median width of the
    // projections between two sinuses, here a lobe's flank.
    std::vector<int> largeurs;
    for (size_t i = 0; i + 1 < sinus.size(); ++i) largeurs.push_back(sinus[i + 1] - sinus[i]);
    std::nth_element(largeurs.begin(), largeurs.begin() + largeurs.size() / 2, largeurs.end());
    const int portee = 2 * largeurs[largeurs.size() / 2];
    const std::vector<bool> dansLeLobe = feuilles::subsidiaryNotches(c, sinus, lobe, 0.5, 3, portee, true);
    for (size_t i = 1; i + 1 < sinus.size(); ++i) EXPECT_FALSE(dansLeLobe[i]) << "sinus " << i;
    // Along the normal over that span, which turns with the lobe's curve,
    // equal teeth are read as subsidiary: the fault the lobe's frame mends.
    const std::vector<bool> normale = feuilles::subsidiaryNotches(c, sinus, lobe, 0.5, 3, portee, false);
    EXPECT_TRUE(normale[1] || normale[2] || normale[3]);
}

// The notch below the hull as first written, point by point with the
// distance to each line: the reference the faster form must equal exactly.
feuilles::Encoche notchBetweenReference(const std::vector<cv::Point2d>& c, int a, int b) {
    const auto dehors = [](const cv::Point2d& u, const cv::Point2d& v, const cv::Point2d& p) {
        const cv::Point2d d = v - u;
        const double n = std::hypot(d.x, d.y);
        if (n < 1e-12) return std::hypot(p.x - u.x, p.y - u.y);
        return ((p.x - u.x) * d.y - (p.y - u.y) * d.x) / n;
    };
    feuilles::Encoche e;
    if (b - a < 2) return e;
    std::vector<int> chaine;
    for (int i = a; i <= b; ++i) {
        while (chaine.size() >= 2 && dehors(c[chaine[chaine.size() - 2]], c[i], c[chaine.back()]) <= 0.0)
            chaine.pop_back();
        chaine.push_back(i);
    }
    e.profondeurMm = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k + 1 < chaine.size(); ++k)
        for (int i = chaine[k] + 1; i < chaine[k + 1]; ++i) {
            const double p = -dehors(c[chaine[k]], c[chaine[k + 1]], c[i]);
            if (p > e.profondeurMm) {
                e.profondeurMm = p;
                e.fond = i;
            }
        }
    if (e.fond < 0) e.profondeurMm = 0.0;
    return e;
}

TEST(ToothHierarchy, notchBelowTheHullEqualsItsReferenceExactly) {
    cv::RNG rng(2026);
    for (int essai = 0; essai < 3000; ++essai) {
        // Wavy margins, jagged ones, points repeated or on one line: a few
        // to a few hundred points.
        const int n = rng.uniform(2, 300);
        const int genre = essai % 4;
        std::vector<cv::Point2d> c;
        for (int i = 0; i < n; ++i) {
            const double x = 0.05 * i;
            double y = genre == 0 ? 0.3 * std::sin(0.4 * i) + rng.gaussian(0.02)
                     : genre == 1 ? rng.uniform(-1.0, 1.0)
                     : genre == 2 ? 0.0
                                  : std::round(rng.uniform(0.0, 3.0)) * 0.1;
            c.emplace_back(genre == 3 && i % 3 == 1 ? c.back().x : x, y);
            if (genre == 3 && i % 3 == 1) c.back() = c[c.size() - 2];  // a point repeated
        }
        const int a = rng.uniform(0, n), b = rng.uniform(a, n);
        const feuilles::Encoche attendue = notchBetweenReference(c, a, b), obtenue = feuilles::notchBetween(c, a, b);
        ASSERT_EQ(obtenue.fond, attendue.fond) << essai;
        ASSERT_EQ(obtenue.profondeurMm, attendue.profondeurMm) << essai;
        // The hull edge it names spans the bottom, and the bottom lies that
        // deep below it.
        if (obtenue.fond >= 0) {
            ASSERT_LT(obtenue.bordAvant, obtenue.fond) << essai;
            ASSERT_GT(obtenue.bordApres, obtenue.fond) << essai;
            const cv::Point2d u = c[obtenue.bordAvant], d = c[obtenue.bordApres] - u, q = c[obtenue.fond];
            const double l = std::hypot(d.x, d.y);
            if (l > 1e-12) {
                ASSERT_NEAR(-((q.x - u.x) * d.y - (q.y - u.y) * d.x) / l, obtenue.profondeurMm, 1e-9) << essai;
            }
        }
    }
}

}  // namespace
