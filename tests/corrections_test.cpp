// Corrections: a teeth file's teeth and sinuses taken back by a run. Taken to
// the margin, ordered, checked; a run given them measures exactly what the
// measuring stages give for the same lists handed in directly; a run given
// its own teeth file writes the same table and pictures; a file that cannot
// be used stops the run before anything of the teeth stage is written.

#include "corrections.h"
#include "leaf_generator.h"
#include "margins.h"
#include "run.h"
#include "scale.h"
#include "teeth_file.h"
#include "teeth_stage.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

using namespace revadivo;
using namespace testsupport;
using Json = nlohmann::json;

namespace {

// ---- parseCorrections on a hand-made margin --------------------------------

/// A straight margin along row 50, x = 10 .. 110, in a 200 x 100 picture.
ListePoints straightMargin() { return marges::walkPolyline({{10, 50}, {110, 50}}); }

Json pointXY(double x, double y) { return {{"x", x}, {"y", y}}; }

LectureCorrections parse(const Json& fichier, bool demiTour = false) {
    return parseCorrections(fichier.dump(), "f.json", straightMargin(), cv::Size(200, 100), demiTour);
}

}  // namespace

TEST(ParseCorrections, PointsTakenToTheNearestMarginPixelAndSortedAlongIt) {
    // Listed out of order, beside the margin; the ends are free (tooth
    // first, tooth last).
    const LectureCorrections l = parse({{"dents", {pointXY(70.4, 53), pointXY(20, 47.2), pointXY(95, 50)}},
                                        {"sinus", {pointXY(80.6, 50), pointXY(41, 60)}},
                                        {"commentaire", "ignored"}});
    ASSERT_TRUE(l.listes) << l.erreur;
    EXPECT_EQ(l.listes->dents, (ListeIndices{10, 60, 85}));
    EXPECT_EQ(l.listes->sinus, (ListeIndices{31, 71}));
    // Empty lists are lists: a margin without teeth.
    const LectureCorrections vide = parse({{"dents", Json::array()}, {"sinus", Json::array()}});
    ASSERT_TRUE(vide.listes);
    EXPECT_TRUE(vide.listes->dents.empty());
}

TEST(ParseCorrections, TheFileIsInThePictureAsReadFrame) {
    // The run turned the picture: (x, y) of the file is (199 - x, 99 - y)
    // in the run's frame.
    const LectureCorrections l = parse({{"dents", {pointXY(199 - 30, 49)}}, {"sinus", Json::array()}}, true);
    ASSERT_TRUE(l.listes) << l.erreur;
    EXPECT_EQ(l.listes->dents, ListeIndices{20});
}

TEST(ParseCorrections, AMarginOverOnePixelTwiceTakesTheIndexTheFileNames) {
    // Out and back along row 50: x = 20 is entries 10 and 190.
    const ListePoints allerRetour = marges::walkPolyline({{10, 50}, {110, 50}, {10, 50}});
    auto indices = [&](Json dent) {
        const LectureCorrections l = parseCorrections(Json{{"dents", {dent}}, {"sinus", Json::array()}}.dump(),
                                                      "f.json", allerRetour, cv::Size(200, 100), false);
        return l.listes ? l.listes->dents : ListeIndices{-1};
    };
    EXPECT_EQ(indices(pointXY(20, 50)), ListeIndices{10});
    EXPECT_EQ(indices({{"x", 20}, {"y", 50}, {"indice", 190}}), ListeIndices{190});
    EXPECT_EQ(indices({{"x", 20}, {"y", 51}, {"indice", 190}}), ListeIndices{190});
    // An index that is not among the nearest pixels changes nothing.
    EXPECT_EQ(indices({{"x", 20}, {"y", 50}, {"indice", 191}}), ListeIndices{10});
    EXPECT_EQ(indices({{"x", 20}, {"y", 50}, {"indice", 5000}}), ListeIndices{10});
}

