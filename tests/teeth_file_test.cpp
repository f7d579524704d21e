// The teeth file dents.json: when a run writes it, what it holds (picture
// frame, margin, teeth, one measure per line of the table with its unrounded
// values) and what a run that stops or cannot write it leaves.

#include "leaf_generator.h"
#include "margins.h"
#include "measurement.h"
#include "results_table.h"
#include "run.h"
#include "statistics.h"
#include "teeth_file.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

using namespace revadivo;
using namespace testsupport;
using Json = nlohmann::json;

namespace {

// The width and height differ, so a half turn undone with the two swapped would show. Both are
// repeated as literals in the first test (900 and 600) and must change with it.
leafgen::ParametresFeuille turnedLeaf() {
    leafgen::ParametresFeuille p;
    p.largeur = 900;
    p.hauteur = 600;
    p.nombreDents = 7;
    p.hauteurDent = 60;
    p.feuilleEnBas = true;  // the run turns it: the file must turn back
    p.inclinaison = 0.04;
    p.graine = 11;
    return p;
}

/// A run of a generated leaf in memory, grabCut left out.
struct Course : CourseEnMemoire {
    // Only the picture is kept from the generated leaf, not the generator's truth. The tests
    // therefore compare the file with the run's own state, not with the true teeth.
    explicit Course(const leafgen::ParametresFeuille& p) : CourseEnMemoire(leafgen::generateLeaf(p).image) {}
};

/// The margin point `p` of a run turned half a turn, in the picture as read.
Json pictureXY(cv::Point p, cv::Size taille) { return {taille.width - 1 - p.x, taille.height - 1 - p.y}; }

// Brings a point stored as an object with x and y to the two-number array that pictureXY returns,
// so that the two compare directly. A missing key throws and fails the test.
Json xy(const Json& point) { return {point.at("x"), point.at("y")}; }

}  // namespace

