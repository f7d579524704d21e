#include "test_support.h"
#include "whole_leaf_collections.h"
#include "whole_leaf_scoring.h"
#include "whole_leaf_truth.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <ostream>
#include <string>
#include <vector>

using testsupport::DossierTemporaire;

struct CasAppariement {
    const char* nom;
    std::vector<cv::Point2d> trouves, vrais;
    double rayon;
    int apparies;
    std::vector<int> vraiDuTrouve;
};

// Named by their case in test listings.
void PrintTo(const CasAppariement& c, std::ostream* os) { *os << c.nom; }


class TipMatching : public ::testing::TestWithParam<CasAppariement> {};

TEST_P(TipMatching, OneToOneWithinTheRadius) {
    const CasAppariement& c = GetParam();
    const banc::Appariement a = banc::matchTips(c.trouves, c.vrais, c.rayon);
    EXPECT_EQ(a.apparies, c.apparies);
    EXPECT_EQ(a.vraiDuTrouve, c.vraiDuTrouve);
    EXPECT_EQ(a.vrais, static_cast<int>(c.vrais.size()));
    EXPECT_EQ(a.trouves, static_cast<int>(c.trouves.size()));
    EXPECT_EQ(a.ecartsPx.size(), static_cast<size_t>(c.apparies));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TipMatching,
    ::testing::Values(
        CasAppariement{"exact", {{0, 0}, {10, 0}}, {{10, 0}, {0, 0}}, 1.0, 2, {1, 0}},
        // Just inside and just outside the radius.
        CasAppariement{"radius", {{0, 2.9}, {20, 3.1}}, {{0, 0}, {20, 0}}, 3.0, 1, {0, -1}},
        // Two found tips near one true tip: only the nearer counts, the other is a false tip.
        CasAppariement{"doubled", {{0, 1}, {0, 0.5}}, {{0, 0}}, 3.0, 1, {-1, 0}},
        // The closest pair first, so that a greedy walk in the found order
        // does not steal the only true tip the second could take.
        CasAppariement{"closest_first", {{1.5, 0}, {2.9, 0}}, {{0, 0}, {4, 0}}, 2.0, 2, {0, 1}},
        CasAppariement{"nothing_found", {}, {{0, 0}}, 3.0, 0, {}},
        CasAppariement{"nothing_true", {{0, 0}}, {}, 3.0, 0, {-1}}),
    [](const ::testing::TestParamInfo<CasAppariement>& i) { return std::string(i.param.nom); });

