// The contract of Zeridori (contract.h) against everything that states it
// again or must keep it: the workflow's JSON, the contract's page and real
// runs of the program.

#include "contract.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <iterator>
#include <sstream>

using namespace testsupport;
namespace contrat = revadivo::contrat;

namespace {

// Compares repository files and program output with strings and numbers built from the constants
// in `contrat`, so a change to the header fails here until the other places follow. For the
// tables, the page goes from `readContractSection` through `readLineRows`, and the resulting
// `Rangee` records are compared by position with the header's arrays. The prose is joined into one
// line and searched for each expected term. The last two tests start the program in temporary
// folders and check its status, its lines and the files it leaves.
const fs::path racine = CRENALYSE_SOURCE_DIR;

// A final newline adds no empty entry, while blank lines in the middle stay as empty strings;
// empty text gives an empty list.
std::vector<std::string> cutLines(const std::string& texte) {
    std::vector<std::string> lignes;
    std::istringstream flux(texte);
    for (std::string ligne; std::getline(flux, ligne);) lignes.push_back(ligne);
    return lignes;
}

/// The contract's page, which the README links as the one written place.
std::string readContractSection() {
    const std::string readme = readFile(racine / "README.md");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a string.
    EXPECT_NE(readme.find("](docs/contract.md)"), std::string::npos) << "README.md does not link docs/contract.md";
    const std::string page = readFile(racine / "docs" / "contract.md");
    EXPECT_EQ(page.rfind("# The contract of Zeridori\n", 0), 0u) << "docs/contract.md has another title";
    return page;
}

/// The text with its line ends as spaces, as a reader takes a paragraph.
std::string joinLines(std::string texte) {
    std::replace(texte.begin(), texte.end(), '\n', ' ');
    return texte;
}

/// A row of one of the section's tables whose first cell is a line of the
/// program: "`teeth found : ` + count" gives texte "teeth found : " and
/// prefixe true.
struct Rangee {
    std::string texte;
    bool prefixe = false;
    std::vector<std::string> autres;  ///< the other cells, trimmed
};

// The number of cells picks the table: 4 for the milestones, 3 for the last lines. Another table
// of the page with that many cells and a first cell in backticks would be mixed into the result.
std::vector<Rangee> readLineRows(const std::string& section, std::size_t nombreCellules) {
    std::vector<Rangee> rangees;
    for (const std::string& ligne : cutLines(section)) {
        // Header and separator rows do not open with a backtick, so they drop out here.
        if (ligne.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cellules;
        std::istringstream flux(ligne.substr(2));
        // The closing `|` of a row adds no cell, but a space after it would: the count would be
        // one too high and the row skipped.
        for (std::string c; std::getline(flux, c, '|');) {
            c.erase(0, c.find_first_not_of(' '));
            // For a blank cell `find_last_not_of` gives npos, and npos + 1 wraps to 0, so the cell
            // ends up empty.
            c.erase(c.find_last_not_of(' ') + 1);
            cellules.push_back(c);
        }
        if (cellules.size() != nombreCellules) continue;
        Rangee r;
        // The search starts at 1 to pass the opening backtick. With "`ab` + count", `fin` is 3,
        // the text is "ab" and the three characters from 4 are " + ", so `prefixe` is true. Spaces
        // inside the backticks survive the trimming, which matters for texts ending in one.
        const std::size_t fin = cellules[0].find('`', 1);
        r.texte = cellules[0].substr(1, fin - 1);
        r.prefixe = cellules[0].compare(fin + 1, 3, " + ") == 0;
        r.autres.assign(cellules.begin() + 1, cellules.end());
        rangees.push_back(r);
    }
    return rangees;
}

}  // namespace

TEST(Contract, WorkflowJsonIsTheHeaderWrittenOut) {
    EXPECT_EQ(readFile(racine / "workflow" / "contract.json"), contrat::describeContract())
        << "write it again: build/bin/zeridori-contract > workflow/contract.json";
}

TEST(Contract, ReadmeListsTheMilestonesInOrder) {
    const auto rangees = readLineRows(readContractSection(), 4);
    // Must stop the test on a mismatch, since the loop indexes the header's array by the page's
    // row count.
    ASSERT_EQ(rangees.size(), std::size(contrat::jalons));
    for (std::size_t i = 0; i < rangees.size(); ++i) {
        const contrat::Jalon& j = *contrat::jalons[i];
        EXPECT_EQ(rangees[i].texte, j.texte) << "row " << i;
        EXPECT_EQ(rangees[i].prefixe, j.prefixe) << j.texte;
        // `autres` starts at the second cell, so this is the row's third; the second cell is not
        // compared.
        EXPECT_EQ(rangees[i].autres[1], std::to_string(j.pourMille)) << j.texte;
        EXPECT_EQ(rangees[i].autres[2], j.etape) << j.texte;
    }
}

TEST(Contract, ReadmeListsTheLastLinesWithTheirStatus) {
    const auto rangees = readLineRows(readContractSection(), 3);
    ASSERT_EQ(rangees.size(), std::size(contrat::lignesFinales));
    for (std::size_t i = 0; i < rangees.size(); ++i) {
        const contrat::LigneFinale& f = *contrat::lignesFinales[i];
        EXPECT_EQ(rangees[i].texte, f.texte) << "row " << i;
        EXPECT_EQ(rangees[i].prefixe, f.prefixe) << f.texte;
        // A parent process sees only the low 8 bits of an exit status, so the page must give that
        // value: -1 would be listed as 255.
        EXPECT_EQ(rangees[i].autres[0], std::to_string(f.statut & 0xff)) << f.texte;
        EXPECT_EQ(rangees[i].autres[1], f.parLImage ? "yes" : "no") << f.texte;
    }
}

TEST(Contract, ReadmeNamesTheArgumentFilesTableAndMemory) {
    // Joined so that a term wrapped over two lines is still found; a continuation line that is
    // indented would leave extra spaces and not match.
    const std::string section = joinLines(readContractSection());
    // The backticks on both sides keep a term from being matched inside a longer name.
    auto code = [](const std::string& texte) { return "`" + texte + "`"; };
    std::vector<std::string> attendus = {
        code(contrat::imageParDefaut),
        code(contrat::prefixeSegmentation + std::string("k/N")),
        code(contrat::fichierGris),
        code(contrat::fichierDents),
        code(contrat::fichierApical),
        code(contrat::fichierResultats),
        code(contrat::fichierListeDents),
        code(contrat::optionCorrections),
        code(contrat::optionResolution),
        code(contrat::optionFeuilles),
        code(contrat::fichierFeuilles),
        code(contrat::dessinFeuilles),
        code(contrat::prefixeFeuille + std::string("K/N : ")),
        code(contrat::bilanFeuilles + std::string("N ; mesurées : M.")),
        code(contrat::resolutionDuFichier),
        code(contrat::finOptions),
        code(contrat::resolutionAbsente),
        code(contrat::suffixeCorrections),
        code(contrat::motifSansDent),
        code(contrat::libelleProfondeur),
        std::to_string(contrat::besoinBaseMo) + " MB + " + std::to_string(contrat::besoinOctetsParPixel) +
            " bytes per pixel",
        std::to_string(contrat::tenuBaseMo) + " MB + " + std::to_string(contrat::tenuOctetsParPixel) +
            " bytes per pixel",
        "max(" + std::to_string(contrat::demandePlancherMo) + ", " + std::to_string(contrat::demandeBaseMo) +
            " + width × height × " + std::to_string(contrat::demandeOctetsParPixel) + " / 2²⁰) MB",
    };
    for (const char* libelle : contrat::libellesStatistiques) attendus.push_back(code(libelle));
    for (const char* source : contrat::sourcesResolution) attendus.push_back(code(std::string("\"") + source + "\""));
    for (const std::string& a : attendus) EXPECT_NE(section.find(a), std::string::npos) << a;
    // The header line itself is shown once, in "Outputs of a run".
    EXPECT_NE(readFile(racine / "docs" / "analysis.md").find("\n" + std::string(contrat::enteteTableau) + "\n"),
              std::string::npos);
}

TEST(Contract, CompleteRunKeepsIt) {
    DossierTemporaire dossier;
    // The run gets no arguments, so the picture must lie under the default name.
    fs::copy_file(sampleLeaf(), dossier / contrat::imageParDefaut);
    const ResultatProcessus r = runZeridori(dossier.path());
    ASSERT_EQ(r.signal, 0);
    ASSERT_EQ(r.exitCode, contrat::statutComplet) << r.sortie;

    EXPECT_EQ(contrat::countMilestonesReached(r.lignes()), std::size(contrat::jalons)) << r.sortie;

    // Standard error holds the segmentation's rounds, 1 to N, and nothing else.
    const auto rondes = cutLines(r.erreurs);
    ASSERT_FALSE(rondes.empty());
    // N is taken from the number of lines, so a stray line on standard error also fails the real
    // rounds: 5 rounds and one warning would be compared with k/6.
    const int n = static_cast<int>(rondes.size());
    for (int k = 1; k <= n; ++k) EXPECT_EQ(rondes[k - 1], contrat::describeSegmentationStep(k, n));

    for (const char* fichier : {contrat::fichierGris, contrat::fichierDents, contrat::fichierApical})
        EXPECT_TRUE(fs::exists(dossier / fichier)) << fichier;
    const std::string table = readFile(dossier / contrat::fichierResultats);
    // The table's lines end in CRLF; without any, `find` gives npos and the whole text is compared
    // with the header line.
    EXPECT_EQ(table.substr(0, table.find("\r\n")), contrat::enteteTableau);
    // The line end before and the semicolon after tie the label to the first cell of a row.
    EXPECT_NE(table.find(std::string("\r\n") + contrat::libelleMoyenne + ";"), std::string::npos);
    EXPECT_NE(table.find(std::string("\r\n") + contrat::libelleProfondeur + ";"), std::string::npos);
}

TEST(Contract, FailedRunsEndWithTheirStatusAndLastLine) {
    // `derniere` is the whole last line, so messages ending in a picture's name have it appended.
    struct Cas {
        const char* nom;
        bool imageBlanche;  ///< a white picture in the folder, or none
        std::vector<std::string> arguments;
        int statut;
        std::string derniere;
    };
    const std::string illisible = contrat::imageIllisible.texte;
    const std::vector<Cas> cas = {
        {"no argument, no picture", false, {}, contrat::statutIllisible, illisible + contrat::imageParDefaut},
        {"picture named", false, {"autre.png"}, contrat::statutIllisible, illisible + "autre.png"},
        {"no leaf", true, {}, contrat::statutEchec, contrat::sansFeuille.texte},
    };
    for (const Cas& c : cas) {
        // A new folder for each case, so the check for a missing results file cannot be upset by
        // an earlier run.
        DossierTemporaire dossier;
        if (c.imageBlanche)
            cv::imwrite((dossier / contrat::imageParDefaut).string(), cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(255)));
        const ResultatProcessus r = runZeridori(dossier.path(), c.arguments);
        EXPECT_EQ(r.exitCode, c.statut & 0xff) << c.nom;
        const auto lignes = r.lignes();
        // Guards `back()`, which is undefined on an empty vector; a failure here also ends the
        // remaining cases.
        ASSERT_FALSE(lignes.empty()) << c.nom;
        EXPECT_EQ(lignes.back(), c.derniere) << c.nom;
        EXPECT_FALSE(fs::exists(dossier / contrat::fichierResultats)) << c.nom;
    }
}
