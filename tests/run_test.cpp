// The table of stages and the driver over it, run in memory: the order of
// the stages, a run stopped by a stage, the segmentation call through the
// run state's seam.

#include "run.h"
#include "segmentation.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace revadivo;

namespace {

// Collects the names in table order, so that a test can compare the whole table in one vector
// equality.
std::vector<std::string> stageNames() {
    std::vector<std::string> noms;
    for (const Etape& e : stages()) noms.push_back(e.nom);
    return noms;
}

/// The lines the segmentation stage emits before it stops on a picture
/// without two classes.
const std::vector<std::string> lignesSansFeuille = {"aa", "bb", "Aucune feuille ne se distingue du fond de l'image."};

}  // namespace

// Comparing whole vectors pins the order, the number and the spelling of the stages. The spelling
// matters beyond display: runStages takes these same names to delimit a range, so renaming a stage
// also breaks callers that pass the old name.
TEST(Stages, RunInTheDriversOrder) {
    EXPECT_EQ(stageNames(),
              (std::vector<std::string>{"segmentation", "outline", "walk", "corrections", "margin analysis",
                                        "teeth file", "per-tooth pass", "depth search", "symmetry", "depth drawing",
                                        "table", "measured teeth file"}));
    for (const Etape& e : stages()) EXPECT_NE(e.run, nullptr) << e.nom;
}

// Called without names, runStages starts at the first stage and hands back the result of the stage
// that stopped it, here status 1.
TEST(RunStages, StopsAtTheFirstStageThatStopsTheRun) {
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    // cv::Mat takes rows before columns, so this picture is 60 wide and 40 high. Every pixel has
    // the same value, so no threshold can split it into two groups.
    etat.image = cv::Mat(40, 60, CV_8UC3, cv::Scalar(90, 30, 200));  // one Otsu class only
    const BilanEtape s = runStages(etat);
    EXPECT_TRUE(s.arret);
    EXPECT_EQ(s.statut, 1);
    EXPECT_EQ(sortie.lignes, lignesSansFeuille);
    // Both files are written before the split is found useless, so they remain after the stop. The
    // absence of grabcut.jpg and of every later file shows that no further stage ran.
    EXPECT_EQ(sortie.ecritures, (std::vector<std::string>{"gray.bmp", "bw.jpg"}));
}

// The two names are the first and last stage of the range, both included; giving the same name
// twice runs that one stage.
TEST(RunStages, RunsTheNamedRangeOnlyAndRefusesUnknownNames) {
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    // From "depth search" to "depth drawing" on a state without teeth: no
    // line, only the annotated picture.
    etat.dessin = cv::Mat(30, 30, CV_8UC3, cv::Scalar(1, 2, 3));
    // An all-zero mask of the same size as the drawing stands for a leaf image in which nothing is
    // marked.
    etat.imageFeuille = cv::Mat::zeros(30, 30, CV_8UC1);
    EXPECT_FALSE(runStages(etat, "depth search", "depth drawing").arret);
    EXPECT_TRUE(sortie.lignes.empty());
    EXPECT_EQ(sortie.ecritures, std::vector<std::string>{"drawing4.jpg"});
    EXPECT_TRUE(etat.symetriesCentre.empty());
    // The table alone.
    EXPECT_FALSE(runStages(etat, "table", "table").arret);
    // The recorder was not cleared between the two calls, so the list holds the earlier picture
    // followed by the one file of the table stage.
    EXPECT_EQ(sortie.ecritures, (std::vector<std::string>{"drawing4.jpg", "results.csv"}));

    EXPECT_THROW(runStages(etat, "segmentatoin"), std::invalid_argument);
    // A null first name means the start of the table. The bad last name has to be rejected before
    // anything runs: otherwise the stages from segmentation onwards would already have worked on
    // this state.
    EXPECT_THROW(runStages(etat, nullptr, "tables"), std::invalid_argument);
    EXPECT_EQ(sortie.ecritures.size(), 2u);  // nothing ran
}

// The version line comes before the picture is read, so it is present even on failure. An
// unreadable picture gives -1, while a stage that stops the run gives its own status, 1.
TEST(RunAnalysis, VersionLineThenTheStagesOrMinusOneForAnUnreadablePicture) {
    const std::string version =
        "opencv version : " + std::to_string(CV_VERSION_MAJOR) + "." + std::to_string(CV_VERSION_MINOR);
    {
        SortieMemoire sortie;
        EXPECT_EQ(runAnalysis("/nonexistent/leaflet.jpg", sortie), -1);
        EXPECT_EQ(sortie.lignes,
                  (std::vector<std::string>{version, "Cannot read the image: /nonexistent/leaflet.jpg"}));
        EXPECT_TRUE(sortie.ecritures.empty());
    }
    testsupport::DossierTemporaire dossier;
    // PNG is lossless, so the picture read back is still uniform and stops in segmentation as the
    // in-memory one does.
    const std::string uni = (dossier / "uni.png").string();
    ASSERT_TRUE(cv::imwrite(uni, cv::Mat(40, 60, CV_8UC3, cv::Scalar(0, 0, 0))));
    SortieMemoire sortie;
    EXPECT_EQ(runAnalysis(uni, sortie), 1);
    std::vector<std::string> attendu{version};
    attendu.insert(attendu.end(), lignesSansFeuille.begin(), lignesSansFeuille.end());
    EXPECT_EQ(sortie.lignes, attendu);
}

