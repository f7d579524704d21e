// A scan's corrections file: what it reads and refuses, the cut across a
// petiole at one point, and a whole-leaf run on a generated sheet taking
// each correction (a tooth's kind, the margin state, the petiole moved or
// dropped, a projection set aside counted) and changing only what it says.

#include "leaf_corrections.h"
#include "whole_leaf_run.h"

#include "contract.h"
#include "output.h"
#include "test_support.h"
#include "whole_leaf_generator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

using namespace testsupport;
namespace contrat = revadivo::contrat;
using Json = nlohmann::json;

namespace {

// --- Reading ----------------------------------------------------------------

struct CasLecture {
    // Also becomes the test's name once its other characters are replaced, so two rows must not
    // end up with the same one.
    const char* nom;
    const char* element;  ///< one element of "feuilles"
    const char* refus;    ///< part of the refusing line; null when read
};

// The rows up to "insertion" must be read, the later ones refused. Null is a value for "petiole",
// meaning none, but is refused for "marge_entiere". The row with a leaf's own cut carries extra
// keys such as "indice" and "largeur_cm", as the run writes them, and must still be accepted.
const CasLecture casLecture[] = {
    {"point only", R"({"point_interieur": [1, 2]})", nullptr},
    {"empty teeth", R"({"point_interieur": [1, 2], "dents": []})", nullptr},
    {"kinds", R"({"point_interieur": [1, 2], "dents": [{"x": 1, "y": 1, "genre": "subsidiaire"}, {"x": 2, "y": 2},
                  {"x": 3, "y": 3, "genre": "primaire"}], "sinus": []})", nullptr},
    {"entire", R"({"point_interieur": [1, 2], "marge_entiere": true})", nullptr},
    {"toothed", R"({"point_interieur": [1, 2], "marge_entiere": false})", nullptr},
    {"no petiole", R"({"point_interieur": [1, 2], "petiole": null})", nullptr},
    {"a leaf's own cut", R"({"point_interieur": [1, 2], "petiole": {"debut": {"x": 5, "y": 6, "indice": 3},
                             "fin": {"x": 7, "y": 8, "indice": 9}, "largeur_cm": 0.1, "aire_cm2": 0.2}})", nullptr},
    {"insertion", R"({"point_interieur": [1, 2], "petiole": {"insertion": {"x": 5, "y": 6}}})", nullptr},
    {"kind neither", R"({"point_interieur": [1, 2], "dents": [{"x": 1, "y": 1, "genre": "lobe"}]})", "genre"},
    {"kind not text", R"({"point_interieur": [1, 2], "dents": [{"x": 1, "y": 1, "genre": 1}]})", "genre"},
    {"margin as text", R"({"point_interieur": [1, 2], "marge_entiere": "oui"})", "marge_entiere"},
    {"margin null", R"({"point_interieur": [1, 2], "marge_entiere": null})", "marge_entiere"},
    {"petiole a number", R"({"point_interieur": [1, 2], "petiole": 3})", "petiole"},
    {"petiole start only", R"({"point_interieur": [1, 2], "petiole": {"debut": {"x": 5, "y": 6}}})", "petiole"},
    {"petiole both ways", R"({"point_interieur": [1, 2], "petiole": {"debut": {"x": 5, "y": 6}, "fin": {"x": 5, "y": 6},
                              "insertion": {"x": 5, "y": 6}}})", "petiole"},
    {"petiole point as a pair", R"({"point_interieur": [1, 2], "petiole": {"insertion": [5, 6]}})", "petiole"},
    {"tooth without y", R"({"point_interieur": [1, 2], "dents": [{"x": 1}]})", "« x » et « y »"},
};

class ReadScanCorrections : public ::testing::TestWithParam<CasLecture> {};