TEST(TipMatching, RecallAndPrecision) {
    banc::Appariement a = banc::matchTips({{0, 0}, {50, 50}}, {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, 1.0);
    EXPECT_DOUBLE_EQ(a.recall(), 0.25);
    EXPECT_DOUBLE_EQ(a.precision(), 0.5);
    a.add(banc::matchTips({{10, 0}}, {{10, 0}}, 1.0));
    EXPECT_DOUBLE_EQ(a.recall(), 0.4);
    EXPECT_DOUBLE_EQ(a.precision(), 2.0 / 3.0);
}

// A truth file written by the generator reads back with the same values,
// each leaf found at its own inside point, and its tips matched to
// themselves at 0.5 mm whatever the resolution.
TEST(WholeLeafTruthFile, ReadsBackWhatWasWritten) {
    DossierTemporaire dossier;
    leafgen::ParametresPlanche p;
    p.dpi = 200.0;
    p.nombreFeuilles = 3;
    p.genres = {"doubly-serrate", "lobed", "entire"};
    p.longueurMaxMm = 60.0;
    p.coupee = true;
    p.graine = 8;
    const leafgen::PlancheGeneree planche = leafgen::generateSheet(p);
    ASSERT_EQ(planche.erreur, "");
    const std::string image = (dossier / "s.jpg").string(), verite = (dossier / "s.json").string();
    ASSERT_TRUE(leafgen::writeSheet(planche, image, 90, verite));
    std::string erreur;
    const std::optional<banc::VeriteScan> lue = banc::readTruthFile(verite, &erreur);
    ASSERT_TRUE(lue.has_value()) << erreur;
    EXPECT_EQ(lue->dpi, 200.0);
    EXPECT_EQ(lue->largeur, planche.image.cols);
    EXPECT_EQ(lue->objets.size(), planche.objets.size());
    ASSERT_EQ(lue->feuilles.size(), planche.feuilles.size());
    for (size_t i = 0; i < lue->feuilles.size(); ++i) {
        const banc::FeuilleLue& l = lue->feuilles[i];
        const leafgen::VeriteFeuilleEntiere& v = planche.feuilles[i];
        EXPECT_EQ(l.numero, v.numero);
        EXPECT_EQ(l.genre, v.genre);
        EXPECT_EQ(l.coupeeParLeBord, v.coupeeParLeBord);
        EXPECT_DOUBLE_EQ(l.limbe.perimetreInterneCm, v.perimetreInterneCm);
        EXPECT_DOUBLE_EQ(l.limbe.aireDentsCm2, v.aireDentsCm2);
        EXPECT_EQ(l.dents.size(), v.dents.size());
        EXPECT_EQ(l.lobes.size(), v.lobes.size());
        EXPECT_EQ(lue->leafAt(l.pointInterieur), static_cast<int>(i));
        const banc::Appariement a = banc::matchLeafTips(*lue, l, l.tips(false));
        EXPECT_EQ(a.apparies, l.primaryTeeth());
        // A tip found 0.4 mm off still matches; 0.6 mm off it does not.
        if (l.dents.empty()) continue;
        banc::FeuilleLue une = l;
        une.dents.resize(1);
        for (double mm : {0.4, 0.6}) {
            const cv::Point2d trouve = une.dents[0].sommet + cv::Point2d(0.6, 0.8) * (mm / lue->mmParPixel());
            EXPECT_EQ(banc::matchLeafTips(*lue, une, {trouve}).apparies, mm < 0.5 ? 1 : 0);
        }
    }
    EXPECT_EQ(lue->leafAt({-10.0, -10.0}), -1);
    std::ofstream(dossier / "mauvais.json") << "{\"dpi\": 3}";
    EXPECT_FALSE(banc::readTruthFile((dossier / "mauvais.json").string(), &erreur).has_value());
    EXPECT_NE(erreur.find("mauvais.json"), std::string::npos);
}

// Every kind at every resolution has its collection, every scan of every
// collection is one the generator takes, and names are unique.
TEST(WholeLeafCollections, EveryKindAtEveryResolution) {
    const std::vector<banc::CollectionDeBanc> c = banc::benchCollections();
    std::set<std::string> noms;
    for (const banc::CollectionDeBanc& x : c) {
        EXPECT_TRUE(noms.insert(x.nom).second) << x.nom;
        EXPECT_FALSE(x.scans.empty());
        for (const banc::ScanDeBanc& s : x.scans) EXPECT_EQ(leafgen::checkSheetParams(s.parametres), "") << s.nom;
    }
    for (const std::string& g : leafgen::wholeLeafKinds())
        for (const char* dpi : {"300", "600", "1200"}) EXPECT_EQ(noms.count(g + "@" + dpi), 1u) << g << dpi;
    for (const char* t : {"a4@300", "leaf6cm@1200", "leaf6cm@600", "touching@600"}) EXPECT_EQ(noms.count(t), 1u) << t;
}

// The two sites hold the shares of entire morphotypes they say, and the
// written collection names each picture in specimens.csv, whose true margin
// is its morphotype's.
TEST(WholeLeafCollections, TwoSites) {
    DossierTemporaire dossier;
    const banc::CollectionDeuxSites c = banc::twoSiteCollection(100.0, 2);
    std::map<std::string, std::set<std::string>> morphotypes, entiers;
    for (const banc::SpecimenGenere& s : c.specimens) {
        morphotypes[s.site].insert(s.morphotype);
        if (s.entier) entiers[s.site].insert(s.morphotype);
    }
    ASSERT_EQ(morphotypes.size(), 2u);
    for (const auto& [site, m] : morphotypes)
        EXPECT_DOUBLE_EQ(c.partEntiers.at(site), static_cast<double>(entiers[site].size()) / m.size());
    EXPECT_NE(c.partEntiers.at("Colline"), c.partEntiers.at("Marais"));
    std::string erreur;
    ASSERT_TRUE(banc::writeTwoSiteCollection(c, dossier.path(), erreur)) << erreur;
    std::ifstream csv(dossier / "specimens.csv");
    std::string ligne;
    std::getline(csv, ligne);
    EXPECT_EQ(ligne, "picture;site;morphotype;specimen");
    size_t k = 0;
    for (; std::getline(csv, ligne); ++k) {
        ASSERT_LT(k, c.specimens.size());
        const banc::SpecimenGenere& s = c.specimens[k];
        EXPECT_EQ(ligne, s.fichier + ";" + s.site + ";" + s.morphotype + ";" + s.specimen);
        const auto v = banc::readTruthFile((dossier / std::filesystem::path(s.fichier).replace_extension(".json")).string());
        ASSERT_TRUE(v.has_value());
        ASSERT_EQ(v->feuilles.size(), 1u);
        EXPECT_EQ(v->feuilles[0].margeEntiere, s.entier) << s.specimen;
    }
    EXPECT_EQ(k, c.specimens.size());
}

// A run's leaves against the truth: found by their inside points (not their
// numbers), the label taken for a leaf is a false leaf, a leaf found twice
// counts once, a missed leaf's teeth count against recall, blade errors are
// relative and kept for whole leaves only.
TEST(WholeLeafScoring, LeavesTeethAndBladeValues) {
    leafgen::ParametresPlanche p;
    p.dpi = 150.0;
    p.nombreFeuilles = 3;
    p.genres = {"doubly-serrate"};
    p.longueurMaxMm = 60.0;
    p.coupee = true;
    p.graine = 12;
    const banc::VeriteScan v = banc::truthFromJson(leafgen::truthJson(leafgen::generateSheet(p), true));
    ASSERT_EQ(v.feuilles.size(), 3u);
    std::vector<banc::FeuilleMesuree> trouvees;
    int primairesVraies = 0, subsidiairesVraies = 0, coupees = 0;
    for (size_t i = 0; i < v.feuilles.size(); ++i) {
        const banc::FeuilleLue& f = v.feuilles[i];
        primairesVraies += static_cast<int>(f.tips(false).size());
        subsidiairesVraies += static_cast<int>(f.tips(true).size());
        coupees += f.coupeeParLeBord;
        if (i == 2) continue;  // missed
        banc::FeuilleMesuree m;
        m.pointInterieur = f.pointInterieur;
        m.pointesPrimaires = f.tips(false);
        m.pointesPrimaires.pop_back();                      // one tooth missed
        m.pointesPrimaires.push_back(f.pointInterieur);     // one false tip
        m.pointesSubsidiaires = f.tips(true);
        banc::LimbeLu l = f.limbe;
        l.aireCm2 *= 1.02;
        l.perimetreCm *= 0.99;
        m.limbe = l;
        trouvees.push_back(m);
    }
    trouvees.push_back(trouvees.front());  // the first leaf found twice
    banc::FeuilleMesuree etiquette;
    ASSERT_FALSE(v.objets.empty());
    etiquette.pointInterieur = (v.objets[0].cadre.tl() + v.objets[0].cadre.br()) * 0.5;
    trouvees.push_back(etiquette);

    const banc::Bilan b = banc::scoreScan(v, trouvees);
    EXPECT_EQ(b.feuillesVraies, 3);
    EXPECT_EQ(b.feuillesTrouvees, 2);
    EXPECT_EQ(b.faussesFeuilles, 1);
    EXPECT_EQ(b.doublons, 1);
    const int primairesMissedLeaf = static_cast<int>(v.feuilles[2].tips(false).size());
    EXPECT_EQ(b.primaires.vrais, primairesVraies);
    EXPECT_EQ(b.primaires.apparies, primairesVraies - primairesMissedLeaf - 2);
    EXPECT_EQ(b.primaires.trouves, primairesVraies - primairesMissedLeaf);
    EXPECT_EQ(b.subsidiaires.vrais, subsidiairesVraies);
    // Blade errors only for the found leaves that are whole.
    const size_t entieres = (v.feuilles[0].coupeeParLeBord ? 0 : 1) + (v.feuilles[1].coupeeParLeBord ? 0 : 1);
    EXPECT_EQ(b.erreurs.count("aire_cm2") ? b.erreurs.at("aire_cm2").size() : 0u, entieres);
    if (entieres > 0) {
        EXPECT_NEAR(b.worstError("aire_cm2"), 0.02, 1e-12);
        EXPECT_NEAR(b.worstError("perimetre_cm"), 0.01, 1e-12);
        EXPECT_NEAR(b.worstError("feret_cm"), 0.0, 1e-12);
    }
    EXPECT_EQ(coupees, 1);
}