// Replaces the state's grabCut with a function whose answer contradicts the Otsu split, so the
// resulting leaf can only have come from that function.
TEST(SegmentationSeam, TheRunStatesGrabCutDecidesTheLeaf) {
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    etat.image = cv::Mat(30, 40, CV_8UC3, cv::Scalar(20, 20, 20));
    // cv::Rect is x, y, width, height: rows 0 to 11 are bright and rows 12 to 29 stay at 20.
    etat.image(cv::Rect(0, 0, 40, 12)).setTo(cv::Scalar(200, 220, 210));  // a bright band: two Otsu classes
    int appels = 0;
    // A stand-in that checks what it is handed and marks only a square as
    // leaf, whatever the Otsu split said.
    etat.grabCut = [&](const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                       int iterations, const SuiviIterations& aChaqueIteration) {
        ++appels;
        // Reporting iteration 1 out of the 8 requested is what yields the progress entry
        // "segmentation 1/8" checked below.
        aChaqueIteration(1);
        // Equal data pointers mean that the picture is handed over without a copy of its pixels.
        EXPECT_EQ(image.data, etat.image.data);
        EXPECT_EQ(iterations, 8);
        EXPECT_TRUE(modeleFond.empty() && modeleFeuille.empty());
        // The mask arrives seeded from the split: the bright corner is probable leaf, and the dark
        // corner at row 29, column 39 is probable background.
        EXPECT_EQ(masque.at<uchar>(0, 0), cv::GC_PR_FGD);
        EXPECT_EQ(masque.at<uchar>(29, 39), cv::GC_PR_BGD);
        masque.setTo(cv::GC_BGD);
        // The square covers columns 5 to 14 and rows 20 to 24, wholly inside the dark band that
        // the seed called background.
        masque(cv::Rect(5, 20, 10, 5)).setTo(cv::GC_FGD);
    };
    EXPECT_FALSE(runStages(etat, "segmentation", "segmentation").arret);
    EXPECT_EQ(appels, 1);
    cv::Mat attendu = cv::Mat::zeros(30, 40, CV_8UC1);
    attendu(cv::Rect(5, 20, 10, 5)).setTo(255);
    EXPECT_TRUE(testsupport::samePixels(etat.imageFeuille, attendu));
    EXPECT_TRUE(testsupport::samePixels(sortie.images["grabcut.jpg"], attendu));
    // The "cc" line appears only once grabCut has returned and a leaf was found; the stopped runs
    // end after "bb" with a message instead.
    EXPECT_EQ(sortie.lignes, (std::vector<std::string>{"aa", "bb", "cc"}));
    EXPECT_EQ(sortie.progression, (std::vector<std::string>{"segmentation 1/8"}));

    // A routine that throws as the library does without samples of a class.
    etat.grabCut = [](const cv::Mat&, cv::Mat&, cv::Mat&, cv::Mat&, int, const SuiviIterations&) {
        CV_Error(cv::Error::StsBadArg, "no sample of the foreground");
    };
    // Drops what the first run recorded, so the comparison below sees the second run alone.
    sortie.clear();
    const BilanEtape s = runStages(etat, "segmentation", "segmentation");
    EXPECT_TRUE(s.arret);
    EXPECT_EQ(s.statut, 1);
    EXPECT_EQ(sortie.lignes, lignesSansFeuille);
}

namespace {

/// A run state on a picture of two Otsu classes, ready to segment.
struct DeuxClasses {
    // Must stay declared before etat: members are initialised in declaration order, and etat is
    // built from sortie.
    SortieMemoire sortie;
    EtatAnalyse etat{sortie};
    DeuxClasses() {
        etat.image = cv::Mat(30, 40, CV_8UC3, cv::Scalar(20, 20, 20));
        etat.image(cv::Rect(0, 0, 40, 12)).setTo(cv::Scalar(200, 220, 210));
    }
};

// An empty optional means that the limit is unknown. The three parameters share one type, so
// swapping two of them would still compile.
LimitesMemoire limites(std::optional<uint64_t> disponible, std::optional<uint64_t> groupe,
                       std::optional<uint64_t> espace) {
    LimitesMemoire l;
    l.disponible = disponible;
    l.groupe = groupe;
    l.espaceAdresses = espace;
    return l;
}

}  // namespace

