// Zeridori SCAN --feuilles as a process, on generated whole-leaf scans and on
// a real scan where the real scans are.

#include "test_support.h"
#include "whole_leaf_outlines.h"

#include "contract.h"
#include "outline_detector.h"
#include "whole_leaf_generator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>

using namespace testsupport;
namespace contrat = revadivo::contrat;
using Json = nlohmann::json;

namespace {

/// A leaf drawn on a scan, in the scan's pixels.
struct FeuilleDuCas {
    // In scan pixels, like both lengths below, so halving the resolution halves them all: the
    // 2835-pixel blade of the 1200 dpi cases becomes 1417 in the 600 dpi one.
    cv::Point2d centre;
    double longueur, largeur, angleDeg;
    // Zero, with a tooth height of zero, is used for the leaf with an entire margin; the test then
    // takes its branch for a drawing without tips.
    int dentsParCote;
    double hauteurDent;
};

// One generated scan of the parameterised test. The name serves both as the picture's file stem
// and as the suffix of the gtest name, so it must be unique and made of letters, digits or
// underscores only.
struct CasScan {
    const char* nom;
    // Written into the JPEG as its density, and used by the test to scale its pixel tolerance.
    int dpi;
    cv::Size taille;
    std::vector<FeuilleDuCas> feuilles;
    bool etiquette;
    bool coupee;  ///< the first leaf runs off the scan's edge
};

// Sizes at 1200 dpi: a 6 cm blade is 2835 pixels long.
const CasScan casScans[] = {
    {"plusieurs", 1200, {6000, 4000}, {{{1700, 1500}, 2835, 1300, 20, 20, 70}, {{4300, 1800}, 2400, 1100, -70, 20, 70}}, true, false},
    {"coupee", 1200, {5000, 3600}, {{{300, 1800}, 2835, 1300, 0, 20, 70}, {{3300, 1700}, 2600, 1200, 90, 18, 70}}, false, true},
    {"entiere", 1200, {4000, 3000}, {{{2000, 1500}, 2835, 1300, 30, 0, 0}}, true, false},
    {"tournee", 1200, {4200, 4200}, {{{2100, 2100}, 2835, 1300, 123, 20, 70}}, false, false},
    {"600dpi", 600, {3000, 2000}, {{{850, 750}, 1417, 650, 20, 20, 35}, {{2150, 900}, 1200, 550, -70, 20, 35}}, true, false},
};

// gtest finds this by argument-dependent lookup, so it must stay in the same namespace as CasScan.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const CasScan& c, std::ostream* os) { *os << c.nom; }

// Draws the leaves, paints them on one picture and writes it as a JPEG named after the case. One
// drawing per leaf is appended to dessins in the order of c.feuilles; drawnLeafOf uses the same
// index for both lists, so callers pass an empty vector.
fs::path writeScan(const CasScan& c, const fs::path& dossier, std::vector<FeuilleDessinee>& dessins) {
    std::vector<feuilles::ContourFerme> contours;
    for (const FeuilleDuCas& f : c.feuilles) {
        dessins.push_back(drawToothedLeaf(f.centre, f.longueur, f.largeur, f.angleDeg, f.dentsParCote, f.hauteurDent));
        contours.push_back(dessins.back().contour);
    }
    const fs::path scan = dossier / (std::string(c.nom) + ".jpg");
    // The density goes into the file itself, so that the runs without --resolution have one to
    // read and can report the file as its source.
    writeFile(scan, jpegAtDensity(paintScan(c.taille, contours, c.etiquette), c.dpi));
    return scan;
}

// Malformed text makes parse throw, which gtest reports as a failure of the running test.
Json readJson(const fs::path& f) { return Json::parse(readFile(f)); }

// Distance from p to the closest of the points. An empty list gives 1e300, so an upper bound
// checked on the result fails: a tooth reported on a leaf drawn without tips is caught that way.
double nearest(const cv::Point2d& p, const std::vector<cv::Point2d>& points) {
    double d = 1e300;
    for (const cv::Point2d& q : points) d = std::min(d, std::hypot(p.x - q.x, p.y - q.y));
    return d;
}

/// The drawn leaf whose centre the found leaf's inside point is nearest to.
const FeuilleDessinee* drawnLeafOf(const Json& dents, const CasScan& c, const std::vector<FeuilleDessinee>& dessins) {
    // The inside point is stored as an [x, y] pair in the scan's pixels, the same frame as the
    // centres of the case.
    const cv::Point2d p(dents["point_interieur"][0].get<double>(), dents["point_interieur"][1].get<double>());
    // Starting from leaf 0 needs a case with at least one leaf; the strict comparison below keeps
    // the earlier leaf on a tie.
    size_t meilleur = 0;
    for (size_t k = 1; k < c.feuilles.size(); ++k)
        if (std::hypot(p.x - c.feuilles[k].centre.x, p.y - c.feuilles[k].centre.y) <
            std::hypot(p.x - c.feuilles[meilleur].centre.x, p.y - c.feuilles[meilleur].centre.y))
            meilleur = k;
    // Points into the caller's vector, so it holds only while dessins is neither changed nor
    // destroyed.
    return &dessins[meilleur];
}

// Splits at CRLF and returns only the rows that one closes: "a\r\nb\r\n" gives two rows, "a\r\nb"
// just one. A row count checked on the result therefore also checks that the last row is
// terminated.
std::vector<std::string> csvRows(const std::string& texte) {
    std::vector<std::string> lignes;
    size_t debut = 0;
    // fin is set by the condition before anything reads it; the step of 2 jumps over both
    // characters of the line end.
    for (size_t fin; (fin = texte.find("\r\n", debut)) != std::string::npos; debut = fin + 2)
        lignes.push_back(texte.substr(debut, fin - debut));
    return lignes;
}

// Returns the cells closed by a semicolon, so the count equals the number of semicolons in the
// row. Empty cells are kept, and text after the last semicolon is not returned.
std::vector<std::string> cells(const std::string& ligne) {
    std::vector<std::string> c;
    size_t debut = 0;
    for (size_t fin; (fin = ligne.find(';', debut)) != std::string::npos; debut = fin + 1) c.push_back(ligne.substr(debut, fin - debut));
    return c;
}

// Holds no state of its own: each case makes its own temporary folder in the test body.
class WholeScan : public ::testing::TestWithParam<CasScan> {};

// Runs the program once on the drawn scan, then checks the console, the summary table and each
// leaf's folder against the drawing. Leaves are matched to drawings by position, so the test does
// not depend on the order in which the program numbers them.
TEST_P(WholeScan, everyLeafFoundMeasuredAndItsTeethOnTrueTips) {
    const CasScan& c = GetParam();
    DossierTemporaire dossier;
    std::vector<FeuilleDessinee> dessins;
    const fs::path scan = writeScan(c, dossier.path(), dessins);
    const ResultatProcessus r = runZeridori(dossier.path(), {scan.string(), "--feuilles"}, 600);
    // Fatal, because the rest reads files that only a successful run is expected to leave.
    ASSERT_EQ(r.exitCode, 0) << r.sortie << r.erreurs;
    const std::vector<std::string> lignes = r.lignes();
    const size_t n = c.feuilles.size();

    // The console: the version, one line per leaf, the closing line.
    ASSERT_GE(lignes.size(), n + 2);
    // Both counts must be n: each leaf drawn is found, and each one found is measured, the cut one
    // included.
    EXPECT_EQ(lignes.back(), contrat::bilanFeuilles + std::to_string(n) + " ; mesurées : " + std::to_string(n) + ".");
    // The leaf lines are counted back from the closing line, which lets other lines precede them.
    // With n = 2 and five lines, the indices are 2 and 3, and 4 is the closing line. The size
    // check above keeps this unsigned subtraction from wrapping. rfind from position 0 that
    // returns 0 is a "starts with" test.
    for (size_t k = 0; k < n; ++k)
        EXPECT_EQ(lignes[lignes.size() - 1 - n + k].rfind(contrat::prefixeFeuille + std::to_string(k + 1) + "/" +
                                                               std::to_string(n) + " : ",
                                                           0),
                  0u)
            << lignes[lignes.size() - 1 - n + k];
    EXPECT_EQ(r.sortie.find("teeth found"), std::string::npos) << "a stretch's lines were printed";

    // The table: one row per leaf, French conventions.
    const std::string table = readFile(dossier / contrat::fichierFeuilles);
    const std::vector<std::string> rangees = csvRows(table);
    // The header comes on top of the n leaves; being fatal, this also protects the indexing of
    // rangees in the loop.
    ASSERT_EQ(rangees.size(), n + 1);
    EXPECT_EQ(rangees[0], contrat::enteteFeuilles);
    EXPECT_TRUE(fs::exists(dossier / contrat::dessinFeuilles));

    // Gathered over all leaves and compared after the loop, since the case only says that some
    // leaf is cut, not which number the program gives it.
    bool uneCoupee = false;
    // k counts from 1 because it is at once the folder's suffix, the "feuille" value and the row
    // in the table, where row 0 is the header.
    for (size_t k = 1; k <= n; ++k) {
        const fs::path d = dossier / (contrat::dossierFeuille + std::to_string(k));
        const Json dents = readJson(d / contrat::fichierListeDents);
        EXPECT_EQ(dents["feuille"], k);
        EXPECT_EQ(dents["detecteur"], contrat::detecteurContour);
        // What the detector set aside is shown with its reason, on the outline.
        ASSERT_TRUE(dents["projections_ecartees"].is_array());
        // Each entry must give one of the five known reasons, and its "indice" must point into
        // "marge": the x stored there has to equal the entry's own x exactly, with no tolerance.
        for (const Json& e : dents["projections_ecartees"]) {
            const std::string raison = e["raison"].get<std::string>();
            EXPECT_TRUE(raison == feuilles::kRaisonLobe || raison == feuilles::kRaisonSousResolution ||
                        raison == feuilles::kRaisonApex || raison == feuilles::kRaisonFormeLimbe ||
                        raison == feuilles::kRaisonOndulation)
                << raison;
            EXPECT_EQ(e["x"], dents["marge"][e["indice"].get<size_t>()][0]);
        }
        EXPECT_EQ(dents["resolution_dpi"], c.dpi);
        EXPECT_EQ(dents["resolution_source"], contrat::sourceFichier);
        EXPECT_FALSE(dents["resolution_douteuse"].get<bool>());
        EXPECT_FALSE(dents["touchante"].get<bool>());
        EXPECT_FALSE(dents["dents_incompletes"].get<bool>());
        ASSERT_TRUE(dents["limbe"].is_object());
        // A low floor that mainly catches a wrong scale: the smallest blade drawn, 2400 by 1100
        // pixels at 1200 dpi, is about 5.1 by 2.3 cm.
        EXPECT_GT(dents["limbe"]["aire_cm2"].get<double>(), 1.0);
        uneCoupee = uneCoupee || dents["limbe"]["coupee_par_le_bord"].get<bool>();
        const std::vector<std::string> cellules = cells(rangees[k]);
        // Compares the number of semicolons with the header's; being fatal, it also comes before
        // the first cell is read.
        ASSERT_EQ(cellules.size(), cells(rangees[0]).size());
        EXPECT_EQ(cellules[0], std::to_string(k));

        const FeuilleDessinee* dessin = drawnLeafOf(dents, c, dessins);
        // 1 at 1200 dpi and 0.5 at 600, so the tolerance of 10 * echelle + 2 is 12 pixels in the
        // first case and 7 in the second, between 0.25 and 0.3 mm in both. The fixed 2 pixels do
        // not shrink with the resolution.
        const double echelle = c.dpi / 1200.0;
        int justes = 0, subsidiaires = 0;
        for (const Json& t : dents["dents"]) {
            const cv::Point2d p(t["x"].get<double>(), t["y"].get<double>());
            // The comparison yields a bool, which adds 0 or 1.
            subsidiaires += t["genre"] == "subsidiaire";
            // On a true tip: never the apex, the base or the scan's edge.
            EXPECT_LT(nearest(p, dessin->pointes), 10 * echelle + 2) << "leaf " << k << " tooth at " << p;
            // Counted apart from the expectation above, which reports a bad tooth but lets the
            // loop go on; the total is needed for the minimum below.
            if (nearest(p, dessin->pointes) < 10 * echelle + 2) ++justes;
        }
        if (dessin->pointes.empty()) {
            // The entire leaf must give no tooth at all and also be declared entire, so an empty
            // list alone is not enough.
            EXPECT_TRUE(dents["dents"].empty());
            EXPECT_TRUE(dents["limbe"]["marge_entiere"].get<bool>());
        } else {
            // Only a minimum share is asked for, while precision is checked tooth by tooth above.
            // The division is an integer one: 40 drawn tips would ask for 13.
            EXPECT_GE(justes, static_cast<int>(dessin->pointes.size()) / 3) << "leaf " << k;
            // The drawn teeth are all primary: the detector may take one in
            // ten for a subsidiary, no more; the counts add up.
            EXPECT_LE(10 * subsidiaires, static_cast<int>(dents["dents"].size())) << "leaf " << k;
            // Recounted here from each tooth's "genre", so the totals written in the file are
            // checked against the list itself.
            EXPECT_EQ(dents["dents_subsidiaires"].get<int>(), subsidiaires);
            EXPECT_EQ(dents["dents_primaires"].get<size_t>() + dents["dents_subsidiaires"].get<size_t>(),
                      dents["dents"].size());
        }
        // Its table: a row per measured tooth, as numbered in the drawing.
        const std::vector<std::string> resultats = csvRows(readFile(d / contrat::fichierResultats));
        // Fatal, so that the header can be read below even when the table is shorter than
        // expected.
        ASSERT_GE(resultats.size(), 7u);
        EXPECT_EQ(resultats[0], contrat::enteteTableau);
        // Eight rows come on top of the measured teeth, the header among them: 12 measures make 20
        // rows.
        EXPECT_EQ(resultats.size(), dents["mesures"].size() + 8);
    }
    // An equality, so it works both ways: the cut case must report a cut leaf, and the other cases
    // must report none.
    EXPECT_EQ(uneCoupee, c.coupee);
}

INSTANTIATE_TEST_SUITE_P(Leaves, WholeScan, ::testing::ValuesIn(casScans),
                         [](const ::testing::TestParamInfo<CasScan>& i) { return std::string(i.param.nom); });

TEST(WholeScanErrors, blankPictureHasNoLeaf) {
    DossierTemporaire dossier;
    // An even, nearly white picture with a valid density, so that the missing leaf is the one
    // thing wrong with it. cv::Mat takes rows first: it is 1200 wide and 800 high.
    writeFile(dossier / "vide.jpg", jpegAtDensity(cv::Mat(800, 1200, CV_8UC3, cv::Scalar(235, 238, 240)), 600));
    const ResultatProcessus r = runZeridori(dossier.path(), {"vide.jpg", "--feuilles"}, 120);
    EXPECT_EQ(r.exitCode, 1);
    // back() on an empty list would be undefined behaviour, hence the fatal check first.
    ASSERT_FALSE(r.lignes().empty());
    EXPECT_EQ(r.lignes().back(), contrat::aucuneFeuille.texte);
    // A run that finds no leaf must not leave a summary table, not even one with just its header.
    EXPECT_FALSE(fs::exists(dossier / contrat::fichierFeuilles));
}

// The option comes before the file name here, unlike in the other runs, so both orders are
// exercised. An undecodable picture has its own exit code, distinct from the 1 of a scan without
// leaves.
TEST(WholeScanErrors, unreadablePictureEndsWith255) {
    DossierTemporaire dossier;
    writeFile(dossier / "pas-une-image.jpg", "pas une image");
    const ResultatProcessus r = runZeridori(dossier.path(), {"--feuilles", "pas-une-image.jpg"}, 120);
    EXPECT_EQ(r.exitCode, 255);
    ASSERT_FALSE(r.lignes().empty());
    EXPECT_TRUE(contrat::matches(contrat::imageIllisible, r.lignes().back())) << r.sortie;
}

TEST(WholeScanErrors, densityAbsentIsAssumedAndDoubtful) {
    DossierTemporaire dossier;
    std::vector<FeuilleDessinee> dessins;
    // Must stay the case named "entiere": its file name is written out below, and its single leaf
    // is what the folder feuille-1 stands for.
    const CasScan& c = casScans[2];
    writeScan(c, dossier.path(), dessins);
    std::vector<uchar> octets;
    // The same scan without a density.
    const cv::Mat image = cv::imread((dossier / "entiere.jpg").string());
    // Encoding from the decoded pixels alone leaves the dpi behind, since a cv::Mat has no place
    // for it.
    cv::imencode(".jpg", image, octets);
    writeFile(dossier / "sans-densite.jpg", std::string(octets.begin(), octets.end()));
    const ResultatProcessus r = runZeridori(dossier.path(), {"sans-densite.jpg", "--feuilles"}, 600);
    ASSERT_EQ(r.exitCode, 0) << r.sortie;
    // The warning about the resolution is expected as the second console line, straight after the
    // version.
    EXPECT_EQ(r.lignes()[1], contrat::resolutionAbsente);
    const Json dents = readJson(dossier / "feuille-1" / contrat::fichierListeDents);
    EXPECT_EQ(dents["resolution_source"], contrat::sourceAbsente);
    EXPECT_TRUE(dents["resolution_douteuse"].get<bool>());
    // A resolution that makes the leaf 48 cm long is doubtful too.
    DossierTemporaire autre;
    // The outputs go to a second folder while the picture is read from the first. At 150 dpi the
    // 2835-pixel blade comes out at 48 cm (2835 / 150 * 2.54), and the run is expected not to call
    // that doubtful.
    const ResultatProcessus r2 =
        runZeridori(autre.path(), {(dossier / "entiere.jpg").string(), "--feuilles", "--resolution", "150"}, 600);
    ASSERT_EQ(r2.exitCode, 0) << r2.sortie;
    EXPECT_FALSE(readJson(autre / "feuille-1" / contrat::fichierListeDents)["resolution_douteuse"].get<bool>());
    // At 12 dpi the same blade would be 6 m long, and this must be flagged even though the
    // resolution was given by hand. The run writes to the same folder as the one before, so the
    // earlier result has to be read before this line.
    const ResultatProcessus r3 =
        runZeridori(autre.path(), {(dossier / "entiere.jpg").string(), "--feuilles", "--resolution", "12"}, 600);
    ASSERT_EQ(r3.exitCode, 0) << r3.sortie;
    EXPECT_TRUE(readJson(autre / "feuille-1" / contrat::fichierListeDents)["resolution_douteuse"].get<bool>());
}

TEST(DetectorOption, unknownDetectorIsRefused) {
    DossierTemporaire dossier;
    // No x.jpg is ever written: the refusal expected is the one about the detector's name, so the
    // option has to be judged before the picture is missed.
    const ResultatProcessus r = runZeridori(dossier.path(), {"x.jpg", "--detecteur", "autre"}, 60);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contrat::matches(contrat::detecteurRefuse, r.sortie)) << r.sortie;
}

