// Zeridori at another resolution than 1200 dpi: the picture resampled to
// 1200 dpi before the stages, its resolution given or read from the file,
// the teeth file back in the picture's own pixels; without a density, or at
// 1200 dpi, the run of today.

#include "contract.h"
#include "leaf_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace testsupport;
namespace contrat = revadivo::contrat;
using Json = nlohmann::json;

namespace {

/// A generated leaf and its 600-dpi scan: reduced by area averaging,
/// written as a JPEG whose JFIF header declares 600 dpi.
struct Feuilles {
    DossierTemporaire dossier;
    leafgen::FeuilleGeneree feuille = leafgen::generateLeaf(toothedLeaf());
    fs::path png = dossier / "feuille.png", jpeg600 = dossier / "feuille600.jpg";

    Feuilles() {
        cv::imwrite(png.string(), feuille.image);
        cv::Mat reduite;
        cv::resize(feuille.image, reduite, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
        writeFile(jpeg600, jpegAtDensity(reduite, 600, 100));
    }

    /// Zeridori in a new folder `nom` with the arguments.
    ResultatProcessus run(const std::string& nom, const std::vector<std::string>& arguments) const {
        fs::create_directory(dossier / nom);
        return runZeridori(dossier / nom, arguments);
    }

    Json teethFile(const std::string& nom) const { return Json::parse(readFile(dossier / nom / "dents.json")); }
};

/// The table's cells of column `colonne` on the tooth lines.
std::vector<double> toothColumn(const std::string& tableau, int colonne) {
    std::vector<double> valeurs;
    std::istringstream flux(tableau);
    std::string ligne;
    std::getline(flux, ligne);
    while (std::getline(flux, ligne) && ligne != "\r") {
        std::istringstream cellules(ligne);
        std::string cellule;
        for (int c = 0; c <= colonne; ++c) std::getline(cellules, cellule, ';');
        std::replace(cellule.begin(), cellule.end(), ',', '.');
        valeurs.push_back(std::stod(cellule));
    }
    return valeurs;
}

}  // namespace

TEST(Scale, A600DpiScanIsMeasuredAt1200DpiAndReportedInItsOwnPixels) {
    const Feuilles f;
    const ResultatProcessus fichier = f.run("fichier", {f.jpeg600.string(), "--resolution", "fichier"});
    const ResultatProcessus option = f.run("option", {"--resolution=600", f.jpeg600.string()});
    const ResultatProcessus reference = f.run("1200", {f.png.string()});
    ASSERT_EQ(fichier.exitCode, 0) << fichier.sortie;
    ASSERT_EQ(option.exitCode, 0) << option.sortie;
    ASSERT_EQ(reference.exitCode, 0) << reference.sortie;
    EXPECT_EQ(fichier.sortie.find(contrat::resolutionAbsente), std::string::npos);

    // The density read from the file and the one typed give the same run.
    for (const char* nom : {"results.csv", "drawing4.jpg", "drawing77.jpg", "gray.bmp"})
        EXPECT_EQ(readFile(f.dossier / "fichier" / nom), readFile(f.dossier / "option" / nom)) << nom;
    Json jf = f.teethFile("fichier"), jo = f.teethFile("option");
    EXPECT_EQ(jf.at("resolution_source"), "fichier");
    EXPECT_EQ(jo.at("resolution_source"), "option");
    jf.erase("resolution_source");
    jo.erase("resolution_source");
    jf.erase("image");
    jo.erase("image");
    EXPECT_EQ(jf, jo);

    // The stages saw the picture at 1200 dpi; the file speaks of it as read.
    EXPECT_EQ(cv::imread((f.dossier / "fichier" / "gray.bmp").string()).size(), f.feuille.image.size());
    EXPECT_EQ(jf.at("resolution_dpi"), 600);
    EXPECT_EQ(jf.at("largeur"), f.feuille.image.cols / 2);
    EXPECT_EQ(jf.at("hauteur"), f.feuille.image.rows / 2);
    for (const Json& p : jf.at("marge")) {
        ASSERT_GE(p[0].get<int>(), 0);
        ASSERT_LT(p[0].get<int>(), f.feuille.image.cols / 2);
        ASSERT_GE(p[1].get<int>(), 0);
        ASSERT_LT(p[1].get<int>(), f.feuille.image.rows / 2);
    }
    // Each tooth within a few pixels of the 600-dpi place of a true tip.
    ASSERT_FALSE(jf.at("dents").empty());
    for (const Json& d : jf.at("dents")) {
        const cv::Point2d p(d.at("x").get<double>(), d.at("y").get<double>());
        double plusPres = 1e9;
        for (const cv::Point& t : f.feuille.verite.pointes) plusPres = std::min(plusPres, cv::norm(p - cv::Point2d(t) / 2));
        EXPECT_LE(plusPres, 4) << d;
    }

    // True millimetres: the same teeth as at 1200 dpi, widths within a few
    // pixels of 1200 dpi (a sinus on a flat notch may move), a few
    // hundredths of a millimetre on average (lengths left in 600-dpi pixels
    // would be half of them).
    const std::vector<double> largeurs = toothColumn(readFile(f.dossier / "fichier" / "results.csv"), 1);
    const std::vector<double> largeurs1200 = toothColumn(readFile(f.dossier / "1200" / "results.csv"), 1);
    ASSERT_EQ(largeurs.size(), largeurs1200.size());
    ASSERT_GE(largeurs.size(), 4u);
    double ecart = 0;
    for (size_t k = 0; k < largeurs.size(); ++k) {
        EXPECT_NEAR(largeurs[k], largeurs1200[k], 0.15) << k;
        ecart += std::fabs(largeurs[k] - largeurs1200[k]) / largeurs.size();
    }
    EXPECT_LT(ecart, 0.04);
    const Json v = jf.at("variables_marge"), v1200 = f.teethFile("1200").at("variables_marge");
    EXPECT_NEAR(v.at("longueur_marge_interne_mm").get<double>(), v1200.at("longueur_marge_interne_mm").get<double>(),
                0.02 * v1200.at("longueur_marge_interne_mm").get<double>());
    EXPECT_NEAR(v.at("aire_dents_mm2").get<double>(), v1200.at("aire_dents_mm2").get<double>(),
                0.05 * v1200.at("aire_dents_mm2").get<double>());

    // Its own teeth file, in the picture's pixels, is taken back onto the
    // resampled margin.
    const ResultatProcessus corrige =
        f.run("corrige", {f.jpeg600.string(), "--resolution", "600", "--dents", (f.dossier / "option" / "dents.json").string()});
    ASSERT_EQ(corrige.exitCode, 0) << corrige.sortie;
    EXPECT_NE(corrige.sortie.find("Corrections appliquées depuis " + (f.dossier / "option" / "dents.json").string() +
                                  " : " + std::to_string(jo.at("dents").size()) + " dents, " +
                                  std::to_string(jo.at("sinus").size()) + " sinus"),
              std::string::npos)
        << corrige.sortie;
}

TEST(Scale, WithoutADensityOrAt1200DpiTheRunIsTodays) {
    const Feuilles f;
    const ResultatProcessus defaut = f.run("defaut", {f.png.string()});
    const ResultatProcessus absente = f.run("absente", {f.png.string(), "--resolution", "fichier"});
    const ResultatProcessus option = f.run("option", {f.png.string(), "--resolution", "1200"});
    ASSERT_EQ(defaut.exitCode, 0);
    ASSERT_EQ(absente.exitCode, 0);
    ASSERT_EQ(option.exitCode, 0);

    // One line more, right after the version line.
    std::vector<std::string> lignes = absente.lignes(), attendues = defaut.lignes();
    ASSERT_GE(lignes.size(), 2u);
    EXPECT_EQ(lignes[1], contrat::resolutionAbsente);
    attendues.insert(attendues.begin() + 1, contrat::resolutionAbsente);
    EXPECT_EQ(lignes, attendues);
    EXPECT_EQ(option.sortie, defaut.sortie);

    const std::vector<std::string> fichiers = listFiles(f.dossier / "defaut");
    EXPECT_EQ(listFiles(f.dossier / "absente"), fichiers);
    EXPECT_EQ(listFiles(f.dossier / "option"), fichiers);
    for (const std::string& nom : fichiers) {
        if (nom == "dents.json") continue;
        EXPECT_EQ(readFile(f.dossier / "absente" / nom), readFile(f.dossier / "defaut" / nom)) << nom;
        EXPECT_EQ(readFile(f.dossier / "option" / nom), readFile(f.dossier / "defaut" / nom)) << nom;
    }
    const Json d = f.teethFile("defaut"), a = f.teethFile("absente"), o = f.teethFile("option");
    EXPECT_EQ(d.at("resolution_dpi"), 1200);
    EXPECT_EQ(d.at("resolution_source"), "défaut");
    EXPECT_EQ(a.at("resolution_dpi"), 1200);
    EXPECT_EQ(a.at("resolution_source"), "absente du fichier");
    EXPECT_EQ(o.at("resolution_source"), "option");
    for (Json j : {a, o}) {
        j["resolution_source"] = d.at("resolution_source");
        EXPECT_EQ(j, d);
    }
}

TEST(Scale, ValuesRefusedWithOneLine) {
    const Feuilles f;
    struct Cas {
        std::vector<std::string> arguments;
        std::string ligne;
        int statut;
    };
    const std::string png = f.png.string();
    const std::vector<Cas> cas = {
        {{png, "--resolution", "0"},
         "Option --resolution refusée : « 0 » ; attendu : un nombre de points par pouce supérieur à 0, ou fichier.", 1},
        {{png, "--resolution"},
         "Option --resolution refusée : valeur absente ; attendu : un nombre de points par pouce supérieur à 0, ou "
         "fichier.",
         1},
        // A picture that would be millions of pixels wide at 1200 dpi.
        {{png, "--resolution", "0.5"},
         "Image refusée : " + png + " à 0.5 dpi serait de 2160000 x 1440000 pixels à 1200 dpi, hors des tailles de la "
                                    "bibliothèque d'images.",
         255},
    };
    int n = 0;
    for (const Cas& c : cas) {
        const std::string nom = "cas" + std::to_string(n++);
        const ResultatProcessus r = f.run(nom, c.arguments);
        EXPECT_EQ(r.exitCode, c.statut) << nom;
        ASSERT_FALSE(r.lignes().empty()) << nom;
        EXPECT_EQ(r.lignes().back(), c.ligne) << nom;
        // Refused before anything is written.
        EXPECT_TRUE(listFiles(f.dossier / nom).empty()) << nom;
    }
}

// A file declaring two densities (1200 dpi across, 600 down: pixels that
// are not square) has no single scale: the run keeps 1200 dpi as for a file
// without density, and its line says why.
TEST(Scale, UnequalDensitiesKeep1200DpiAndSaySo) {
    const Feuilles f;
    std::string jpeg = jpegAtDensity(f.feuille.image, 1200, 100);
    const size_t jfif = jpeg.find(std::string("JFIF\0", 5));
    ASSERT_NE(jfif, std::string::npos);
    jpeg.replace(jfif + 10, 2, std::string("\x02\x58", 2));  // 600 down
    const fs::path inegale = f.dossier / "inegale.jpg";
    writeFile(inegale, jpeg);
    const ResultatProcessus defaut = f.run("defaut", {inegale.string()});
    const ResultatProcessus fichier = f.run("fichier", {inegale.string(), "--resolution", "fichier"});
    ASSERT_EQ(defaut.exitCode, 0);
    ASSERT_EQ(fichier.exitCode, 0);
    std::vector<std::string> attendues = defaut.lignes();
    attendues.insert(attendues.begin() + 1, std::string(contrat::resolutionInegale) + "1200 x 600 dpi ; 1200 dpi gardés.");
    EXPECT_EQ(fichier.lignes(), attendues);
    EXPECT_EQ(attendues[1],
              "Résolution inégale en largeur et en hauteur dans le fichier image : 1200 x 600 dpi ; 1200 dpi gardés.");
    const std::vector<std::string> fichiers = listFiles(f.dossier / "defaut");
    EXPECT_EQ(listFiles(f.dossier / "fichier"), fichiers);
    for (const std::string& nom : fichiers) {
        if (nom == "dents.json") continue;
        EXPECT_EQ(readFile(f.dossier / "fichier" / nom), readFile(f.dossier / "defaut" / nom)) << nom;
    }
    EXPECT_EQ(f.teethFile("fichier").at("resolution_dpi"), 1200);
    EXPECT_EQ(f.teethFile("fichier").at("resolution_source"), contrat::sourceAbsente);
}