TEST(MemoryCheck, TheRunStopsBeforeGrabCutWhenTheMachineCannotGiveWhatItNeeds) {
    DeuxClasses d;
    bool appele = false;
    d.etat.grabCut = [&](const cv::Mat&, cv::Mat&, cv::Mat&, cv::Mat&, int, const SuiviIterations&) { appele = true; };
    // Width comes first here, the reverse of cv::Mat(30, 40), which is 30 rows by 40 columns.
    const uint64_t besoin = estimateRunMemory(40, 30);
    // The available memory is ample at 2^40 bytes, but the group limit is one byte short of the
    // need, which is enough to refuse the run.
    d.etat.limitesMemoire = [&] { return limites(uint64_t(1) << 40, besoin - 1, std::nullopt); };
    const BilanEtape s = runStages(d.etat, "segmentation", "segmentation");
    EXPECT_TRUE(s.arret);
    EXPECT_EQ(s.statut, 1);
    EXPECT_FALSE(appele);
    // Fatal on purpose: the next check reads index 2, which would be out of bounds in a shorter
    // list.
    ASSERT_EQ(d.sortie.lignes.size(), 3u);
    // The expected line is built from the group limit alone, so the larger available figure must
    // leave no trace in the text.
    EXPECT_EQ(d.sortie.lignes[2], memoryShortage(40, 30, limites(std::nullopt, besoin - 1, std::nullopt)));
    // The files written before the check stay; grabcut.jpg is never made.
    EXPECT_EQ(d.sortie.ecritures, (std::vector<std::string>{"gray.bmp", "bw.jpg"}));
}

TEST(MemoryCheck, TheLineNamesBothFiguresInMegabytes) {
    const uint64_t besoin = estimateRunMemory(7000, 5000);
    const uint64_t mo = uint64_t(1) << 20;
    // The need is rounded up and the offer down: a need of 3 * mo + 1 bytes would show as 4 Mo,
    // while 1000 * mo + 5 bytes shows as 1000 Mo.
    const std::string ligne = memoryShortage(7000, 5000, limites(std::nullopt, std::nullopt, 1000 * mo + 5));
    EXPECT_EQ(ligne, "Mémoire insuffisante pour analyser cette image de 7000 x 5000 pixels : il faut environ " +
                         std::to_string((besoin + mo - 1) / mo) + " Mo, la machine n'en offre que 1000 Mo.");
    // Enough memory, exactly enough, or nothing known: no line.
    EXPECT_EQ(memoryShortage(7000, 5000, limites(besoin, std::nullopt, std::nullopt)), "");
    EXPECT_EQ(memoryShortage(7000, 5000, limites(std::nullopt, std::nullopt, std::nullopt)), "");
    // The tightest limit decides.
    EXPECT_NE(memoryShortage(7000, 5000, limites(besoin * 2, besoin * 2, besoin / 2)), "");
}

// failureLine takes an exception_ptr, so it can tell types apart, including thrown values that do
// not derive from std::exception, such as the 42 below.
TEST(FailureLine, SaysWhatFailedInOneLine) {
    const std::string memoire = "Mémoire insuffisante : l'analyse s'arrête faute de mémoire.";
    const auto erreurCv = [](int code, const char* message) {
        return std::make_exception_ptr(cv::Exception(code, message, "f", "fichier.cpp", 1));
    };
    EXPECT_EQ(failureLine(std::make_exception_ptr(std::bad_alloc())), memoire);
    // The library's own out-of-memory code gives the same line as std::bad_alloc; its other codes
    // are reported with their message.
    EXPECT_EQ(failureLine(erreurCv(cv::Error::StsNoMem, "Failed to allocate 99 bytes")), memoire);
    EXPECT_EQ(failureLine(erreurCv(cv::Error::StsOutOfRange, "index out of range")),
              "Erreur de la bibliothèque d'images : index out of range.");
    // Only the text before the first line break is kept, which holds the report to a single line.
    EXPECT_EQ(failureLine(std::make_exception_ptr(std::runtime_error("plus rien\nni rien"))),
              "Erreur interne : plus rien.");
    EXPECT_EQ(failureLine(std::make_exception_ptr(42)), "Erreur interne inconnue.");
    // The errno value carried by the exception selects the reason at the end of the line.
    EXPECT_EQ(failureLine(std::make_exception_ptr(EcritureImpossible("gray.bmp", EROFS))),
              "Impossible d'écrire le fichier gray.bmp : système de fichiers en lecture seule.");
}

