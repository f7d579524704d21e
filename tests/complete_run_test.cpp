// A complete analysis run of Zeridori as a process, on generated leaves: the
// files, the console lines in their order and the table, checked against
// what the run itself reports and against the generator's truth.

#include "leaf_generator.h"
#include "measurement.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

using namespace testsupport;

namespace {

// The generated pictures count as 1200 dpi scans: a pixel is 25.4 / 1200, about 0.0212 mm, so a
// tooth 60 pixels high is 1.27 mm. The truth's sinus positions are in pixels and the table is in
// millimetres, so this factor joins the two.
constexpr double mmParPixel = 25.4 / 1200;

// Splits at each fin and drops it; two in a row give an empty line, which the table test counts
// on. Text left after the last one is not returned but fails the expectation below, so a file
// without its final line end is noticed.
std::vector<std::string> cutLines(const std::string& texte, const std::string& fin) {
    std::vector<std::string> lignes;
    std::string::size_type debut = 0, trouve;
    while ((trouve = texte.find(fin, debut)) != std::string::npos) {
        lignes.push_back(texte.substr(debut, trouve - debut));
        debut = trouve + fin.size();
    }
    EXPECT_EQ(debut, texte.size()) << "text after the last line end";
    return lignes;
}

std::vector<std::string> cells(const std::string& ligne) {
    std::vector<std::string> c;
    std::stringstream flux(ligne);
    std::string cellule;
    while (std::getline(flux, cellule, ';')) c.push_back(cellule);
    // getline yields nothing after a final separator, so the empty piece is added by hand: "a;b;"
    // gives a, b and an empty cell, "a;b" just two. The cell counts in the tests thus also show
    // whether a line ends with ";".
    if (!ligne.empty() && ligne.back() == ';') c.push_back("");
    return c;
}

/// A number written with a decimal comma, as a spreadsheet set to French reads it.
double parseFrench(const std::string& texte) {
    // Has to look at the text before the commas are replaced; afterwards a point already there
    // could not be told from a converted comma.
    EXPECT_EQ(texte.find('.'), std::string::npos) << texte;
    std::string anglais = texte;
    for (char& c : anglais)
        if (c == ',') c = '.';
    char* fin = nullptr;
    const double v = std::strtod(anglais.c_str(), &fin);
    // strtod stops at the first character it cannot use, so a unit or a second number left over
    // fails here. An empty text passes and returns 0.
    EXPECT_EQ(*fin, '\0') << texte;
    return v;
}

int countPrefix(const std::vector<std::string>& lignes, const std::string& prefixe) {
    int n = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test; the bool adds 0 or 1.
    for (const auto& l : lignes) n += l.rfind(prefixe, 0) == 0;
    return n;
}

// Accented letters and the degree sign are spelled out as UTF-8 bytes, so the comparison does not
// depend on how the source is encoded. Each of the eleven names is followed by ";", the last one
// too.
const char* const enTete =
    "Dent;\"largeur dents (mm)\";\"hauteur dents (mm)\";\"largeur sinus (mm)\";\"hauteur sinus (mm)\";"
    "\"rapport hauteur/largeur dents (%)\";\"angles dents (\xC2\xB0)\";\"angles sinus (\xC2\xB0)\";"
    "\"angles apicaux (\xC2\xB0)\";\"sym\xC3\xA9tries des dents par rapport au centre de la base (%)\";"
    "\"sym\xC3\xA9tries des dents par rapport \xC3\xA0 la perpendiculaire \xC3\xA0 la base (%)\";";

struct AnalysisRun {
    ResultatProcessus resultat;
    std::vector<std::string> lignesTable;
};

// The picture must be in the folder before the process is started on it, and results.csv can be
// read only after the run. Expectations are non-fatal here because gtest's ASSERT macros need a
// function returning void.
AnalysisRun analyse(const DossierTemporaire& dossier, const leafgen::ParametresFeuille& p, leafgen::VeriteFeuille* verite = nullptr) {
    const leafgen::FeuilleGeneree feuille = leafgen::generateLeaf(p);
    EXPECT_TRUE(feuille.erreur.empty()) << feuille.erreur;
    EXPECT_TRUE(leafgen::writeLeaf(feuille, (dossier / "leaflet.jpg").string(), 92));
    if (verite) *verite = feuille.verite;
    AnalysisRun r;
    r.resultat = runZeridori(dossier.path());
    r.lignesTable = cutLines(readFile(dossier / "results.csv"), "\r\n");
    return r;
}

/// The measured widths must be those of consecutive true teeth, in margin
/// order, which runs either way across the picture.
bool widthsMatchTruth(const std::vector<double>& mesurees, const leafgen::VeriteFeuille& verite, double toleranceMm) {
    std::vector<double> vraies;
    // Two neighbouring sinuses bound one tooth, so n sinuses give n - 1 widths. Adding 1 to j,
    // rather than taking 1 from the unsigned size, keeps an empty list from wrapping round.
    for (size_t j = 0; j + 1 < verite.sinus.size(); ++j)
        vraies.push_back(std::hypot(verite.sinus[j].x - verite.sinus[j + 1].x,
                                    verite.sinus[j].y - verite.sinus[j + 1].y) * mmParPixel);
    for (int sens = 0; sens < 2; ++sens) {
        std::vector<double> v = vraies;
        if (sens) std::reverse(v.begin(), v.end());
        // Slides the measured run along the true widths, as teeth at either end may be absent from
        // the table: 8 measured against 10 true are tried at offsets 0, 1 and 2. An empty measured
        // list matches at once.
        for (size_t debut = 0; debut + mesurees.size() <= v.size(); ++debut) {
            bool ok = true;
            for (size_t k = 0; k < mesurees.size() && ok; ++k)
                ok = std::fabs(mesurees[k] - v[debut + k]) <= toleranceMm;
            if (ok) return true;
        }
    }
    return false;
}

}  // namespace