TEST(ParseCorrections, RefusedFilesNameTheFileAndTheFirstOffendingPoint) {
    const std::string debut = "Corrections refusées : f.json";
    struct Cas {
        const char* nom;
        std::string texte;
        std::string ligne;
    };
    const Json sinusVide = Json::array();
    const std::vector<Cas> cas = {
        {"not JSON", "{\"dents\": [", debut + " n'est pas un fichier JSON valable (octet 12)"},
        {"not JSON either", "dents", debut + " n'est pas un fichier JSON valable (octet 1)"},
        {"not an object", "[1, 2]", debut + " n'a pas de liste \"dents\""},
        {"no sinus list", Json{{"dents", Json::array()}}.dump(), debut + " n'a pas de liste \"sinus\""},
        {"dents not a list", Json{{"dents", {{"x", 1}}}, {"sinus", sinusVide}}.dump(),
         debut + " n'a pas de liste \"dents\""},
        {"point without y", Json{{"dents", {pointXY(20, 50)}}, {"sinus", {pointXY(30, 50), {{"x", 1}}}}}.dump(),
         debut + ", sinus[1] n'est pas un point {\"x\", \"y\"}"},
        {"coordinate as text", Json{{"dents", {{{"x", "20"}, {"y", 50}}}}, {"sinus", sinusVide}}.dump(),
         debut + ", dents[0] n'est pas un point {\"x\", \"y\"}"},
        {"20.5 pixels away", Json{{"dents", {pointXY(60, 50), pointXY(60, 70.5)}}, {"sinus", sinusVide}}.dump(),
         debut + ", dents[1] (x=60, y=70.5) est à plus de 20 pixels de la marge"},
        {"two teeth in a row", Json{{"dents", {pointXY(20, 50), pointXY(40, 50), pointXY(60, 50)}},
                                    {"sinus", {pointXY(30, 50)}}}.dump(),
         debut + ", dents[2] (x=60, y=50) rompt l'alternance des dents et des sinus le long de la marge"},
        // Numbers the reader cannot hold are the file's fault, not the program's.
        {"coordinate beyond a double", "{\"dents\": [{\"x\": 1e999, \"y\": 50}], \"sinus\": []}",
         debut + " n'est pas un fichier JSON valable (nombre hors des limites)"},
        {"negative coordinate beyond a double", "{\"dents\": [], \"sinus\": [{\"x\": 20, \"y\": -1e400}]}",
         debut + " n'est pas un fichier JSON valable (nombre hors des limites)"},
        {"huge coordinate", Json{{"dents", {pointXY(1e308, 50)}}, {"sinus", sinusVide}}.dump(),
         debut + ", dents[0] (x=1e+308, y=50) est à plus de 20 pixels de la marge"},
        {"tooth and sinus on one pixel", Json{{"dents", {pointXY(20, 50)}}, {"sinus", {pointXY(20.2, 50.3)}}}.dump(),
         debut + ", sinus[0] (x=20.2, y=50.3) rompt l'alternance des dents et des sinus le long de la marge"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const LectureCorrections l =
            parseCorrections(c.texte, "f.json", straightMargin(), cv::Size(200, 100), false);
        EXPECT_FALSE(l.listes);
        EXPECT_EQ(l.erreur, c.ligne);
    }
    // 20 pixels exactly is still taken.
    EXPECT_TRUE(parse({{"dents", {pointXY(60, 70)}}, {"sinus", sinusVide}}).listes);
}

// ---- whole runs on generated leaves, in memory -----------------------------

namespace {

std::vector<leafgen::ParametresFeuille> leaves() {
    leafgen::ParametresFeuille p;
    p.largeur = 900;
    p.hauteur = 600;
    p.nombreDents = 7;
    p.hauteurDent = 60;
    std::vector<leafgen::ParametresFeuille> f{p};
    p.feuilleEnBas = true;  // turned by the run
    p.asymetrie = -0.3;
    p.graine = 4;
    f.push_back(p);
    f.push_back(doublySerrateLeaf());
    return f;
}

/// A leaf's run in memory up to the walked margin, from which each test
/// runs copies.
struct Marche : CourseEnMemoire {
    explicit Marche(const leafgen::ParametresFeuille& p) : CourseEnMemoire(leafgen::generateLeaf(p).image) {
        EXPECT_FALSE(runStages(etat, nullptr, "walk").arret);
    }
};

/// A copy of the walked state that writes into `sortie`.
EtatAnalyse copyOf(const EtatAnalyse& marche, SortieMemoire& sortie) {
    EtatAnalyse etat = marche;
    etat.sortie = &sortie;
    etat.dessin = marche.dessin.clone();
    return etat;
}

/// The teeth file of hand-given lists, as a front end writes it: points in
/// the picture as read, each with a fraction of a pixel added (a click is
/// not on the pixel), teeth listed last to first.
std::string correctionsFile(const EtatAnalyse& etat, const DentsEtSinus& listes) {
    auto points = [&](const ListeIndices& indices) {
        Json liste = Json::array();
        for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
            const cv::Point2d p = turnBack(etat.pointsMarge[*it], etat.image.size(), etat.demiTour);
            liste.push_back(pointXY(p.x + 0.4, p.y - 0.3));
        }
        return liste;
    };
    return Json{{"dents", points(listes.dents)}, {"sinus", points(listes.sinus)}}.dump(2);
}

/// The measuring stages handed `listes` directly, with drawing4's marks
/// drawn from them as the teeth stage draws its own.
void measureDirectly(EtatAnalyse& etat, const DentsEtSinus& listes) {
    drawTeethAndSinuses(etat.dessin, etat.pointsMarge, listes.dents, listes.sinus);
    etat.dents = listes.dents;
    etat.sinus = listes.sinus;
    ASSERT_FALSE(runStages(etat, "per-tooth pass", "table").arret);
}

void expectSameMeasures(const EtatAnalyse& a, const SortieMemoire& sa, const EtatAnalyse& b, const SortieMemoire& sb) {
    EXPECT_EQ(a.dents, b.dents);
    EXPECT_EQ(a.sinus, b.sinus);
    EXPECT_EQ(a.decalage, b.decalage);
    for (const auto& serie : {&EtatAnalyse::largeursDents, &EtatAnalyse::hauteursDents, &EtatAnalyse::largeursSinus,
                              &EtatAnalyse::hauteursSinus, &EtatAnalyse::rapportsHauteurLargeur, &EtatAnalyse::anglesDents,
                              &EtatAnalyse::anglesSinus, &EtatAnalyse::anglesApicaux, &EtatAnalyse::symetriesCentre,
                              &EtatAnalyse::symetriesPerpendiculaire})
        EXPECT_TRUE(sameSeries(a.*serie, b.*serie));
    EXPECT_EQ(a.profondeurMax, b.profondeurMax);
    EXPECT_EQ(sa.textes.at("results.csv"), sb.textes.at("results.csv"));
    for (const char* image : {"drawing4.jpg", "drawing77.jpg", "gauche.jpg", "droite.jpg"}) {
        ASSERT_EQ(sa.images.count(image), sb.images.count(image)) << image;
        if (sa.images.count(image)) {
            EXPECT_TRUE(samePixels(sa.images.at(image), sb.images.at(image))) << image;
        }
    }
}

/// The index halfway between two along the margin.
int between(int a, int b, int parts, int part) { return a + (b - a) * part / parts; }

}  // namespace