// The run is done in two halves on the same state, so that the first version of dents.json can be
// parsed before the second replaces it under the same name.
TEST(TeethFile, WrittenAfterTheTeethStageThenWithTheMeasuresAfterTheTable) {
    Course c(turnedLeaf());
    ASSERT_FALSE(runStages(c.etat, nullptr, "teeth file").arret);
    // The coordinate checks below all go through pictureXY, which assumes a turned leaf; without
    // the half turn they would compare the wrong points.
    ASSERT_TRUE(c.etat.demiTour);
    ASSERT_GE(c.etat.dents.size(), 4u);
    EXPECT_EQ(c.sortie.ecritures.back(), "dents.json");
    EXPECT_EQ(c.sortie.ecritures.end()[-2], "drawing4.jpg");
    const Json partiel = Json::parse(c.sortie.textes.at("dents.json"));
    EXPECT_EQ(partiel.at("complet"), false);
    EXPECT_EQ(partiel.at("demi_tour"), true);
    // Before the per-tooth pass the key is absent altogether, not null or an empty list.
    EXPECT_FALSE(partiel.contains("mesures"));

    ASSERT_FALSE(runStages(c.etat, "per-tooth pass").arret);
    EXPECT_EQ(c.sortie.writes("dents.json"), 2);
    EXPECT_EQ(c.sortie.ecritures.back(), "dents.json");
    EXPECT_EQ(c.sortie.ecritures.end()[-2], "results.csv");
    // The raw text is kept beside the parsed form because parsing hides how an accent was written:
    // an escaped é and a UTF-8 one read back as the same string.
    const std::string texte = c.sortie.textes.at("dents.json");
    const Json j = Json::parse(texte);

    // What was known after the teeth stage is still there, unchanged.
    for (const char* cle :
         {"image", "largeur", "hauteur", "resolution_dpi", "source", "demi_tour", "marge", "dents", "sinus"})
        EXPECT_EQ(j.at(cle), partiel.at(cle)) << cle;
    EXPECT_EQ(j.at("image"), "leaflet.jpg");
    EXPECT_EQ(j.at("largeur"), 900);
    EXPECT_EQ(j.at("hauteur"), 600);
    EXPECT_EQ(j.at("resolution_dpi"), 1200);
    EXPECT_EQ(j.at("source"), "détection");
    EXPECT_NE(texte.find("\"source\": \"d\xC3\xA9tection\""), std::string::npos) << "UTF-8, not escaped";
    EXPECT_EQ(j.at("complet"), true);

    // The half turn undone: in the picture as read.
    const cv::Size taille = c.etat.image.size();
    const ListePoints& p = c.etat.pointsMarge;
    // The sizes must agree before the loop, since indexing a const JSON array does not check its
    // bounds.
    ASSERT_EQ(j.at("marge").size(), p.size());
    // In a picture of 900 by 600, margin point (100, 50) is expected at [799, 549].
    for (size_t i = 0; i < p.size(); ++i) ASSERT_EQ(j["marge"][i], pictureXY(p[i], taille)) << i;
    for (const auto& [cle, liste] : {std::pair{"dents", &c.etat.dents}, std::pair{"sinus", &c.etat.sinus}}) {
        ASSERT_EQ(j.at(cle).size(), liste->size()) << cle;
        for (size_t k = 0; k < liste->size(); ++k) {
            // The index counts along the margin in the run's order. Turning the picture back
            // changes the coordinates, not the indices, so it still finds its point in "marge".
            EXPECT_EQ(j[cle][k].at("indice"), (*liste)[k]);
            EXPECT_EQ(xy(j[cle][k]), pictureXY(p[(*liste)[k]], taille));
        }
    }

    // One measure per line of the table; rounded as the table rounds, each
    // value gives the table's cell.
    const std::vector<std::string> lignes = split(c.sortie.textes.at("results.csv"), "\r\n");
    // Gives, for each line of the table, the margin indices of the tooth's tip and of the sinuses
    // on either side, from the same lists and offset as the run.
    const std::vector<DentMesuree> mesurees = measuredTeeth(c.etat.dents, c.etat.sinus, c.etat.decalage);
    const Json& mesures = j.at("mesures");
    ASSERT_EQ(mesures.size(), c.etat.largeursDents.size());
    ASSERT_GE(mesures.size(), 3u);
    // In the order of the table's columns: key number col is compared with cell col + 1, since
    // cell 0 holds the line number. The twelfth cell is not compared here.
    const char* cles[] = {"largeur_dent_mm",  "hauteur_dent_mm",  "largeur_sinus_mm",
                          "hauteur_sinus_mm", "rapport_hauteur_largeur_pct", "angle_dent_deg",
                          "angle_sinus_deg",  "angle_apical_deg", "symetrie_centre_pct",
                          "symetrie_perpendiculaire_pct"};
    for (size_t k = 0; k < mesures.size(); ++k) {
        const Json& m = mesures[k];
        EXPECT_EQ(m.at("ligne"), k + 1);
        EXPECT_EQ(xy(m.at("dent")), pictureXY(p[mesurees[k].pointe], taille));
        EXPECT_EQ(xy(m.at("sinus_avant")), pictureXY(p[mesurees[k].sinusAvant], taille));
        EXPECT_EQ(xy(m.at("sinus_apres")), pictureXY(p[mesurees[k].sinusApres], taille));
        // The measured sinus is shifted by the offset: with an offset of 1, the first line goes
        // with sinus 1, not sinus 0.
        EXPECT_EQ(m.at("sinus_mesure").at("indice"), c.etat.sinus[k + c.etat.decalage]);
        const std::vector<std::string> cellules = split(lignes.at(k + 1), ";");
        ASSERT_EQ(cellules.size(), 12u);
        EXPECT_EQ(cellules[0], std::to_string(k + 1));
        for (size_t col = 0; col < 10; ++col) {
            EXPECT_EQ(formatNumber(m.at(cles[col]).get<double>(), 2), cellules[col + 1]) << "line " << k + 1 << ", " << cles[col];
        }
        // Unrounded: the very double the table rounds.
        EXPECT_EQ(m.at("hauteur_dent_mm").get<double>(), c.etat.hauteursDents[k] * mmParPixel);
    }
    // The segment's first end is the sinus and its second the foot of the depth; both are turned
    // back like the margin.
    const Json& profond = j.at("sinus_le_plus_profond");
    EXPECT_EQ(j.at("profondeur_max_mm").get<double>(), c.etat.profondeurMax * mmParPixel);
    EXPECT_EQ(profond.at("profondeur_mm"), j.at("profondeur_max_mm"));
    EXPECT_EQ(xy(profond.at("sinus")), pictureXY(c.etat.segmentProfondeurMax.p1, taille));
    EXPECT_EQ(xy(profond.at("pied")), pictureXY(c.etat.segmentProfondeurMax.p2, taille));
}

