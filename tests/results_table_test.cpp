/*
 * Checks the text of the results table, both as a returned string and as written to a sink. One
 * small table of raw measurements and its expected text serve most tests: buildResultsTable turns
 * the measurements into text, which two helpers cut into lines and then into cells, so that a test
 * can point at one figure. Further cases alter one series of that table, or start from empty
 * columns, to pin down units, missing sinuses and values that are no number. The last tests go
 * through the analysis state and an in-memory sink, once with writing allowed and once with it
 * refused.
 */
#include "results_table.h"
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace revadivo;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// The header, with the accented letters spelt as their UTF-8 bytes.
const std::string enTete =
    "Dent;\"largeur dents (mm)\";\"hauteur dents (mm)\";\"largeur sinus (mm)\";\"hauteur sinus (mm)\";"
    "\"rapport hauteur/largeur dents (%)\";\"angles dents (\xC2\xB0)\";\"angles sinus (\xC2\xB0)\";"
    "\"angles apicaux (\xC2\xB0)\";"
    "\"sym\xC3\xA9tries des dents par rapport au centre de la base (%)\";"
    "\"sym\xC3\xA9tries des dents par rapport \xC3\xA0 la perpendiculaire \xC3\xA0 la base (%)\";\r\n";

// Cuts at each CRLF and drops the CRLF itself, so two in a row give an empty string: that is how
// the blank line before the statistics shows up at its own index. Text after the last CRLF is not
// returned but fails the test through the EXPECT, which lets the caller carry on with the lines
// found.
std::vector<std::string> lignesCRLF(const std::string& texte) {
    std::vector<std::string> lignes;
    std::string::size_type debut = 0;
    for (std::string::size_type fin; (fin = texte.find("\r\n", debut)) != std::string::npos; debut = fin + 2)
        lignes.push_back(texte.substr(debut, fin - debut));
    EXPECT_EQ(debut, texte.size()) << "text after the last CRLF";
    return lignes;
}

// Keeps empty cells: "2;;5" gives "2", "" and "5". A cell's index is therefore its column number
// whatever is missing before it, with the tooth number or the label at index 0.
std::vector<std::string> cellules(const std::string& ligne) {
    std::vector<std::string> c;
    std::string::size_type debut = 0;
    for (std::string::size_type fin; (fin = ligne.find(';', debut)) != std::string::npos; debut = fin + 1)
        c.push_back(ligne.substr(debut, fin - debut));
    c.push_back(ligne.substr(debut));  // after the last ";": empty when the line ends with ";"
    return c;
}

// Two teeth; the sinus series carry one entry more than the teeth, which
// only the statistics see. Figures chosen away from rounding halves except
// where a half is the point (2.625 -> 2,63).
ColonnesResultats petitTableau() {
    // Series k is printed as cell k + 1, since cell 0 holds the tooth number. Values are raw:
    // lengths before scaling to mm, ratios as fractions, angles in radians.
    return {{
        {100, 300},                                   // 2,12 ; 6,35 mm
        {60, 180},                                    // 1,27 ; 3,81 mm
        {100, 300, 500},                              //
        {0, 0, 0},                                    //
        {0.5, 0.25},                                  // 50 % ; 25 %
        {1.570796326795, 0.7853981633975},            // 90 ; 45 degrees
        {3.14159265359, 1.570796326795, 0},           // 180 ; 90 ; 0 degrees
        {0.5, 1.0},                                   // 28,65 ; 57,30 degrees
        {12.5, -7.25},                                // percent, unchanged
        {0, 100},                                     //
    }};
}