TEST(Corrections, ARunMeasuresTheCorrectedListsAsTheStagesMeasureThemDirectly) {
    struct Cas {
        const char* nom;
        std::function<DentsEtSinus(DentsEtSinus)> corriger;
        int lignesEnPlus;
    };
    const std::vector<Cas> cas = {
        {"removed tooth with its next sinus",
         [](DentsEtSinus l) {
             l.dents.erase(l.dents.begin() + 2);
             l.sinus.erase(l.sinus.begin() + 2);
             return l;
         },
         -1},
        {"added tooth with a new sinus",
         [](DentsEtSinus l) {
             // Between tooth 1 and the sinus after it: tooth, sinus', tooth', sinus.
             const int a = l.dents[1];
             const int b = *std::upper_bound(l.sinus.begin(), l.sinus.end(), a);
             l.sinus.insert(std::upper_bound(l.sinus.begin(), l.sinus.end(), a), between(a, b, 3, 1));
             l.dents.insert(l.dents.begin() + 2, between(a, b, 3, 2));
             return l;
         },
         1},
        {"moved sinus",
         [](DentsEtSinus l) {
             l.sinus[2] += 5;
             return l;
         },
         0},
    };
    for (const leafgen::ParametresFeuille& feuille : leaves()) {
        Marche marche(feuille);
        SortieMemoire sortieDetection;
        EtatAnalyse detection = copyOf(marche.etat, sortieDetection);
        ASSERT_FALSE(runStages(detection, "corrections").arret);
        ASSERT_GE(detection.dents.size(), 4u);
        const DentsEtSinus trouvees{detection.dents, detection.sinus};
        for (const Cas& c : cas) {
            SCOPED_TRACE(std::string(c.nom) + (feuille.feuilleEnBas ? ", turned leaf" : ""));
            const DentsEtSinus listes = c.corriger(trouvees);
            DossierTemporaire dossier;
            writeFile(dossier / "dents corrigées.json", correctionsFile(marche.etat, listes));

            SortieMemoire sortieCorrigee;
            EtatAnalyse corrigee = copyOf(marche.etat, sortieCorrigee);
            corrigee.fichierCorrections = (dossier / "dents corrigées.json").string();
            ASSERT_FALSE(runStages(corrigee, "corrections").arret) << sortieCorrigee.console();

            SortieMemoire sortieDirecte;
            EtatAnalyse directe = copyOf(marche.etat, sortieDirecte);
            measureDirectly(directe, listes);

            expectSameMeasures(corrigee, sortieCorrigee, directe, sortieDirecte);
            EXPECT_EQ(static_cast<int>(corrigee.largeursDents.size()),
                      static_cast<int>(detection.largeursDents.size()) + c.lignesEnPlus);

            // The console: the detector's markers, then the corrections'
            // line and the corrected lists' counts.
            const auto& lignes = sortieCorrigee.lignes;
            const auto ligne = std::find(lignes.begin(), lignes.end(),
                                         correctionsLine(corrigee.fichierCorrections, listes));
            ASSERT_NE(ligne, lignes.end());
            EXPECT_EQ(ligne[-1], "rr");
            EXPECT_EQ(ligne[2], "sinuses found : " + std::to_string(listes.sinus.size()));
            EXPECT_EQ(ligne[3], "teeth found : " + std::to_string(listes.dents.size()));
            const Json fichier = Json::parse(sortieCorrigee.textes.at("dents.json"));
            EXPECT_EQ(fichier.at("source"), "corrections");
            EXPECT_EQ(fichier.at("fichier_corrections"), corrigee.fichierCorrections);
            EXPECT_EQ(fichier.at("dents").size(), listes.dents.size());
        }
    }
}