// The outline detector on a prepared stretch: its teeth, on the true tips,
// are measured by the stages as a teeth file's would be, the leaf at the top
// of the picture and at the bottom (turned half a turn); a teeth file given
// as well wins.
TEST(DetectorOption, contourDetectorOnAStretchFindsTheTrueTeeth) {
    // Both orientations go through the same checks; the trace tells which one failed.
    for (bool enBas : {false, true}) {
        SCOPED_TRACE(enBas ? "bottom" : "top");
        const leafgen::FeuilleGeneree g = leafgen::generateLeaf(toothedLeaf(enBas));
        // a gets the detector's run, b a run with a teeth file only, c a run with the teeth file
        // and the detector together.
        DossierTemporaire a, b, c;
        std::vector<uchar> octets;
        // PNG is lossless, so the program sees exactly the pixels the true tips belong to.
        cv::imencode(".png", g.image, octets);
        for (const DossierTemporaire* d : {&a, &b, &c})
            writeFile(d->path() / "f.png", std::string(octets.begin(), octets.end()));
        const ResultatProcessus r = runZeridori(a.path(), {"f.png", "--detecteur", "contour"}, 300);
        ASSERT_EQ(r.exitCode, 0) << r.sortie;
        const Json dents = readJson(a / contrat::fichierListeDents);
        EXPECT_EQ(dents["source"], "contour");
        // A simple serrate leaf: every tooth primary.
        EXPECT_EQ(dents["dents_primaires"], dents["dents"].size());
        EXPECT_EQ(dents["dents_subsidiaires"], 0);
        for (const Json& d : dents["dents"]) EXPECT_EQ(d["genre"], "primaire");
        // The whole line is rebuilt from the counts in the JSON, so console and file must agree.
        // Since each tooth is primary here, the total is used again as the primary count.
        const std::string ligne = "Dents du détecteur « contour » : " + std::to_string(dents["dents"].size()) +
                                  " dents, " + std::to_string(dents["sinus"].size()) + " sinus (primaires : " +
                                  std::to_string(dents["dents"].size()) + ", subsidiaires : 0)\n";
        EXPECT_NE(r.sortie.find(ligne), std::string::npos) << r.sortie;
        // Every tip found is a true tip; every true tip clear of the
        // picture's sides is found.
        int vraies = 0, trouvees = 0;
        // First direction, nothing missed: a true tip counts as found when a detected tooth lies
        // within 15 pixels of it. Tips within 60 pixels of the left or right side are not
        // required.
        for (const cv::Point& t : g.verite.pointes) {
            bool trouvee = false;
            for (const Json& d : dents["dents"])
                trouvee = trouvee || std::hypot(d["x"].get<double>() - t.x, d["y"].get<double>() - t.y) < 15;
            if (t.x > 60 && t.x < g.image.cols - 60) vraies += 1, trouvees += trouvee;
        }
        // Keeps the equality below from passing on zero tips.
        EXPECT_GE(vraies, 6);
        EXPECT_EQ(trouvees, vraies);
        // Second direction, nothing invented. All true tips are allowed here, those near the sides
        // too, so a tooth found there is accepted although it was not required.
        for (const Json& d : dents["dents"]) {
            double plusProche = 1e9;
            for (const cv::Point& t : g.verite.pointes)
                plusProche = std::min(plusProche, std::hypot(d["x"].get<double>() - t.x, d["y"].get<double>() - t.y));
            EXPECT_LT(plusProche, 15) << d.dump();
        }
        EXPECT_FALSE(readFile(a / contrat::fichierResultats).empty());

        // A teeth file wins over the detector, byte for byte.
        writeFile(b / "mes-dents.json", readFile(a / contrat::fichierListeDents));
        // The list written by the first run is handed back unchanged as a teeth file, which also
        // checks that the program accepts its own output. Both copies have the same name, so that
        // the name cannot make the two runs differ.
        writeFile(c / "mes-dents.json", readFile(a / contrat::fichierListeDents));
        const ResultatProcessus rb = runZeridori(b.path(), {"f.png", "--dents", "mes-dents.json"}, 300);
        const ResultatProcessus rc =
            runZeridori(c.path(), {"f.png", "--dents", "mes-dents.json", "--detecteur", "contour"}, 300);
        ASSERT_EQ(rb.exitCode, 0) << rb.sortie;
        EXPECT_EQ(rb.sortie, rc.sortie);
        // The names must match before the contents are compared: the loop walks b's files only,
        // and a file present in c alone would otherwise go unseen.
        ASSERT_EQ(listFiles(b.path()), listFiles(c.path()));
        for (const std::string& f : listFiles(b.path())) EXPECT_EQ(readFile(b / f), readFile(c / f)) << f;
    }
}