// Built from enTete, so it must stay below it: globals of one source file are initialised in the
// order they are written. The standard deviation divides by the number of values, not by one less:
// sinus widths 100, 300 and 500 have mean 300 and deviation sqrt(80000 / 3) = 163.3, which is 3,46
// mm, where dividing by 2 would give 4,23.
const std::string textePetitTableau =
    enTete +
    "1;2,12;1,27;2,12;0,00;50,00;90,00;180,00;28,65;12,50;0,00;\r\n"
    "2;6,35;3,81;6,35;0,00;25,00;45,00;90,00;57,30;-7,25;100,00;\r\n"
    "\r\n"
    "Minimum;2,12;1,27;2,12;0,00;25,00;45,00;0,00;28,65;-7,25;0,00;\r\n"
    "Maximum;6,35;3,81;10,58;0,00;50,00;90,00;180,00;57,30;12,50;100,00;\r\n"
    "Moyenne;4,23;2,54;6,35;0,00;37,50;67,50;90,00;42,97;2,63;50,00;\r\n"
    "Ecart max \xC3\xA0 la moyenne;2,12;1,27;4,23;0,00;12,50;22,50;90,00;14,32;9,88;50,00;\r\n"
    "Ecart-type;2,12;1,27;3,46;0,00;12,50;22,50;73,48;14,32;9,88;50,00;\r\n"
    "Profondeur max :;26,13\r\n";

// Fills each named series from the column it is printed in, so the state must yield the same text
// as petitTableau() with a depth of 1234.5. Two series swapped here would make the WriteResults
// comparison fail.
EtatAnalyse etatPetitTableau(Sortie& sortie) {
    const ColonnesResultats c = petitTableau();
    EtatAnalyse etat(sortie);
    etat.largeursDents = c[0];
    etat.hauteursDents = c[1];
    etat.largeursSinus = c[2];
    etat.hauteursSinus = c[3];
    etat.rapportsHauteurLargeur = c[4];
    etat.anglesDents = c[5];
    etat.anglesSinus = c[6];
    etat.anglesApicaux = c[7];
    etat.symetriesCentre = c[8];
    etat.symetriesPerpendiculaire = c[9];
    etat.profondeurMax = 1234.5;
    return etat;
}

}  // namespace

TEST(BuildResultsTable, SmallTableByteForByte) {
    const std::string texte = buildResultsTable(petitTableau(), 1234.5);
    EXPECT_EQ(texte, textePetitTableau);
    // The decimal mark is a comma, and no label holds a point either, so a single one means a
    // figure escaped the conversion.
    EXPECT_EQ(texte.find('.'), std::string::npos);
    EXPECT_NE(texte.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no byte-order mark";
    // Every line feed is preceded by a carriage return, and there is no lone one.
    EXPECT_EQ(std::count(texte.begin(), texte.end(), '\n'), std::count(texte.begin(), texte.end(), '\r'));
    // Header, two teeth, the blank line, five statistics and the depth.
    EXPECT_EQ(lignesCRLF(texte).size(), 10u);
}

TEST(BuildResultsTable, ElevenCellsAndTrailingSemicolons) {
    const std::vector<std::string> lignes = lignesCRLF(buildResultsTable(petitTableau(), 1234.5));
    ASSERT_EQ(lignes.size(), 10u);
    for (std::size_t i : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u}) {
        const std::vector<std::string> c = cellules(lignes[i]);
        ASSERT_EQ(c.size(), 12u) << lignes[i];  // eleven cells and the empty piece after the last ";"
        EXPECT_EQ(c.back(), "") << lignes[i];
    }
    EXPECT_EQ(lignes[3], "");
    EXPECT_EQ(cellules(lignes[9]).size(), 2u);  // "Profondeur max :" and the depth, no ";" after it
}

TEST(BuildResultsTable, NoToothLeavesTheStatisticsCellsEmpty) {
    // Not the starting figures of the statistics (1e7, 0, NaN), which a
    // spreadsheet would read as measurements; every ";" stays.
    EXPECT_EQ(buildResultsTable(ColonnesResultats{}, 0.0),
              enTete +
                  "\r\n"
                  "Minimum;;;;;;;;;;;\r\n"
                  "Maximum;;;;;;;;;;;\r\n"
                  "Moyenne;;;;;;;;;;;\r\n"
                  "Ecart max \xC3\xA0 la moyenne;;;;;;;;;;;\r\n"
                  "Ecart-type;;;;;;;;;;;\r\n"
                  "Profondeur max :;0,00\r\n");
}

