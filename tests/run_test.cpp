// The table of stages and the driver over it, run in memory: the order of
// the stages, a run stopped by a stage, the segmentation call through the
// run state's seam.

#include "run.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>
#include <string>
#include <vector>

using namespace revadivo;

namespace {

std::vector<std::string> stageNames() {
    std::vector<std::string> noms;
    for (const Etape& e : stages()) noms.push_back(e.nom);
    return noms;
}

/// The lines the segmentation stage emits before it stops on a picture
/// without two classes.
const std::vector<std::string> lignesSansFeuille = {"aa", "bb", "Aucune feuille ne se distingue du fond de l'image."};

}  // namespace

TEST(Stages, RunInTheDriversOrder) {
    EXPECT_EQ(stageNames(), (std::vector<std::string>{"segmentation", "outline", "walk", "margin analysis",
                                                      "per-tooth pass", "depth search", "symmetry", "depth drawing",
                                                      "table"}));
    for (const Etape& e : stages()) EXPECT_NE(e.executer, nullptr) << e.nom;
}

TEST(RunStages, StopsAtTheFirstStageThatStopsTheRun) {
    SortieMemoire sortie;
    RunState etat(sortie);
    etat.image = cv::Mat(40, 60, CV_8UC3, cv::Scalar(90, 30, 200));  // one Otsu class only
    const StageStatus s = runStages(etat);
    EXPECT_TRUE(s.arret);
    EXPECT_EQ(s.statut, 1);
    EXPECT_EQ(sortie.lignes, lignesSansFeuille);
    EXPECT_EQ(sortie.ecritures, (std::vector<std::string>{"gray.bmp", "bw.jpg"}));
}

TEST(RunStages, RunsTheNamedRangeOnlyAndRefusesUnknownNames) {
    SortieMemoire sortie;
    RunState etat(sortie);
    // From "depth search" to "depth drawing" on a state without teeth: no
    // line, only the annotated picture.
    etat.dessin = cv::Mat(30, 30, CV_8UC3, cv::Scalar(1, 2, 3));
    etat.imageFeuille = cv::Mat::zeros(30, 30, CV_8UC1);
    EXPECT_FALSE(runStages(etat, "depth search", "depth drawing").arret);
    EXPECT_TRUE(sortie.lignes.empty());
    EXPECT_EQ(sortie.ecritures, std::vector<std::string>{"drawing4.jpg"});
    EXPECT_TRUE(etat.symetriesCentre.empty());
    // The table alone.
    EXPECT_FALSE(runStages(etat, "table", "table").arret);
    EXPECT_EQ(sortie.ecritures, (std::vector<std::string>{"drawing4.jpg", "results.csv"}));

    EXPECT_THROW(runStages(etat, "segmentatoin"), std::invalid_argument);
    EXPECT_THROW(runStages(etat, nullptr, "tables"), std::invalid_argument);
    EXPECT_EQ(sortie.ecritures.size(), 2u);  // nothing ran
}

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
    testsupport::TempDir dossier;
    const std::string uni = (dossier / "uni.png").string();
    ASSERT_TRUE(cv::imwrite(uni, cv::Mat(40, 60, CV_8UC3, cv::Scalar(0, 0, 0))));
    SortieMemoire sortie;
    EXPECT_EQ(runAnalysis(uni, sortie), 1);
    std::vector<std::string> attendu{version};
    attendu.insert(attendu.end(), lignesSansFeuille.begin(), lignesSansFeuille.end());
    EXPECT_EQ(sortie.lignes, attendu);
}

TEST(SegmentationSeam, TheRunStatesGrabCutDecidesTheLeaf) {
    SortieMemoire sortie;
    RunState etat(sortie);
    etat.image = cv::Mat(30, 40, CV_8UC3, cv::Scalar(20, 20, 20));
    etat.image(cv::Rect(0, 0, 40, 12)).setTo(cv::Scalar(200, 220, 210));  // a bright band: two Otsu classes
    int appels = 0;
    // A stand-in that checks what it is handed and marks only a square as
    // leaf, whatever the Otsu split said.
    etat.grabCut = [&](const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                       int iterations) {
        ++appels;
        EXPECT_EQ(image.data, etat.image.data);
        EXPECT_EQ(iterations, 8);
        EXPECT_TRUE(modeleFond.empty() && modeleFeuille.empty());
        EXPECT_EQ(masque.at<uchar>(0, 0), cv::GC_PR_FGD);
        EXPECT_EQ(masque.at<uchar>(29, 39), cv::GC_PR_BGD);
        masque.setTo(cv::GC_BGD);
        masque(cv::Rect(5, 20, 10, 5)).setTo(cv::GC_FGD);
    };
    EXPECT_FALSE(runStages(etat, "segmentation", "segmentation").arret);
    EXPECT_EQ(appels, 1);
    cv::Mat attendu = cv::Mat::zeros(30, 40, CV_8UC1);
    attendu(cv::Rect(5, 20, 10, 5)).setTo(255);
    EXPECT_TRUE(testsupport::samePixels(etat.imageFeuille, attendu));
    EXPECT_TRUE(testsupport::samePixels(sortie.images["grabcut.jpg"], attendu));
    EXPECT_EQ(sortie.lignes, (std::vector<std::string>{"aa", "bb", "cc"}));

    // A routine that throws as the library does without samples of a class.
    etat.grabCut = [](const cv::Mat&, cv::Mat&, cv::Mat&, cv::Mat&, int) {
        CV_Error(cv::Error::StsBadArg, "no sample of the foreground");
    };
    sortie.clear();
    const StageStatus s = runStages(etat, "segmentation", "segmentation");
    EXPECT_TRUE(s.arret);
    EXPECT_EQ(s.statut, 1);
    EXPECT_EQ(sortie.lignes, lignesSansFeuille);
}