// The stages' detector named is the run without the option, byte for byte.
TEST(DetectorOption, stagesDetectorNamedChangesNothing) {
    DossierTemporaire a, b;
    const cv::Mat image = leafgen::generateLeaf(toothedLeaf()).image;
    std::vector<uchar> octets;
    cv::imencode(".jpg", image, octets);
    // The picture is encoded once and the same bytes go to both folders, so a difference in the
    // results can only come from the option.
    for (const DossierTemporaire* d : {&a, &b}) writeFile(d->path() / "f.jpg", std::string(octets.begin(), octets.end()));
    const ResultatProcessus ra = runZeridori(a.path(), {"f.jpg"}, 300);
    const ResultatProcessus rb = runZeridori(b.path(), {"f.jpg", "--detecteur", "etapes"}, 300);
    // The two exit codes are compared with each other, not with 0: what is tested is that the runs
    // are the same.
    EXPECT_EQ(ra.exitCode, rb.exitCode);
    EXPECT_EQ(ra.sortie, rb.sortie);
    ASSERT_EQ(listFiles(a.path()), listFiles(b.path()));
    for (const std::string& f : listFiles(a.path())) EXPECT_EQ(readFile(a / f), readFile(b / f)) << f;
}

// A scan's corrections: each leaf takes the list whose point lies inside it,
// whatever the order of the list.
TEST(ScanCorrections, eachLeafTakesTheCorrectionWhosePointIsInsideIt) {
    // A first run produces the teeth lists, which are edited and given back as corrections to a
    // second run on the same scan. Each run has its own folder, so the results read are those of
    // the run being checked.
    DossierTemporaire dossier;
    std::vector<FeuilleDessinee> dessins;
    const fs::path scan = writeScan(casScans[0], dossier.path(), dessins);
    ASSERT_EQ(runZeridori(dossier.path(), {scan.string(), "--feuilles"}, 600).exitCode, 0);
    Json f1 = readJson(dossier / "feuille-1" / contrat::fichierListeDents);
    const Json f2 = readJson(dossier / "feuille-2" / contrat::fichierListeDents);
    const size_t avant1 = f1["dents"].size(), avant2 = f2["dents"].size();
    // Leaves at least two teeth after the one at index 1 is removed, and makes sure that index
    // exists.
    ASSERT_GE(avant1, 3u);
    f1["dents"].erase(f1["dents"].begin() + 1);
    // Leaf 2 first, and a leaf nowhere in the scan.
    Json corrections = {{"feuilles", Json::array({f2, f1, {{"point_interieur", {10, 10}}, {"dents", Json::array()}}})}};
    // The lists are put in reverse order and followed by an entry whose point, (10, 10), is in the
    // empty corner of the scan; the run must still succeed with that entry unused.
    writeFile(dossier / "scan.dents.json", corrections.dump());
    DossierTemporaire second;
    const ResultatProcessus r =
        runZeridori(second.path(), {scan.string(), "--feuilles", "--dents", (dossier / "scan.dents.json").string()}, 600);
    ASSERT_EQ(r.exitCode, 0) << r.sortie;
    const Json c1 = readJson(second / "feuille-1" / contrat::fichierListeDents);
    const Json c2 = readJson(second / "feuille-2" / contrat::fichierListeDents);
    // Just the edited leaf loses a tooth. Its list came second in the file, so lists handed out by
    // their order would not give these two counts unless the leaves happened to have matching
    // numbers.
    EXPECT_EQ(c1["dents"].size(), avant1 - 1);
    EXPECT_EQ(c2["dents"].size(), avant2);
    EXPECT_EQ(c1["source"], "corrections");
    EXPECT_EQ(c2["source"], "corrections");
    EXPECT_NE(r.sortie.find("dents corrigées"), std::string::npos);

    // A tooth far from its leaf's outline is a mistake.
    f1["dents"].push_back({{"x", f1["point_interieur"][0]}, {"y", f1["point_interieur"][1]}});
    // The tooth just added sits on leaf 1's own inside point, which still selects the right leaf
    // but lies within the blade instead of on its margin.
    writeFile(dossier / "loin.dents.json", Json{{"feuilles", Json::array({f1})}}.dump());
    DossierTemporaire troisieme;
    const ResultatProcessus r3 =
        runZeridori(troisieme.path(), {scan.string(), "--feuilles", "--dents", (dossier / "loin.dents.json").string()}, 600);
    // One misplaced tooth makes the whole run fail with the refusal as its last line, instead of
    // being dropped.
    EXPECT_EQ(r3.exitCode, 1);
    EXPECT_TRUE(contrat::matches(contrat::correctionsRefusees, r3.lignes().back())) << r3.sortie;
}