TEST(TeethFile, NotANumberAMissingSinusCellAndNoDeepestSinusAreNull) {
    // A hand-made margin: sinus, tooth, sinus, tooth, sinus; two teeth are
    // measured and one sinus, so the table's second line has no sinus entry;
    // the first apical angle failed.
    const marges::Marge m = marges::makeMargin(marges::sawCorners(20, 30, 5, 40, 25, false), false);
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    // A hexadecimal escape takes every hexadecimal digit after it; here a "t", a space or a dot
    // ends each one in time.
    etat.nomImage = "feuille \xC3\xA9t\xC3\xA9 \xFF.jpg";  // UTF-8, then a byte that is not
    etat.image = cv::Mat(100, 200, CV_8UC3);
    etat.pointsMarge = m.points;
    etat.dents = m.dents;
    etat.sinus = m.sinus;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    etat.largeursDents = etat.hauteursDents = etat.rapportsHauteurLargeur = etat.anglesDents = {1.0, 2.0};
    etat.symetriesCentre = etat.symetriesPerpendiculaire = {50.0, 60.0};
    // JSON has no NaN, so the first angle has to come out as null. The second, 1 radian, must give
    // exactly the factor from radians to degrees.
    etat.anglesApicaux = {nan, 1.0};
    etat.largeursSinus = etat.hauteursSinus = etat.anglesSinus = {3.0};
    etat.decalage = 1;
    etat.segmentProfondeurMax = Segment(cv::Point(-1, -1), cv::Point(-1, -1));

    const Json j = Json::parse(buildTeethFile(etat, true));
    // The invalid byte alone becomes U+FFFD (EF BF BD); the valid accents around it are kept.
    EXPECT_EQ(j.at("image"), "feuille \xC3\xA9t\xC3\xA9 \xEF\xBF\xBD.jpg");
    EXPECT_EQ(j.at("marge").front(), Json({m.points.front().x, m.points.front().y}));  // not turned
    EXPECT_EQ(j.at("demi_tour"), false);
    ASSERT_EQ(j.at("mesures").size(), 2u);
    EXPECT_TRUE(j["mesures"][0].at("angle_apical_deg").is_null());
    EXPECT_EQ(j["mesures"][1].at("angle_apical_deg").get<double>(), degresParRadian);
    EXPECT_EQ(j["mesures"][0].at("largeur_sinus_mm").get<double>(), 3.0 * mmParPixel);
    EXPECT_EQ(j["mesures"][0].at("sinus_mesure").at("indice"), m.sinus[1]);
    // The margin does have a sinus for this line, at index 2, but no values were measured for it,
    // so the sinus entry is null along with its three measures.
    for (const char* cle : {"largeur_sinus_mm", "hauteur_sinus_mm", "angle_sinus_deg", "sinus_mesure"})
        EXPECT_TRUE(j["mesures"][1].at(cle).is_null()) << cle;
    EXPECT_EQ(j["mesures"][1].at("symetrie_centre_pct"), 60.0);
    // Both ends at (-1, -1) mean that no deepest sinus was found: the entry is null, while the
    // greatest depth remains a number, 0.
    EXPECT_TRUE(j.at("sinus_le_plus_profond").is_null());
    EXPECT_EQ(j.at("profondeur_max_mm"), 0.0);
}