TEST(BuildResultsTable, OnlyASeriesWithoutAnyValueHasEmptyStatistics) {
    struct Cas {
        const char* nom;
        std::vector<double> apicaux;  ///< column 8
        const char* statistiques;     ///< its five cells, minimum to standard deviation
    };
    const Cas cas[] = {
        {"every apical angle failed", {NaN, NaN}, ";;;;"},
        {"one apical angle measured", {NaN, 0.5}, "28,65;28,65;28,65;0,00;0,00"},
        // No more a measure than NaN.
        {"only infinite values", {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()},
         ";;;;"},
        {"an infinite value beside a measured one", {std::numeric_limits<double>::infinity(), 0.5},
         "28,65;28,65;28,65;0,00;0,00"},
    };
    for (const Cas& c : cas) {
        ColonnesResultats colonnes = petitTableau();
        // Two entries, like the teeth, so the number of lines does not change between cases.
        colonnes[7] = c.apicaux;
        const std::vector<std::string> lignes = lignesCRLF(buildResultsTable(colonnes, 0.0));
        ASSERT_EQ(lignes.size(), 10u) << c.nom;
        std::string vues;
        for (int i = 4; i <= 8; ++i) {
            const std::vector<std::string> cellulesLigne = cellules(lignes[i]);
            ASSERT_EQ(cellulesLigne.size(), 12u) << c.nom;
            // Finds the expected line by its label, then takes the first figure after it, the
            // tooth width. The text cut here runs on to the end of the table, which does not
            // disturb index 1.
            EXPECT_EQ(cellulesLigne[1], cellules(textePetitTableau.substr(textePetitTableau.find(cellulesLigne[0] + ";")))[1])
                << c.nom << ": the other columns keep their figures";
            // Joins the five apical figures with four semicolons, so five empty cells read ";;;;".
            // A single value of 0.5 radian gives 28,65 as minimum, maximum and mean, and 0,00 for
            // both deviations.
            vues += (i > 4 ? ";" : "") + cellulesLigne[8];
        }
        EXPECT_EQ(vues, c.statistiques) << c.nom;
    }
}

TEST(BuildResultsTable, EachColumnConvertsItsUnit) {
    struct Cas {
        int colonne;
        double valeur;
        const char* cellule;
    };
    const std::vector<Cas> cas = {
        {0, 100, "2,12"},          {1, 100, "2,12"},          {2, 100, "2,12"},
        {3, 100, "2,12"},          {4, 0.5, "50,00"},         {5, 1.570796326795, "90,00"},
        {6, 1.570796326795, "90,00"}, {7, 1.570796326795, "90,00"}, {8, 12.5, "12,50"},
        {9, 12.5, "12,50"},
    };
    for (const Cas& c : cas) {
        ColonnesResultats colonnes;
        // The tooth widths decide how many tooth lines there are; without this one, the value of
        // another column would have no line to appear on.
        colonnes[0] = {100};  // one tooth line
        colonnes[c.colonne] = {c.valeur};
        const std::vector<std::string> lignes = lignesCRLF(buildResultsTable(colonnes, 0.0));
        ASSERT_GE(lignes.size(), 2u);
        const std::vector<std::string> cells = cellules(lignes[1]);
        ASSERT_EQ(cells.size(), 12u);
        EXPECT_EQ(cells[0], "1");
        EXPECT_EQ(cells[c.colonne + 1], c.cellule) << "column " << c.colonne + 1;
    }
    // The depth is scaled like the lengths: 100 gives 2,12.
    EXPECT_EQ(lignesCRLF(buildResultsTable(ColonnesResultats{}, 100.0)).back(), "Profondeur max :;2,12");
}

TEST(BuildResultsTable, ShorterSinusSeriesLeavesEmptyCells) {
    ColonnesResultats c = petitTableau();
    c[2] = {100};
    c[3] = {50};
    c[6] = {1.570796326795};
    const std::vector<std::string> lignes = lignesCRLF(buildResultsTable(c, 0.0));
    ASSERT_GE(lignes.size(), 3u);
    EXPECT_EQ(lignes[1], "1;2,12;1,27;2,12;1,06;50,00;90,00;90,00;28,65;12,50;0,00;");
    EXPECT_EQ(lignes[2], "2;6,35;3,81;;;25,00;45,00;;57,30;-7,25;100,00;");
    EXPECT_EQ(cellules(lignes[2]).size(), 12u);
}