// A generated sheet (leafgen --feuilles): leaves with petioles beside a
// label, a ruler and dust, one cut by the edge, measured against the exact
// truth: every leaf found, every tooth found on a true primary tip (within
// 0.5 mm), none on an apex or a petiole, the blade's area within 1 %.
TEST(GeneratedScan, sheetWithPetiolesLabelRulerAndACutLeaf) {
    leafgen::ParametresPlanche p;
    p.dpi = 600;
    p.nombreFeuilles = 3;
    p.genres = {"plain"};
    p.longueurMinMm = 30;
    p.longueurMaxMm = 70;
    p.coupee = true;
    p.graine = 7;
    const leafgen::PlancheGeneree planche = leafgen::generateSheet(p);
    // Stops here with the generator's own message if the sheet could not be made, before any of it
    // is used.
    ASSERT_TRUE(planche.erreur.empty()) << planche.erreur;
    DossierTemporaire dossier;
    // The density is encoded with the picture, so the run needs no --resolution and its areas in
    // cm² can be compared with the truth.
    const std::vector<unsigned char> octets = leafgen::encodeWithDensity(planche.image, ".jpg", p.dpi, 95);
    writeFile(dossier / "planche.jpg", std::string(octets.begin(), octets.end()));
    const ResultatProcessus r = runZeridori(dossier.path(), {"planche.jpg", "--feuilles"}, 900);
    ASSERT_EQ(r.exitCode, 0) << r.sortie;
    ASSERT_EQ(r.lignes().back(), contrat::bilanFeuilles + std::string("3 ; mesurées : 3."));
    // About 23.6 at 600 dpi, which makes the 0.5 mm tolerance 11.8 pixels and the 1 mm distance
    // from the apex 23.6.
    const double pixelsParMm = p.dpi / 25.4;
    int trouvees = 0;
    for (int k = 1; k <= 3; ++k) {
        const Json dents = readJson(dossier / (contrat::dossierFeuille + std::to_string(k)) / contrat::fichierListeDents);
        const cv::Point2d point(dents["point_interieur"][0].get<double>(), dents["point_interieur"][1].get<double>());
        // Found leaves are paired with the true ones by the nearest centroid, as their numbering
        // need not follow the generator's. The null start takes the first leaf unconditionally, so
        // the sheet must have at least one for the uses below.
        const leafgen::VeriteFeuilleEntiere* vraie = nullptr;
        for (const leafgen::VeriteFeuilleEntiere& v : planche.feuilles)
            if (!vraie || std::hypot(v.centroide.x - point.x, v.centroide.y - point.y) <
                              std::hypot(vraie->centroide.x - point.x, vraie->centroide.y - point.y))
                vraie = &v;
        EXPECT_EQ(dents["limbe"]["coupee_par_le_bord"].get<bool>(), vraie->coupeeParLeBord) << "leaf " << k;
        EXPECT_NEAR(dents["limbe"]["aire_cm2"].get<double>(), vraie->aireCm2, 0.01 * vraie->aireCm2) << "leaf " << k;
        std::vector<cv::Point2d> pointes;
        // Subsidiary tips are left out, so a tooth reported on one fails unless a primary tip is
        // also within the tolerance.
        for (const leafgen::SaillieVraie& d : vraie->dents)
            if (!d.subsidiaire) pointes.push_back(d.sommet);
        for (const Json& t : dents["dents"]) {
            const cv::Point2d q(t["x"].get<double>(), t["y"].get<double>());
            // Summed over the three leaves: the checks in this loop would all pass on empty lists,
            // and the final expectation rules that out.
            ++trouvees;
            EXPECT_LE(nearest(q, pointes), 0.5 * pixelsParMm) << "leaf " << k << " tooth at " << q;
            EXPECT_GT(std::hypot(q.x - vraie->apex.x, q.y - vraie->apex.y), 1.0 * pixelsParMm) << "on the apex";
            // The insertion points are consulted only for a leaf that has a petiole.
            if (vraie->petiole) {
                for (const cv::Point2d& insertion : vraie->insertion)
                    EXPECT_GT(std::hypot(q.x - insertion.x, q.y - insertion.y), 0.5 * pixelsParMm) << "on the petiole";
            }
        }
    }
    EXPECT_GT(trouvees, 0);
}