TEST(TeethFile, AFileThatCannotBeWrittenStopsTheRunWithOneLine) {
    Course c(turnedLeaf());
    // Stops just before the teeth file is written, so that each of the two writing stages can then
    // be run alone against the refused name.
    ASSERT_FALSE(runStages(c.etat, nullptr, "margin analysis").arret);
    c.sortie.clear();
    c.sortie.textesRefuses = {"dents.json"};
    for (const char* etape : {"teeth file", "measured teeth file"}) {
        const BilanEtape s = runStages(c.etat, etape, etape);
        EXPECT_TRUE(s.arret);
        EXPECT_EQ(s.statut, 1);
        EXPECT_EQ(c.sortie.lignes.back(), "Impossible d'écrire le fichier dents.json : plus de place sur le disque.");
    }
    // One line for each failed stage and nothing more.
    EXPECT_EQ(c.sortie.lignes.size(), 2u);
}

TEST(TeethFile, ARunStoppedBeforeTheTeethStageWritesNone) {
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    etat.image = cv::Mat(40, 60, CV_8UC3, cv::Scalar(90, 30, 200));  // no leaf
    EXPECT_TRUE(runStages(etat).arret);
    EXPECT_EQ(sortie.writes("dents.json"), 0);
}

TEST(TeethFile, MarginVariablesCountTheToothLinesOfTheTable) {
    // Sinus, tooth, sinus, tooth, sinus with 45° flanks: each tooth 40 px
    // wide, 20 px high, 400 px², its flanks 40√2 px long.
    const marges::Marge m = marges::makeMargin(marges::sawCorners(20, 30, 5, 40, 20, false), false);
    const double mm2 = mmParPixel * mmParPixel;
    // The margin keeps its two teeth throughout and only the number of measured widths changes, so
    // the totals must follow the table's lines, not the teeth found.
    for (size_t lignes : {2u, 1u, 0u}) {
        SCOPED_TRACE(lignes);
        SortieMemoire sortie;
        EtatAnalyse etat(sortie);
        etat.image = cv::Mat(100, 200, CV_8UC3);
        etat.pointsMarge = m.points;
        etat.dents = m.dents;
        etat.sinus = m.sinus;
        etat.decalage = 1;
        etat.largeursDents.assign(lignes, 40.0);
        etat.segmentProfondeurMax = Segment(cv::Point(-1, -1), cv::Point(-1, -1));
        const Json j = Json::parse(buildTeethFile(etat, true));
        ASSERT_EQ(j.at("mesures").size(), lignes);
        for (const Json& mesure : j.at("mesures")) EXPECT_NEAR(mesure.at("aire_mm2").get<double>(), 400 * mm2, 1e-12);
        const Json& v = j.at("variables_marge");
        // With no line there is no tooth to average over, so the whole block is null rather than a
        // set of zeros.
        if (lignes == 0) {
            EXPECT_TRUE(v.is_null());
            continue;
        }
        const double n = static_cast<double>(lignes);
        EXPECT_EQ(v.at("nombre_dents"), lignes);
        // Each flank spans 20 px across and 20 px down, so it is 20√2 px long, and a tooth has
        // two. Two lines give 80√2, about 113 px.
        EXPECT_NEAR(v.at("longueur_marge_mm").get<double>(), n * 40 * std::sqrt(2.0) * mmParPixel, 1e-12);
        // The internal margin goes straight from sinus to sinus, 40 px for each tooth.
        EXPECT_NEAR(v.at("longueur_marge_interne_mm").get<double>(), n * 40 * mmParPixel, 1e-12);
        EXPECT_NEAR(v.at("aire_dents_mm2").get<double>(), n * 400 * mm2, 1e-12);
        EXPECT_NEAR(v.at("aire_moyenne_dent_mm2").get<double>(), 400 * mm2, 1e-12);
        // The 10 turns millimetres into centimetres. The number of lines cancels out, so one tooth
        // and two give the same density; the same holds for the two ratios below.
        EXPECT_NEAR(v.at("dents_par_cm").get<double>(), 10 / (40 * mmParPixel), 1e-9);
        EXPECT_NEAR(v.at("rapport_perimetres").get<double>(), std::sqrt(2.0), 1e-12);
        EXPECT_NEAR(v.at("aire_par_perimetre_interne_mm2_par_cm").get<double>(), 10 * 400 * mm2 / (40 * mmParPixel),
                    1e-12);
        EXPECT_EQ(j.at("resolution_source"), "défaut");
    }
}