class CompleteRun : public testing::TestWithParam<bool> {};

TEST_P(CompleteRun, HonoursTheWholeContract) {
    DossierTemporaire dossier;
    leafgen::VeriteFeuille verite;
    const AnalysisRun run = analyse(dossier, toothedLeaf(GetParam()), &verite);
    const ResultatProcessus& r = run.resultat;
    ASSERT_EQ(r.signal, 0);
    ASSERT_EQ(r.exitCode, 0) << r.sortie;

    // The whole list is compared, so an extra file fails as much as an absent one. It includes
    // leaflet.jpg, the input that analyse wrote.
    EXPECT_EQ(listFiles(dossier.path()),
              (std::vector<std::string>{"bw.jpg", "dents.json", "drawing2.jpg", "drawing3.jpg", "drawing4.jpg",
                                        "drawing77.jpg", "droite.jpg", "gauche.jpg", "grabcut.jpg", "gray.bmp",
                                        "leaflet.jpg", "results.csv"}));

    // Markers and summary lines, in order, at the head of the output.
    const auto lignes = r.lignes();
    const std::vector<std::string> tete{"opencv version : 4.6", "aa", "bb", "cc", "dd", "ee", "ff", "gg", "okok",
                                        "hh", "jj", "kk", "ll", "mm", "nn", "oo", "pp", "qq", "rr", "ss", "rr"};
    // Fatal, because the lines below index up to tete.size() + 4 without further checks.
    ASSERT_GT(lignes.size(), tete.size() + 5);
    EXPECT_EQ(std::vector<std::string>(lignes.begin(), lignes.begin() + tete.size()), tete);
    size_t l = tete.size();
    ASSERT_EQ(lignes[l].rfind("commence par sinus : ", 0), 0u);
    // 21 is the length of the label tested just above; 16 and 14 below go with their labels in the
    // same way, so a label and its number must change together.
    const int commenceParSinus = std::stoi(lignes[l].substr(21));
    ASSERT_EQ(lignes[l + 1].rfind("sinuses found : ", 0), 0u);
    const int nbSinus = std::stoi(lignes[l + 1].substr(16));
    ASSERT_EQ(lignes[l + 2].rfind("teeth found : ", 0), 0u);
    const int nbDents = std::stoi(lignes[l + 2].substr(14));
    EXPECT_EQ(lignes[l + 3], "yyyy");
    EXPECT_EQ(lignes[l + 4], "pp");
    EXPECT_GE(nbDents, 4);

    // One "i=" line per step, in order; each measured tooth asks for its
    // apical angle once; tooth d = 1 prints its two symmetry lines.
    std::vector<std::string> pas;
    for (const auto& ligne : lignes)
        if (ligne.rfind("i=", 0) == 0) pas.push_back(ligne);
    ASSERT_EQ(pas.size(), static_cast<size_t>(nbDents - 1));
    for (int i = 0; i + 1 < nbDents; ++i) EXPECT_EQ(pas[i], "i=" + std::to_string(i));
    // The expected count comes from the project's own selection rule, applied to lists made from
    // the printed counts; only the size of its answer is used.
    const int dentsMesurees = static_cast<int>(
        revadivo::measuredTeeth(revadivo::ListeIndices(nbDents), revadivo::ListeIndices(nbSinus), commenceParSinus)
            .size());
    EXPECT_EQ(countPrefix(lignes, "deltaG"), dentsMesurees);
    EXPECT_EQ(countPrefix(lignes, "enPlusAGauche"), 2);

    // The table: header, one line per measured tooth, empty line, five
    // statistics lines, the deepest sinus; eleven cells a line.
    const auto& table = run.lignesTable;
    // The 8 are the header, the empty line, five statistics lines and the deepest sinus. With 10
    // measured teeth the table has 18 lines: teeth at 1 to 10, statistics at 12 to 16, the sinus
    // at 17.
    ASSERT_EQ(table.size(), static_cast<size_t>(dentsMesurees + 8));
    EXPECT_EQ(table[0], enTete);
    std::vector<double> largeurs;
    for (int k = 1; k <= dentsMesurees; ++k) {
        const auto c = cells(table[k]);
        ASSERT_EQ(c.size(), 12u) << table[k];  // eleven cells and the empty piece after the last ";"
        EXPECT_EQ(c[0], std::to_string(k));
        for (int col = 1; col <= 10; ++col)
            if (!c[col].empty() && c[col].find("nan") == std::string::npos) parseFrench(c[col]);
        largeurs.push_back(parseFrench(c[1]));
        EXPECT_GT(parseFrench(c[2]), 0.5);  // tooth height in mm: the teeth are 60 px (1.27 mm) high
    }
    EXPECT_TRUE(table[dentsMesurees + 1].empty());
    const char* const etiquettes[] = {"Minimum", "Maximum", "Moyenne", "Ecart max \xC3\xA0 la moyenne", "Ecart-type"};
    for (int s = 0; s < 5; ++s) {
        const auto c = cells(table[dentsMesurees + 2 + s]);
        ASSERT_EQ(c.size(), 12u);
        EXPECT_EQ(c[0], etiquettes[s]);
    }
    const auto derniere = cells(table.back());
    ASSERT_EQ(derniere.size(), 2u);
    EXPECT_EQ(derniere[0], "Profondeur max :");
    EXPECT_GT(parseFrench(derniere[1]), 1.0);

    // 0.2 mm is between 9 and 10 pixels at this resolution. The whole table is printed on failure.
    EXPECT_TRUE(widthsMatchTruth(largeurs, verite, 0.2)) << readFile(dossier / "results.csv");
}

INSTANTIATE_TEST_SUITE_P(LeafAtTopAndAtBottom, CompleteRun, testing::Bool());

// A margin that undulates but has no teeth must still end normally: with zero measured teeth the
// table shrinks to its 8 fixed lines, and the deepest sinus reads 0,00.
TEST(CompleteRunWithoutTeeth, EndsWithSuccessAndATableWithoutToothLines) {
    DossierTemporaire dossier;
    leafgen::ParametresFeuille p;
    p.largeur = 900;
    p.hauteur = 600;
    p.hauteurDent = 0.0;
    p.ondulation = 25.0;
    const AnalysisRun run = analyse(dossier, p);
    ASSERT_EQ(run.resultat.signal, 0);
    EXPECT_EQ(run.resultat.exitCode, 0) << run.resultat.sortie;
    EXPECT_NE(run.resultat.sortie.find("\nteeth found : 0\n"), std::string::npos);
    ASSERT_EQ(run.lignesTable.size(), 8u);
    EXPECT_EQ(run.lignesTable[0], enTete);
    EXPECT_TRUE(run.lignesTable[1].empty());
    EXPECT_EQ(run.lignesTable.back(), "Profondeur max :;0,00");
}