// A real flatbed scan of several beech leaves beside two labels.
TEST(RealScan, beechScanGivesEveryLeafMeasured) {
    const fs::path scan = realLeavesDir() / "originals" / "demo_image.jpg";
    if (!fs::exists(scan)) GTEST_SKIP() << "no real scans beside the project";
    DossierTemporaire dossier;
    // Its file declares 2400 dpi; the page is about 230 dpi.
    const ResultatProcessus r = runZeridori(dossier.path(), {scan.string(), "--feuilles", "--resolution", "230"}, 900);
    ASSERT_EQ(r.exitCode, 0) << r.sortie;
    const std::vector<std::string> rangees = csvRows(readFile(dossier / contrat::fichierFeuilles));
    // The header and at least five leaves.
    ASSERT_GE(rangees.size(), 6u) << readFile(dossier / contrat::fichierFeuilles);
    int mesurees = 0;
    for (size_t k = 1; k < rangees.size(); ++k) {
        const fs::path d = dossier / (contrat::dossierFeuille + std::to_string(k)) / contrat::fichierListeDents;
        // A row of the table may belong to a leaf without a teeth list; it is passed over here,
        // and the minimum after the loop limits how many can be.
        if (!fs::exists(d)) continue;
        ++mesurees;
        const Json dents = readJson(d);
        // The resolution given on the command line must win for the sizes below to hold: at the
        // 2400 dpi of the file, a 10 cm leaf would measure about 1 cm.
        EXPECT_FALSE(dents["resolution_douteuse"].get<bool>());
        // A beech leaf is 4-12 cm long.
        EXPECT_GT(dents["limbe"]["feret_cm"].get<double>(), 3.0);
        EXPECT_LT(dents["limbe"]["feret_cm"].get<double>(), 14.0);
    }
    EXPECT_GE(mesurees, 5);
}