TEST(Corrections, ARunGivenItsOwnTeethFileWritesTheSameTableAndPictures) {
    for (const leafgen::ParametresFeuille& feuille : leaves()) {
        SCOPED_TRACE(feuille.feuilleEnBas ? "turned leaf" : "leaf");
        Marche marche(feuille);
        SortieMemoire sortieDetection;
        EtatAnalyse detection = copyOf(marche.etat, sortieDetection);
        ASSERT_FALSE(runStages(detection, "corrections").arret);
        DossierTemporaire dossier;
        writeFile(dossier / "dents.json", sortieDetection.textes.at("dents.json"));

        SortieMemoire sortieRetour;
        EtatAnalyse retour = copyOf(marche.etat, sortieRetour);
        retour.fichierCorrections = (dossier / "dents.json").string();
        ASSERT_FALSE(runStages(retour, "corrections").arret) << sortieRetour.console();
        expectSameMeasures(retour, sortieRetour, detection, sortieDetection);

        // The teeth file too, but for where its lists came from.
        Json a = Json::parse(sortieRetour.textes.at("dents.json"));
        Json b = Json::parse(sortieDetection.textes.at("dents.json"));
        EXPECT_EQ(a.at("source"), "corrections");
        a.erase("source");
        a.erase("fichier_corrections");
        b.erase("source");
        EXPECT_EQ(a, b);
    }
}