TEST_P(ReadScanCorrections, readsOrRefusesWithOneLine) {
    const CasLecture& c = GetParam();
    // Wraps the single element into a full document, so each row states just what it is about.
    const std::string texte = std::string(R"({"feuilles": [)") + c.element + "]}";
    const feuilles::LectureCorrectionsScan l = feuilles::parseScanCorrections(texte, "scan.dents.json");
    if (c.refus) {
        // rfind with position 0 looks at the start of the string alone: the message has to begin
        // with the contract's text followed by the file name passed to the parser.
        EXPECT_EQ(l.erreur.rfind(contrat::correctionsRefusees.texte + std::string("scan.dents.json : "), 0), 0u) << l.erreur;
        EXPECT_NE(l.erreur.find(c.refus), std::string::npos) << l.erreur;
        EXPECT_EQ(l.erreur.back(), '.');
        EXPECT_EQ(l.erreur.find('\n'), std::string::npos);
        // A refused row has no leaf to look at; what follows applies to accepted rows.
        return;
    }
    ASSERT_TRUE(l.erreur.empty()) << l.erreur;
    ASSERT_EQ(l.feuilles.size(), 1u);
    const feuilles::CorrectionFeuille& f = l.feuilles[0];
    // The expected values are taken from the row's own JSON, so a new accepted row needs no second
    // table, provided it keeps the point (1, 2) and the petiole coordinates used below.
    const Json j = Json::parse(c.element);
    EXPECT_EQ(f.point, cv::Point2d(1, 2));
    // Presence counts, not content: "dents": [] sets the flag and yields no teeth, while a row
    // with neither key leaves it false. That is how "no teeth" differs from "teeth not corrected".
    EXPECT_EQ(f.dentsDonnees, j.contains("dents") || j.contains("sinus"));
    // `genres` runs parallel to `dents`, one entry per tooth. The check is fatal because the loop
    // indexes both with the same k.
    ASSERT_EQ(f.genres.size(), f.dents.size());
    for (size_t k = 0; k < f.dents.size(); ++k) {
        const Json& d = j["dents"][k];
        // A tooth without "genre" keeps an empty optional instead of a default kind, so that the
        // run can still tell it needs one worked out.
        if (!d.contains("genre"))
            EXPECT_FALSE(f.genres[k].has_value()) << k;
        else
            EXPECT_EQ(f.genres[k], d["genre"] == "primaire" ? feuilles::GenreDent::primaire : feuilles::GenreDent::subsidiaire)
                << k;
    }
    // Three outcomes are kept apart: true, false and not given. The "toothed" row must give an
    // optional holding false, not an empty one.
    if (j.contains("marge_entiere"))
        EXPECT_EQ(f.margeEntiere, std::optional<bool>(j["marge_entiere"].get<bool>()));
    else
        EXPECT_FALSE(f.margeEntiere.has_value());
    using feuilles::PetioleCorrige;
    // A missing key keeps the petiole found by the detector and null removes it. An object means
    // either one point to cut at or the two ends of a cut.
    if (!j.contains("petiole")) {
        EXPECT_EQ(f.petiole, PetioleCorrige::trouve);
    } else if (j["petiole"].is_null()) {
        EXPECT_EQ(f.petiole, PetioleCorrige::aucun);
    } else if (j["petiole"].contains("insertion")) {
        EXPECT_EQ(f.petiole, PetioleCorrige::insertion);
        // A lone insertion point is stored in `petioleDebut`, the same field that holds the first
        // end of a two-point cut. `petiole` tells which meaning applies.
        EXPECT_EQ(f.petioleDebut, cv::Point2d(5, 6));
    } else {
        EXPECT_EQ(f.petiole, PetioleCorrige::coupe);
        EXPECT_EQ(f.petioleDebut, cv::Point2d(5, 6));
        EXPECT_EQ(f.petioleFin, cv::Point2d(7, 8));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadScanCorrections, ::testing::ValuesIn(casLecture),
                         [](const ::testing::TestParamInfo<CasLecture>& i) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "a leaf's own cut" becomes "a_leaf_s_own_cut". The cast
                             // matters because isalnum is undefined for negative char values.
                             std::string n;
                             for (const char* p = i.param.nom; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// --- The cut across a petiole at one point ---------------------------------

/// A round blade of radius 300 pixels centred on the origin with a stalk 16
/// pixels wide running down from it to y = 520, walked with its outside on
/// the left (positive shoelace sum), one point per pixel or so.
feuilles::ContourFerme bladeWithStalk() {
    // `demi` is half the stalk's width. The arc below is walked from the stalk's left side the
    // long way round to its right side, leaving out the 3 degrees or so where the stalk is
    // attached. A step of 1 / r radians is one pixel along the circle.
    const double r = 300, demi = 8, bout = 520;
    // About 299.9, just short of the radius, since the stalk's sides meet the circle 8 pixels off
    // its axis.
    const double y0 = std::sqrt(r * r - demi * demi);  // where the stalk leaves the circle
    feuilles::ContourFerme c;
    // Down the stalk's right side (x = +demi), across its end, up its left.
    const double a0 = std::atan2(y0, demi), a1 = std::atan2(y0, -demi);
    // The circle from the stalk's left side round to its right side.
    for (double a = a1; a < a0 + 2 * CV_PI - 1e-9; a += 1.0 / r) c.emplace_back(r * std::cos(a), r * std::sin(a));
    // Takes over where the arc stopped, at x = 8. Each of these loops stops short of its last
    // corner, which the next one supplies, and the last stops before the arc's first point, so no
    // point appears twice where they join.
    for (double y = y0; y < bout; y += 1) c.emplace_back(demi, y);
    for (double x = demi; x > -demi; x -= 1) c.emplace_back(x, bout);
    for (double y = bout; y > y0; y -= 1) c.emplace_back(-demi, y);
    // Orient it as the run's outlines are.
    double somme = 0;
    // Twice the signed area. The modulo joins the last point to the first, without which the
    // outline would not be closed.
    for (size_t i = 0; i < c.size(); ++i) somme += c[i].x * c[(i + 1) % c.size()].y - c[(i + 1) % c.size()].x * c[i].y;
    // Cuts are given as a start and an end along this direction, so a reversed outline would swap
    // blade and stalk. Walking by rising angle already gives a positive sum, so these figures
    // leave the order as it is.
    if (somme < 0) std::reverse(c.begin(), c.end());
    return c;
}

TEST(PetioleCutCorrection, cutsAcrossTheStalkWhereTheUserPoints) {
    const feuilles::ContourFerme c = bladeWithStalk();
    // Millimetres per pixel at 600 pixels per inch, about 0.042, which makes the 16-pixel stalk
    // roughly 0.68 mm wide.
    const double mmParPixel = 25.4 / 600;
    struct Cas {
        const char* nom;
        cv::Point2d clic;
        bool coupe;
        double y;  ///< where the cut crosses the stalk
    };
    // The clicks need not lie on the outline: one is 8 pixels from either side, another half a
    // pixel outside. Nor is lying on it enough, as the point on the rim shows: it touches the
    // outline but has no stalk to cut.
    const Cas cas[] = {
        {"on the stalk's edge", {8, 400}, true, 400},
        {"in the stalk's middle", {0, 450}, true, 450},
        {"on the other edge, near the blade", {-8.5, 330}, true, 330},
        {"inside the blade", {0, 0}, false, 0},
        {"on the blade's rim, far from the stalk", {300, 0}, false, 0},
    };
    for (const Cas& k : cas) {
        SCOPED_TRACE(k.nom);
        const feuilles::CoupePetiole p = feuilles::cutPetioleAt(c, k.clic, 10.0, mmParPixel);
        ASSERT_EQ(p.presente(), k.coupe);
        // No cut is expected here, and the fatal check above has shown there is none, so there are
        // no indices to read.
        if (!k.coupe) continue;
        // `debut` and `fin` are indices into the outline, not coordinates.
        const cv::Point2d a = c[static_cast<size_t>(p.debut)], b = c[static_cast<size_t>(p.fin)];
        // Straight across, where pointed at.
        EXPECT_NEAR(cv::norm(a - b), 16.0, 1.5);
        // The cut may sit up to 10 pixels along the stalk from the click; its width is held much
        // tighter, to 1.5 pixels.
        EXPECT_NEAR(a.y, k.y, 10.0);
        EXPECT_NEAR(b.y, k.y, 10.0);
        // The blade runs from the cut's start to its end: the stalk's tip is not in it.
        const int n = static_cast<int>(c.size());
        bool boutDansLeLimbe = false;
        // Follows the outline forward from `debut` to `fin`, wrapping past the last index. With
        // this orientation the start lies on the stalk's left side and the end on its right.
        // Swapped, the walk would run round the stalk's tip at y = 520 and the flag would turn
        // true.
        for (int i = p.debut; i != p.fin; i = (i + 1) % n) boutDansLeLimbe = boutDansLeLimbe || c[static_cast<size_t>(i)].y > 519;
        EXPECT_FALSE(boutDansLeLimbe);
    }
}

// The cut's two points given either way round leave the same blade.
TEST(PetioleCutCorrection, twoPointsEitherWayRoundLeaveTheStalkOut) {
    const feuilles::ContourFerme c = bladeWithStalk();
    feuilles::CorrectionFeuille correction;
    correction.petiole = feuilles::PetioleCorrige::coupe;
    // This cut is the reference: its own two points are fed back below in both orders.
    const feuilles::CoupePetiole trouvee = feuilles::cutPetioleAt(c, {8, 400}, 10.0, 25.4 / 600);
    ASSERT_TRUE(trouvee.presente());
    for (const bool inverse : {false, true}) {
        SCOPED_TRACE(inverse);
        // Shifted by about a third of a pixel, while outline points lie about one pixel apart. The
        // nearest one is therefore still the same, and a point that isn't exactly on the outline
        // must resolve to it.
        correction.petioleDebut = c[static_cast<size_t>(inverse ? trouvee.fin : trouvee.debut)] + cv::Point2d(0.3, -0.2);
        correction.petioleFin = c[static_cast<size_t>(inverse ? trouvee.debut : trouvee.fin)];
        feuilles::CoupePetiole p;
        // placePetiole returns its refusal as text, so an empty string means the cut was placed in
        // `p`.
        EXPECT_EQ(feuilles::placePetiole(correction, c, 10.0, 25.4 / 600, "f", p), "");
        EXPECT_EQ(p.debut, trouvee.debut);
        EXPECT_EQ(p.fin, trouvee.fin);
    }
    // Both on one point is no cut.
    correction.petioleFin = correction.petioleDebut;
    // A fresh cut, so that nothing left from the loop above can be mistaken for the result of this
    // call.
    feuilles::CoupePetiole p;
    EXPECT_NE(feuilles::placePetiole(correction, c, 10.0, 25.4 / 600, "f", p), "");
    EXPECT_FALSE(p.presente());
}

// --- A whole-leaf run taking each correction --------------------------------

class CorrectedRun : public ::testing::Test {
protected:
    // Runs once for the whole suite: the sheet and the uncorrected run are shared by the tests,
    // which compare against them and must leave them unchanged.
    static void SetUpTestSuite() {
        leafgen::ParametresPlanche p;
        // Tests below convert with the literal 600, so this value can't be changed alone.
        p.dpi = 600;
        // leafOfKind looks at leaves 1 and 2, so this count and that loop go together.
        p.nombreFeuilles = 2;
        p.genres = {"doubly-serrate", "entire"};
        p.longueurMinMm = 35;
        p.longueurMaxMm = 45;
        p.etiquette = p.regle = false;
        p.poussieres = 0;
        p.graine = 3;
        planche_ = new leafgen::PlancheGeneree(leafgen::generateSheet(p));
        ASSERT_TRUE(planche_->erreur.empty()) << planche_->erreur;
        dossier_ = new DossierTemporaire;
        const std::vector<unsigned char> octets = leafgen::encodeWithDensity(planche_->image, ".png", p.dpi, 95);
        writeFile(*dossier_ / "planche.png", std::string(octets.begin(), octets.end()));
        // Comes last because run() reads the picture from the folder created just above. The empty
        // argument means no corrections.
        base_ = new Run(run(""));
    }
    static void TearDownTestSuite() {
        delete base_;
        delete dossier_;
        delete planche_;
    }

    struct Run {
        // Differs from 0, the status the tests take for success, so a Run that never ran can't
        // pass for a good one.
        int statut = -2;
        revadivo::SortieMemoire sortie;
        // `k` counts from 1, as in the folder names. A leaf that was not written makes at() throw,
        // which fails the test.
        Json feuille(int k) const {
            return Json::parse(sortie.textes.at(contrat::dossierFeuille + std::to_string(k) + "/" + contrat::fichierListeDents));
        }
        /// Leaf K's row of feuilles.csv, by its column titles.
        std::map<std::string, std::string> ligne(int k) const {
            const std::string& t = sortie.textes.at(contrat::fichierFeuilles);
            std::vector<std::vector<std::string>> lignes;
            size_t debut = 0;
            // A row counts only once its "\r\n" is found; the search resumes two characters
            // further, past both.
            for (size_t fin; (fin = t.find("\r\n", debut)) != std::string::npos; debut = fin + 2) {
                std::vector<std::string> c;
                const std::string l = t.substr(debut, fin - debut);
                size_t d = 0;
                // A field is taken when a ';' follows it, so "a;b;" gives a and b, and whatever
                // stands after the last ';' is left out. Quotes aren't removed, which is why
                // callers ask for titles like "\"dents primaires\"" with the quotes in the key.
                for (size_t f; (f = l.find(';', d)) != std::string::npos; d = f + 1) c.push_back(l.substr(d, f - d));
                lignes.push_back(c);
            }
            std::map<std::string, std::string> m;
            // Row 0 holds the titles, so the row of leaf k is simply row k.
            for (size_t c = 0; c < lignes[0].size(); ++c) m[lignes[0][c]] = lignes[static_cast<size_t>(k)][c];
            return m;
        }
    };

    /// The run with the corrections `elements` (none when empty).
    static Run run(const std::string& elements) {
        // `elements` is the inside of the "feuilles" array: one JSON object, or several joined by
        // commas. Each call overwrites the same corrections file. With none, the path stays empty
        // and a file left by an earlier call isn't used.
        Run r;
        std::string fichier;
        if (!elements.empty()) {
            fichier = (*dossier_ / "planche.dents.json").string();
            writeFile(fichier, R"({"feuilles": [)" + elements + "]}");
        }
        r.statut = feuilles::runWholeLeaves((*dossier_ / "planche.png").string(), r.sortie, fichier, {});
        return r;
    }

    /// Leaf K of the base run whose kind is `genre`.
    static int leafOfKind(const std::string& genre) {
        // The run numbers its leaves on its own, which need not follow the generator's order. Each
        // leaf is therefore matched to the generated one whose centroid lies nearest its interior
        // point, and that one's kind is compared.
        for (int k = 1; k <= 2; ++k) {
            const Json d = base_->feuille(k);
            const cv::Point2d p(d["point_interieur"][0].get<double>(), d["point_interieur"][1].get<double>());
            const leafgen::VeriteFeuilleEntiere* vraie = &planche_->feuilles[0];
            for (const leafgen::VeriteFeuilleEntiere& v : planche_->feuilles)
                if (cv::norm(v.centroide - p) < cv::norm(vraie->centroide - p)) vraie = &v;
            if (vraie->genre == genre) return k;
        }
        // Callers check for k > 0 before using the number, as -1 names no leaf.
        return -1;
    }

    // Keeps the coordinates alone. The index and other fields are dropped, so the run has to place
    // the point by itself, as with one given by hand.
    static Json point(const Json& p) { return {{"x", p["x"]}, {"y", p["y"]}}; }

    static leafgen::PlancheGeneree* planche_;
    static DossierTemporaire* dossier_;
    static Run* base_;
};

leafgen::PlancheGeneree* CorrectedRun::planche_ = nullptr;
DossierTemporaire* CorrectedRun::dossier_ = nullptr;
CorrectedRun::Run* CorrectedRun::base_ = nullptr;

// The numeric keys of "limbe" that tests compare in a loop; the margin state is not a number and
// is checked apart.
const char* const valeursLimbe[] = {"aire_cm2", "perimetre_cm", "perimetre_interne_cm", "aire_interne_cm2",
                                    "aire_dents_cm2", "feret_cm", "largeur_au_feret_cm"};

TEST_F(CorrectedRun, aLeafsOwnTeethFileFedBackKeepsItsValues) {
    ASSERT_EQ(base_->statut, 0) << base_->sortie.console();
    const int k = leafOfKind("doubly-serrate");
    ASSERT_GT(k, 0);
    const Json d0 = base_->feuille(k);
    // Without subsidiary teeth, the comparison of kinds further down would hold without testing
    // anything.
    ASSERT_GT(d0["dents_subsidiaires"].get<int>(), 0) << "the generated leaf should show subsidiary teeth";
    ASSERT_TRUE(d0["petiole"].is_object());
    // The leaf's output is passed back whole as one corrections element, so what the run writes
    // must remain readable as what it takes in.
    const Run r = run(d0.dump());
    ASSERT_EQ(r.statut, 0) << r.sortie.console();
    const Json d = r.feuille(k);
    // Teeth were given, so the source is "corrections" even though they are the detector's own.
    EXPECT_EQ(d["source"], "corrections");
    EXPECT_EQ(d["dents"].size(), d0["dents"].size());
    EXPECT_EQ(d["dents_primaires"], d0["dents_primaires"]);
    EXPECT_EQ(d["dents_subsidiaires"], d0["dents_subsidiaires"]);
    EXPECT_EQ(d["petiole"]["debut"]["indice"], d0["petiole"]["debut"]["indice"]);
    EXPECT_EQ(d["petiole"]["fin"]["indice"], d0["petiole"]["fin"]["indice"]);
    // Given counts as corrected, even when the cut falls on the same two indices.
    EXPECT_EQ(d["petiole_corrige"], true);
    EXPECT_EQ(d["limbe"]["marge_entiere"], d0["limbe"]["marge_entiere"]);
    // The leaf's file keeps its margin state under "limbe", whereas a correction sets it with a
    // key directly on the element. Feeding the file back therefore doesn't count as setting the
    // state by hand.
    EXPECT_EQ(d["limbe"]["marge_entiere_corrigee"], false);
    // The blade cut as the detector cut it, within 0.1 % (the teeth file
    // keeps one sinus where two teeth lie apart, and none between a primary
    // tooth and a subsidiary one on its flank).
    for (const char* v : valeursLimbe)
        EXPECT_NEAR(d["limbe"][v].get<double>(), d0["limbe"][v].get<double>(), 1e-3 * d0["limbe"][v].get<double>()) << v;
}

TEST_F(CorrectedRun, aKindSetByHandWinsAndCountsFollow) {
    const int k = leafOfKind("doubly-serrate");
    ASSERT_GT(k, 0);
    Json d0 = base_->feuille(k);
    // The first subsidiary tooth made primary.
    size_t s = 0;
    while (s < d0["dents"].size() && d0["dents"][s]["genre"] != "subsidiaire") ++s;
    // Stops here if no subsidiary tooth was found, since `s` would then be past the end.
    ASSERT_LT(s, d0["dents"].size());
    d0["dents"][s]["genre"] = "primaire";
    const Run r = run(d0.dump());
    ASSERT_EQ(r.statut, 0) << r.sortie.console();
    const Json d = r.feuille(k);
    // Read again from the base run because `d0` has just been altered.
    const Json avant = base_->feuille(k);
    // Looking up the same index relies on the run keeping the teeth in the order given.
    EXPECT_EQ(d["dents"][s]["genre"], "primaire");
    // One tooth changes sides: primary goes up by one, subsidiary down by one, and the total
    // stays. The CSV row has to show the same two counts.
    EXPECT_EQ(d["dents_primaires"].get<int>(), avant["dents_primaires"].get<int>() + 1);
    EXPECT_EQ(d["dents_subsidiaires"].get<int>(), avant["dents_subsidiaires"].get<int>() - 1);
    EXPECT_EQ(r.ligne(k)["\"dents primaires\""], std::to_string(avant["dents_primaires"].get<int>() + 1));
    EXPECT_EQ(r.ligne(k)["\"dents subsidiaires\""], std::to_string(avant["dents_subsidiaires"].get<int>() - 1));
    // Teeth-on values do not depend on kinds.
    for (const char* v : {"aire_cm2", "perimetre_cm", "feret_cm"})
        EXPECT_NEAR(d["limbe"][v].get<double>(), avant["limbe"][v].get<double>(), 1e-9) << v;
}

// Teeth given without a kind take it from the detector's rule: the leaf's
// own teeth stripped of their kinds come back with (nearly all of) them.
// With its petiole, and without one (the rule then reads the blade from its
// base, as the detector does): the detector's kinds against the rule's on the
// same teeth given without kinds.
TEST_F(CorrectedRun, teethWithoutAKindTakeItFromTheRule) {
    const int k = leafOfKind("doubly-serrate");
    ASSERT_GT(k, 0);
    for (bool petiole : {true, false}) {
        SCOPED_TRACE(petiole ? "petiole" : "no petiole");
        Json d0 = base_->feuille(k);
        // Dropping the petiole changes the blade that the detector reads, so the base run is no
        // fair reference. A run given no teeth, just a null petiole, supplies the detector's own
        // teeth and kinds for that blade.
        if (!petiole) {
            const Json sans = {{"point_interieur", d0["point_interieur"]}, {"petiole", nullptr}};
            const Run r0 = run(sans.dump());
            ASSERT_EQ(r0.statut, 0) << r0.sortie.console();
            d0 = r0.feuille(k);
        }
        Json e = d0;
        // Erases the kinds alone: the points stay, so any difference in the result comes from the
        // rule.
        for (Json& t : e["dents"]) t.erase("genre");
        if (!petiole) e["petiole"] = nullptr;
        const Run r = run(e.dump());
        ASSERT_EQ(r.statut, 0) << r.sortie.console();
        const Json d = r.feuille(k);
        // Fatal, because the loop pairs teeth by index and would read past the shorter list.
        ASSERT_EQ(d["dents"].size(), d0["dents"].size());
        int memes = 0;
        // The comparison adds 1 for each tooth whose kind came back the same.
        for (size_t i = 0; i < d["dents"].size(); ++i) memes += d["dents"][i]["genre"] == d0["dents"][i]["genre"];
        // The threshold is cut down to a whole number: for 47 teeth, 42.3 becomes 42.
        EXPECT_GE(memes, static_cast<int>(0.9 * static_cast<double>(d0["dents"].size()))) << memes;
        // Where subsidiary teeth are few, calling every tooth primary could still reach nine in
        // ten; this check rules that out.
        EXPECT_GT(d["dents_subsidiaires"].get<int>(), 0);
        EXPECT_NEAR(d["dents_primaires"].get<double>(), d0["dents_primaires"].get<double>(),
                    0.1 * d0["dents_primaires"].get<double>());
    }
}

TEST_F(CorrectedRun, theMarginStateSetByHandWinsEachWayAndIsShown) {
    const int dentee = leafOfKind("doubly-serrate"), entiere = leafOfKind("entire");
    ASSERT_GT(dentee, 0);
    ASSERT_GT(entiere, 0);
    const Json a = base_->feuille(dentee), b = base_->feuille(entiere);
    // Each leaf must start in the state opposite to the one set below, otherwise the correction
    // would change nothing that could be seen.
    ASSERT_FALSE(a["limbe"]["marge_entiere"].get<bool>());
    ASSERT_TRUE(b["limbe"]["marge_entiere"].get<bool>());
    // Only the state: each leaf keeps the teeth found.
    const Json ea = {{"point_interieur", a["point_interieur"]}, {"marge_entiere", true}};
    const Json eb = {{"point_interieur", b["point_interieur"]}, {"marge_entiere", false}};
    // Both corrections go into one file, which also shows that each reaches the leaf holding its
    // interior point and not the other.
    const Run r = run(ea.dump() + "," + eb.dump());
    ASSERT_EQ(r.statut, 0) << r.sortie.console();
    for (const auto& [k, etat, avant] : {std::tuple{dentee, true, a}, std::tuple{entiere, false, b}}) {
        SCOPED_TRACE(k);
        const Json d = r.feuille(k);
        EXPECT_EQ(d["limbe"]["marge_entiere"], etat);
        EXPECT_EQ(d["limbe"]["marge_entiere_corrigee"], true);
        // What the teeth say stays beside it.
        EXPECT_EQ(d["limbe"]["marge_entiere_des_dents"], avant["limbe"]["marge_entiere"]);
        // No teeth were given, so they are still the detector's, and the source says so even
        // though the margin state was corrected.
        EXPECT_EQ(d["source"], "détection");
        EXPECT_EQ(d["dents"], avant["dents"]);
        EXPECT_EQ(d["petiole"], avant["petiole"]);
        // Exact equality, with no tolerance: the margin state must not enter into any of these
        // measurements.
        for (const char* v : valeursLimbe) EXPECT_EQ(d["limbe"][v], avant["limbe"][v]) << v;
        EXPECT_EQ(r.ligne(k)["\"marge entière\""], etat ? "oui" : "non");
        EXPECT_EQ(r.ligne(k)["\"marge corrigée\""], "oui");
        // The same column in the base run says "non", so the "oui" above comes from the
        // correction.
        EXPECT_EQ(base_->ligne(k)["\"marge corrigée\""], "non");
    }
    EXPECT_NE(r.sortie.console().find("marge corrigée"), std::string::npos);
    // feuilles.jpg shows the state beside each number: the drawings differ
    // on the line of each leaf's number, right of it, and nowhere else.
    const cv::Mat avant = base_->sortie.images.at(contrat::dessinFeuilles);
    const cv::Mat apres = r.sortie.images.at(contrat::dessinFeuilles);
    // absdiff needs two pictures of the same size, so a mismatch has to stop the test here.
    ASSERT_EQ(avant.size(), apres.size());
    cv::Mat diff;
    cv::absdiff(avant, apres, diff);
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    // Holds the pixels whose grey difference exceeds 30; fainter changes are ignored.
    std::vector<cv::Point> changes;
    cv::findNonZero(diff > 30, changes);
    ASSERT_FALSE(changes.empty());
    // The shorter side of the drawing sets the scale of the bands below, so they follow the
    // picture's size.
    const double cote = std::min(avant.cols, avant.rows);
    // Each leaf's number paired with its interior point, from which the line of its number is
    // measured.
    std::vector<std::pair<int, cv::Point2d>> numeros;
    for (const auto& [k, d] : {std::pair{dentee, &a}, std::pair{entiere, &b}})
        numeros.emplace_back(k, cv::Point2d((*d)["point_interieur"][0].get<double>(), (*d)["point_interieur"][1].get<double>()));
    int horsLigne = 0;
    std::set<int> feuillesChangees;
    for (const cv::Point& p : changes) {
        bool surUneLigne = false;
        for (const auto& [k, q] : numeros) {
            const double dx = p.x - q.x, dy = p.y - q.y;
            // The band reaches 5 % of the shorter side above and below the point, 2 % to its left
            // and 60 % to its right. With a side of 4000 pixels that is 200 up or down, 80 left
            // and 2400 right.
            if (std::abs(dy) < 0.05 * cote && dx > -0.02 * cote && dx < 0.6 * cote) {
                surUneLigne = true;
                feuillesChangees.insert(k);
            }
        }
        // Adds 1 for a changed pixel that falls in neither band; a single one is enough to fail.
        horsLigne += !surUneLigne;
    }
    EXPECT_EQ(horsLigne, 0);
    // Both leaves must show a change: a mark drawn beside just one of them would pass the check
    // above.
    EXPECT_EQ(feuillesChangees.size(), 2u);
}

TEST_F(CorrectedRun, thePetioleDroppedOrMovedChangesTheBladeAndThePetiole) {
    const int k = leafOfKind("doubly-serrate");
    ASSERT_GT(k, 0);
    const Json d0 = base_->feuille(k);
    ASSERT_TRUE(d0["petiole"].is_object());
    const double aire0 = d0["limbe"]["aire_cm2"].get<double>(), petiole0 = d0["petiole"]["aire_cm2"].get<double>();
    // The outline as [x, y] pairs; the "indice" values of teeth and petiole point into it. This is
    // a reference into `d0`, which must not be changed while it is used.
    const Json& marge = d0["marge"];
    const int n = static_cast<int>(marge.size());
    const int debut0 = d0["petiole"]["debut"]["indice"].get<int>(), fin0 = d0["petiole"]["fin"]["indice"].get<int>();
    // 0.6 mm further out along the stalk on each side.
    const int pas = static_cast<int>(std::lround(0.6 * 600 / 25.4));
    // The blade runs from start to end, so going back from the start and on from the end both lead
    // out along the stalk. The step is 14 points (0.6 x 600 / 25.4 = 14.17). Adding n before the
    // modulo keeps the index from going negative: a start at 5 becomes n - 9.
    const int debut1 = (debut0 - pas + n) % n, fin1 = (fin0 + pas) % n;
    const auto pointMarge = [&](int i) { return Json{{"x", marge[i][0]}, {"y", marge[i][1]}}; };
    // Midway between the two ends of the cut, so the click falls within the stalk, not on the
    // outline.
    const Json milieu = {{"x", 0.5 * (marge[debut0][0].get<double>() + marge[fin0][0].get<double>())},
                         {"y", 0.5 * (marge[debut0][1].get<double>() + marge[fin0][1].get<double>())}};
    struct Cas {
        const char* nom;
        Json petiole;
    };
    const Cas cas[] = {
        {"none", nullptr},
        {"moved out", {{"debut", pointMarge(debut1)}, {"fin", pointMarge(fin1)}}},
        {"at the found insertion", {{"insertion", milieu}}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // Gives the petiole and no teeth, so the teeth are detected afresh on the blade that
        // results.
        const Json e = {{"point_interieur", d0["point_interieur"]}, {"petiole", c.petiole}};
        const Run r = run(e.dump());
        ASSERT_EQ(r.statut, 0) << r.sortie.console();
        const Json d = r.feuille(k);
        EXPECT_EQ(d["petiole_corrige"], true);
        // The detector reads the blade the cut leaves: about the same
        // teeth, none on the petiole.
        EXPECT_NEAR(static_cast<double>(d["dents"].size()), static_cast<double>(d0["dents"].size()), 2.0);
        if (d["petiole"].is_object()) {
            const int debut = d["petiole"]["debut"]["indice"].get<int>(), fin = d["petiole"]["fin"]["indice"].get<int>();
            // Positions are counted forward from the cut's start, so a blade running past index 0
            // needs no special case. With n = 1000, start 900 and end 700, the blade is 800 long:
            // a tooth at 50 is at position 150 and passes, one at 800 is at 900 and fails.
            for (const Json& t : d["dents"])
                EXPECT_LE((t["indice"].get<int>() - debut + n) % n, (fin - debut + n) % n) << "a tooth on the petiole";
        }
        EXPECT_NE(r.sortie.console().find("pétiole corrigé"), std::string::npos);
        const double aire = d["limbe"]["aire_cm2"].get<double>();
        if (c.petiole.is_null()) {
            // The whole outline is blade: the petiole's area comes into it.
            EXPECT_TRUE(d["petiole"].is_null());
            EXPECT_NEAR(aire, aire0 + petiole0, 0.002 * aire0);
            // The outline now takes in both sides of the stalk instead of the short cut across it.
            EXPECT_GT(d["limbe"]["perimetre_cm"].get<double>(), d0["limbe"]["perimetre_cm"].get<double>());
            EXPECT_EQ(r.ligne(k)["\"aire (cm²)\""].empty(), false);
            // The checks that follow read the petiole's measurements, which this case doesn't
            // have.
            continue;
        }
        ASSERT_TRUE(d["petiole"].is_object());
        const double petiole = d["petiole"]["aire_cm2"].get<double>();
        // Blade and petiole share the same leaf.
        EXPECT_NEAR(aire + petiole, aire0 + petiole0, 0.002 * aire0);
        if (c.petiole.contains("debut")) {
            // Outline points given back exactly must come back as the same indices, with no drift.
            EXPECT_EQ(d["petiole"]["debut"]["indice"], debut1);
            EXPECT_EQ(d["petiole"]["fin"]["indice"], fin1);
            // Further out, the petiole loses what the blade gains; the sum was checked just above.
            EXPECT_LT(petiole, petiole0);
            EXPECT_GT(aire, aire0);
        } else {
            // Cut across at the click: no wider than the cut found (the
            // shortest chord there), the blade as it was.
            const double px = 1.5 * 2.54 / 600;
            // `px` is one and a half pixels in centimetres, about 0.006, an allowance for a cut
            // that lands on whole outline points.
            EXPECT_LE(d["petiole"]["largeur_cm"].get<double>(), d0["petiole"]["largeur_cm"].get<double>() + px);
            // A lower bound as well, so that a cut between two neighbouring points on one side of
            // the stalk doesn't pass as a narrow one.
            EXPECT_GE(d["petiole"]["largeur_cm"].get<double>(), 0.5 * d0["petiole"]["largeur_cm"].get<double>());
            EXPECT_NEAR(aire, aire0, 0.003 * aire0);
        }
    }
}

TEST_F(CorrectedRun, aProjectionSetAsideThatTheCorrectionsListCountsAsATooth) {
    const int k = leafOfKind("doubly-serrate");
    ASSERT_GT(k, 0);
    Json d0 = base_->feuille(k);
    // The test needs at least one projection set aside by the detector; the next line takes the
    // first.
    ASSERT_FALSE(d0["projections_ecartees"].empty());
    const Json ecartee = d0["projections_ecartees"][0];
    Json e = d0;
    // Added without a kind, so the rule chooses it. That is why the check below is on the sum of
    // the two counts and not on either one.
    e["dents"].push_back(point(ecartee));
    const Run r = run(e.dump());
    ASSERT_EQ(r.statut, 0) << r.sortie.console();
    const Json d = r.feuille(k);
    EXPECT_EQ(d["dents"].size(), d0["dents"].size() + 1);
    EXPECT_EQ(d["dents_primaires"].get<int>() + d["dents_subsidiaires"].get<int>(),
              d0["dents_primaires"].get<int>() + d0["dents_subsidiaires"].get<int>() + 1);
    // Once counted as a tooth, the projection must leave the list of those set aside, or it would
    // appear in both. The loop below checks by index that it was this one that left.
    EXPECT_EQ(d["projections_ecartees"].size(), d0["projections_ecartees"].size() - 1);
    for (const Json& p : d["projections_ecartees"]) EXPECT_NE(p["indice"], ecartee["indice"]);
}

// A petiole is never a tooth: one given on it is dropped.
TEST_F(CorrectedRun, aToothGivenOnThePetioleIsDropped) {
    const int k = leafOfKind("doubly-serrate");
    ASSERT_GT(k, 0);
    const Json d0 = base_->feuille(k);
    ASSERT_TRUE(d0["petiole"].is_object());
    const int n = static_cast<int>(d0["marge"].size());
    // The blade goes from `debut` to `fin`, so the petiole is the rest, from `fin` forward to
    // `debut`. With n = 1000, `debut` 900 and `fin` 700, that is 200 points, and the middle falls
    // at 800.
    const int debut = d0["petiole"]["debut"]["indice"].get<int>(), fin = d0["petiole"]["fin"]["indice"].get<int>();
    // Halfway along the petiole's outline, from the cut's end round to its start.
    const int milieu = (fin + ((debut - fin + n) % n) / 2) % n;
    Json e = d0;
    // The kind is given as well: naming a tooth primary doesn't keep it if it lies on the petiole.
    e["dents"].push_back({{"x", d0["marge"][milieu][0]}, {"y", d0["marge"][milieu][1]}, {"genre", "primaire"}});
    const Run r = run(e.dump());
    ASSERT_EQ(r.statut, 0) << r.sortie.console();
    const Json d = r.feuille(k);
    EXPECT_EQ(d["dents"].size(), d0["dents"].size());
    // The total alone could hide an exchange, with the added tooth kept and another lost, so the
    // primary count must also be unchanged.
    EXPECT_EQ(d["dents_primaires"], d0["dents_primaires"]);
}

TEST_F(CorrectedRun, aPetiolePointFarFromTheOutlineIsRefused) {
    const int k = leafOfKind("doubly-serrate");
    ASSERT_GT(k, 0);
    const Json d0 = base_->feuille(k);
    // The leaf's interior point serves as the far one, as it lies within the blade and away from
    // its edge.
    const Json centre = {{"x", d0["point_interieur"][0]}, {"y", d0["point_interieur"][1]}};
    // Both ways of giving a petiole are tried. In the first, the other end is the valid one found
    // by the detector, so a single bad end must be enough to refuse.
    for (const Json& petiole : {Json{{"debut", centre}, {"fin", point(d0["petiole"]["fin"])}}, Json{{"insertion", centre}}}) {
        SCOPED_TRACE(petiole.dump());
        const Run r = run(Json{{"point_interieur", d0["point_interieur"]}, {"petiole", petiole}}.dump());
        // The run gives back the contract's status for refused corrections; it must not carry on
        // with the petiole it found itself.
        EXPECT_EQ(r.statut, contrat::correctionsRefusees.statut);
        // Fatal, since back() on an empty list is undefined.
        ASSERT_FALSE(r.sortie.lignes.empty());
        // The refusal has to be the last line put out, in the contract's form, and the check below
        // wants it to name the petiole.
        EXPECT_TRUE(contrat::matches(contrat::correctionsRefusees, r.sortie.lignes.back())) << r.sortie.lignes.back();
        EXPECT_NE(r.sortie.lignes.back().find("pétiole"), std::string::npos);
    }
}

}  // namespace