// A value that is no number, in any column, is an empty cell on its tooth
// line (never "nan,00", which makes a spreadsheet read the whole column as
// text) and is left out of the statistics.
TEST(BuildResultsTable, NonFiniteMeasurementsAreEmptyCellsAndLeftOutOfStatistics) {
    const double inf = std::numeric_limits<double>::infinity();
    // Both signs are tried because a NaN carries a sign too and may be printed as "-nan".
    for (const double sansNombre : {NaN, -NaN, inf, -inf}) {
        for (std::size_t colonne = 0; colonne < 10; ++colonne) {
            SCOPED_TRACE(std::to_string(sansNombre) + " in column " + std::to_string(colonne + 1));
            ColonnesResultats c;
            c[0] = {100, 200, 300};
            // Comes after the widths are set, so that for column 0 it replaces them and the bad
            // value falls on the second tooth there as well.
            c[colonne] = {100, sansNombre, 300};
            const std::vector<std::string> lignes = lignesCRLF(buildResultsTable(c, 0.0));
            // Header, three teeth, the blank line, five statistics and the depth. An ASSERT, as
            // the indexes below rely on it.
            ASSERT_EQ(lignes.size(), 11u);
            EXPECT_EQ(cellules(lignes[2])[colonne + 1], "");
            for (const std::string& ligne : lignes) {
                EXPECT_EQ(ligne.find("nan"), std::string::npos) << ligne;
                EXPECT_EQ(ligne.find("inf"), std::string::npos) << ligne;
            }
            // The reference table is the same one with the bad value removed from its series, so
            // the expected statistics come from 100 and 300 alone.
            const std::string valides = buildResultsTable([&] {
                ColonnesResultats v = c;
                v[colonne] = {100, 300};
                return v;
            }(), 0.0);
            // The statistics are those of the finite values alone (one tooth
            // line fewer when the first column, which counts them, is shorter).
            const std::size_t decalage = colonne == 0 ? 1 : 0;
            for (std::size_t i = 5; i < 10; ++i)
                EXPECT_EQ(cellules(lignes[i])[colonne + 1], cellules(lignesCRLF(valides)[i - decalage])[colonne + 1]);
        }
    }
}

TEST(WriteResults, WritesTheTableThroughTheSink) {
    SortieMemoire sortie;
    EtatAnalyse etat = etatPetitTableau(sortie);
    EXPECT_FALSE(writeResults(etat).arret);
    EXPECT_EQ(sortie.textes["results.csv"], textePetitTableau);

    // The same sink is kept on purpose: the second table must replace the first rather than be
    // added to it. A new state has no series and a depth of 0, hence the comparison with an empty
    // table.
    etat = EtatAnalyse(sortie);  // second run: no tooth
    EXPECT_FALSE(writeResults(etat).arret);
    EXPECT_TRUE(sortie.lignes.empty());
    EXPECT_EQ(sortie.textes["results.csv"], buildResultsTable(ColonnesResultats{}, 0.0));
    // One entry per write, in order, shows that each run wrote the table once and nothing else.
    EXPECT_EQ(sortie.ecritures, (std::vector<std::string>{"results.csv", "results.csv"}));
}

TEST(WriteResults, UnwritableTableStopsTheRunNamingTheFileAndTheReason) {
    SortieMemoire sortie;
    // Must be set before the stage runs, as the sink then refuses this name.
    sortie.textesRefuses = {"results.csv"};
    EtatAnalyse etat = etatPetitTableau(sortie);
    const BilanEtape statut = runStages(etat, "table", "table");
    EXPECT_TRUE(statut.arret);
    EXPECT_EQ(statut.statut, 1);
    // The literal is split after \xA9 because "c" is a hexadecimal digit and would otherwise be
    // read as part of the escape.
    EXPECT_EQ(sortie.console(),
              "Impossible d'\xC3\xA9""crire le fichier results.csv : plus de place sur le disque.\n");
    EXPECT_TRUE(sortie.ecritures.empty());
}