TEST(RunStages, AnExceptionEscapingAStageEndsTheRunWithOneLineAndStatusOne) {
    // A failed allocation inside grabCut, whether the library's or ours,
    // is not taken for a picture without a leaf.
    const std::vector<std::function<void()>> lancers = {
        [] { throw std::bad_alloc(); },
        [] { CV_Error(cv::Error::StsNoMem, "Failed to allocate 99 bytes"); },
        [] { throw std::runtime_error("plus rien"); },
    };
    for (size_t i = 0; i < lancers.size(); ++i) {
        SCOPED_TRACE(i);
        DeuxClasses d;
        d.etat.grabCut = [&](const cv::Mat&, cv::Mat&, cv::Mat&, cv::Mat&, int, const SuiviIterations&) {
            lancers[i]();
        };
        std::exception_ptr attendu;
        try {
            // Throws the same exception outside the run to capture it, so the expected line comes
            // from failureLine itself and the test does not repeat its wording.
            lancers[i]();
        } catch (...) {
            attendu = std::current_exception();
        }
        const BilanEtape s = runStages(d.etat);
        EXPECT_TRUE(s.arret);
        EXPECT_EQ(s.statut, 1);
        EXPECT_EQ(d.sortie.lignes, (std::vector<std::string>{"aa", "bb", failureLine(attendu)}));
        EXPECT_EQ(d.sortie.ecritures, (std::vector<std::string>{"gray.bmp", "bw.jpg"}));
    }
}

// A complete run serves as the reference; then each file it wrote is refused in turn, and what was
// recorded must be a prefix of the reference.
TEST(RunAnalysis, TheFirstFailedWriteEndsTheRunAtOnceNamingTheFile) {
    testsupport::DossierTemporaire dossier;
    const std::string feuille = (dossier / "leaflet.jpg").string();
    ASSERT_TRUE(cv::imwrite(feuille, leafgen::generateLeaf(testsupport::toothedLeaf()).image));
    // Each run starts from the generator's state of a fresh process, which
    // grabCut's k-means draws from.
    SortieMemoire complete;
    // Without this reset, each run would draw different random numbers and its lines could differ
    // from the reference for reasons unrelated to the refused file.
    cv::theRNG() = cv::RNG();
    ASSERT_EQ(runAnalysis(feuille, complete), 0);
    const std::set<std::string> noms(complete.ecritures.begin(), complete.ecritures.end());
    // Fatal if the set of files changes, so a newly added output has to be listed here, and sorted
    // into text or image below.
    ASSERT_EQ(noms, (std::set<std::string>{"gray.bmp", "bw.jpg", "grabcut.jpg", "drawing2.jpg", "drawing3.jpg",
                                           "drawing4.jpg", "drawing77.jpg", "gauche.jpg", "droite.jpg",
                                           "results.csv", "dents.json"}));

    for (const std::string& nom : noms) {
        SortieMemoire sortie;
        if (nom == "results.csv" || nom == "dents.json")
            sortie.textesRefuses = {nom};
        else
            sortie.imagesRefusees = {nom};
        cv::theRNG() = cv::RNG();
        EXPECT_EQ(runAnalysis(feuille, sortie), 1) << nom;
        // Nothing after the failed write: the files before it, the lines
        // before it, and one line that names the file and says why.
        const auto premiere = std::find(complete.ecritures.begin(), complete.ecritures.end(), nom);
        // The refused file is not recorded itself. For gray.bmp, the first one written, the
        // expected list is therefore empty.
        EXPECT_EQ(sortie.ecritures, std::vector<std::string>(complete.ecritures.begin(), premiere)) << nom;
        ASSERT_FALSE(sortie.lignes.empty());
        EXPECT_EQ(sortie.lignes.back(), "Impossible d'écrire le fichier " + nom + " : plus de place sur le disque.");
        const std::vector<std::string> avant(sortie.lignes.begin(), sortie.lignes.end() - 1);
        // Must come before std::equal, which takes no end for its second range and would read past
        // the reference if this run had more lines.
        ASSERT_LE(avant.size(), complete.lignes.size()) << nom;
        EXPECT_TRUE(std::equal(avant.begin(), avant.end(), complete.lignes.begin())) << nom;
    }
}

// The occupied folder is reported after the version line and gives status 1, not the -1 of an
// unreadable picture.
TEST(RunAnalysis, AFolderHeldByAnotherRunStopsBeforeReadingOrWriting) {
    SortieMemoire sortie;
    sortie.dossierOccupe = true;
    EXPECT_EQ(runAnalysis(testsupport::sampleLeaf().string(), sortie), 1);
    EXPECT_EQ(sortie.lignes, (std::vector<std::string>{
                                 "opencv version : " + std::to_string(CV_VERSION_MAJOR) + "." +
                                     std::to_string(CV_VERSION_MINOR),
                                 "Dossier occupé : une autre analyse est en cours dans ce dossier."}));
    EXPECT_TRUE(sortie.ecritures.empty());
}