// The outline detector on the real grape stretches (a prepared stretch run):
// each apex the pictures' README lists has a found tip within 1.5 mm (the
// teeth are 5-10 mm wide), in the picture's own columns.
TEST(RealScan, contourDetectorFindsTheListedGrapeApices) {
    struct Cas {
        const char* fichier;
        std::vector<double> apices;  ///< picture columns
    };
    const Cas cas[] = {{"vitis-vinifera-1.jpg", {555, 815, 1155, 1535}},
                       {"vitis-vinifera-2.jpg", {300, 1000, 1465}},
                       {"vitis-vinifera-3.jpg", {455, 900, 1555}},
                       {"vitis-vinifera-4.jpg", {485, 1000, 1370}}};
    // The first picture stands for the set: once it is there, the other three are expected too,
    // and a missing one fails instead of skipping.
    if (!fs::exists(realLeavesDir() / cas[0].fichier)) GTEST_SKIP() << "no real scans beside the project";
    // The pictures are taken to be at 1200 dpi, about 0.021 mm per pixel, so 1.5 mm is some 71
    // pixels. The closest two listed apices are 260 pixels apart, so one found tooth cannot
    // satisfy both.
    const double mmParPixel = 25.4 / 1200;
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.fichier);
        DossierTemporaire dossier;
        const ResultatProcessus r =
            runZeridori(dossier.path(), {(realLeavesDir() / c.fichier).string(), "--detecteur", "contour"}, 300);
        ASSERT_EQ(r.exitCode, 0) << r.sortie;
        const Json dents = readJson(dossier / contrat::fichierListeDents);
        for (double x : c.apices) {
            // With no tooth found this start value remains, and the expectation fails. Only
            // columns are compared, because the list gives no heights.
            double plusProche = 1e9;
            for (const Json& d : dents["dents"]) plusProche = std::min(plusProche, std::abs(d["x"].get<double>() - x));
            EXPECT_LT(plusProche * mmParPixel, 1.5) << "apex at x=" << x;
        }
    }
}

}  // namespace