TEST(Corrections, AFileThatCannotBeUsedStopsTheRunBeforeTheTeethStageWrites) {
    Marche marche(leaves()[1]);
    DossierTemporaire dossier;
    const std::string nom = (dossier / "d.json").string();
    const std::string debut = "Corrections refusées : " + nom;
    // A point of the picture farther than 20 pixels from every margin pixel.
    const cv::Point2d loin(450, 5);
    for (const cv::Point& p : marche.etat.pointsMarge)
        ASSERT_GT(cv::norm(turnBack(p, marche.etat.image.size(), marche.etat.demiTour) - loin), 20.0);
    struct Cas {
        const char* nom;
        std::optional<std::string> texte;  ///< none: no file at all
        std::string ligne;
    };
    const std::vector<Cas> cas = {
        {"unreadable", std::nullopt, "Corrections refusées : impossible de lire " + nom},
        {"not JSON", "x=1", debut + " n'est pas un fichier JSON valable (octet 1)"},
        {"lists missing", "{\"dent\": [], \"sinus\": []}", debut + " n'a pas de liste \"dents\""},
        {"point far from the margin", Json{{"dents", {pointXY(loin.x, loin.y)}}, {"sinus", Json::array()}}.dump(),
         debut + ", dents[0] (x=450, y=5) est à plus de 20 pixels de la marge"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        std::filesystem::remove(nom);
        if (c.texte) writeFile(nom, *c.texte);
        SortieMemoire sortie;
        EtatAnalyse etat = copyOf(marche.etat, sortie);
        etat.fichierCorrections = nom;
        const BilanEtape s = runStages(etat, "corrections");
        EXPECT_TRUE(s.arret);
        EXPECT_EQ(s.statut, 1);
        EXPECT_EQ(sortie.lignes, std::vector<std::string>{c.ligne});
        EXPECT_TRUE(sortie.ecritures.empty());
    }
    // Only a regular file is read, and only up to its bound: a FIFO would
    // block the run for ever, /dev/zero would fill the memory.
    const fs::path fifo = dossier / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path gros = dossier / "gros.json";
    {
        std::ofstream f(gros, std::ios::binary);
        f.seekp(static_cast<std::streamoff>(tailleMaxCorrections));  // one byte past the bound, sparse
        f.put(' ');
    }
    const fs::path lien = dossier / "lien.json";
    fs::create_symlink("/dev/zero", lien);
    const std::pair<std::string, std::string> pasDesFichiers[] = {
        {dossier.path().string(), " n'est pas un fichier ordinaire"},
        {fifo.string(), " n'est pas un fichier ordinaire"},
        {"/dev/zero", " n'est pas un fichier ordinaire"},
        {lien.string(), " n'est pas un fichier ordinaire"},
        {gros.string(), " dépasse 64 Mo"},
    };
    for (const auto& [fichier, raison] : pasDesFichiers) {
        SCOPED_TRACE(fichier);
        SortieMemoire sortie;
        EtatAnalyse etat = copyOf(marche.etat, sortie);
        etat.fichierCorrections = fichier;
        const BilanEtape s = runStages(etat, "corrections");
        EXPECT_TRUE(s.arret);
        EXPECT_EQ(s.statut, 1);
        EXPECT_EQ(sortie.lignes, std::vector<std::string>{"Corrections refusées : " + fichier + raison});
        EXPECT_TRUE(sortie.ecritures.empty());
    }
}

// ---- Zeridori as a process, on the sample ----------------------------------

TEST(Corrections, ZeridoriTakesBackItsOwnTeethFileAndRefusesABadOneWithoutTouchingItsResults) {
    DossierTemporaire premier, second;
    fs::copy_file(sampleLeaf(), premier / "leaflet.jpg");
    ASSERT_EQ(runZeridori(premier.path()).exitCode, 0);

    fs::copy_file(sampleLeaf(), second / "feuille.jpg");
    fs::copy_file(premier / "dents.json", second / "mes dents.json");
    const ResultatProcessus r = runZeridori(second.path(), {"--dents", "mes dents.json", "feuille.jpg"});
    ASSERT_EQ(r.exitCode, 0) << r.sortie;
    const std::vector<std::string> lignes = r.lignes();
    EXPECT_NE(std::find(lignes.begin(), lignes.end(), "Corrections appliquées depuis mes dents.json : 8 dents, 7 sinus"),
              lignes.end());
    const std::vector<std::string> fichiers = {"results.csv", "drawing4.jpg", "drawing77.jpg", "gauche.jpg",
                                               "droite.jpg"};
    for (const std::string& f : fichiers) EXPECT_EQ(readFile(premier / f), readFile(second / f)) << f;
    EXPECT_EQ(Json::parse(readFile(second / "dents.json")).at("image"), "feuille.jpg");

    // A bad file after a complete run: status 1, and the measuring files of
    // that run stay as they were.
    std::map<std::string, std::string> avant;
    for (const std::string& f : fichiers) avant[f] = readFile(second / f);
    avant["dents.json"] = readFile(second / "dents.json");
    writeFile(second / "mauvais.json", "{\"dents\": [], \"sinus\": [{\"x\": 1}]}");
    const ResultatProcessus mauvais = runZeridori(second.path(), {"feuille.jpg", "--dents", "mauvais.json"});
    EXPECT_EQ(mauvais.exitCode, 1);
    EXPECT_EQ(mauvais.lignes().back(), "Corrections refusées : mauvais.json, sinus[0] n'est pas un point {\"x\", \"y\"}");
    for (const auto& [f, octets] : avant) EXPECT_EQ(readFile(second / f), octets) << f;
}
