#include "output.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <fstream>
#include <limits>

using namespace revadivo;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

const std::string ancienTableau = "Dent;ancien\r\n";
const std::string nouveauTableau = "Dent;nouveau\r\n1;2,50;\r\n";

}  // namespace

TEST(PrintLine, PiecesAsAStandardStreamWritesThem) {
    SortieMemoire sortie;
    sortie.printLine("deltaG", 40, "deltaPointe", 30.0, " pente : ", 10000000.0, " y0 : ", -0.5);
    sortie.printLine("temp : ", std::numeric_limits<double>::quiet_NaN(), " n : ", size_t{7}, " r : ", 1.0 / 3.0);
    sortie.printLine("accents : é à °");
    EXPECT_EQ(sortie.lignes, (std::vector<std::string>{"deltaG40deltaPointe30 pente : 1e+07 y0 : -0.5",
                                                       "temp : nan n : 7 r : 0.333333", "accents : é à °"}));
    EXPECT_EQ(sortie.console(),
              "deltaG40deltaPointe30 pente : 1e+07 y0 : -0.5\ntemp : nan n : 7 r : 0.333333\naccents : é à °\n");
}

TEST(SortieMemoire, KeepsEachKindApartAndInOrder) {
    SortieMemoire sortie;
    cv::Mat image(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
    sortie.emitLine("aa");
    sortie.emitProgress("segmentation 3/8");
    sortie.writePicture("bw.jpg", image);
    image.setTo(cv::Scalar(9, 9, 9));  // the sink kept a copy
    sortie.writePicture("bw.jpg", image);
    ASSERT_TRUE(sortie.writeText("results.csv", nouveauTableau));
    EXPECT_EQ(sortie.lignes, std::vector<std::string>{"aa"});
    EXPECT_EQ(sortie.progression, std::vector<std::string>{"segmentation 3/8"});
    EXPECT_EQ(sortie.ecritures, (std::vector<std::string>{"bw.jpg", "bw.jpg", "results.csv"}));
    EXPECT_EQ(sortie.writes("bw.jpg"), 2);
    EXPECT_TRUE(testsupport::samePixels(sortie.images["bw.jpg"], image));
    EXPECT_EQ(sortie.textes["results.csv"], nouveauTableau);

    sortie.clear();
    EXPECT_TRUE(sortie.lignes.empty() && sortie.ecritures.empty() && sortie.images.empty());
    sortie.refuserTextes = true;
    EXPECT_FALSE(sortie.writeText("results.csv", nouveauTableau));
    EXPECT_TRUE(sortie.textes.empty());
    // Like the library's writer, it takes no empty picture.
    EXPECT_THROW(sortie.writePicture("vide.jpg", cv::Mat()), cv::Exception);
}

TEST(SortieConsole, PicturesAreEncodedAsTheLibraryWritesThem) {
    TempDir dossier;
    SortieConsole sortie;
    cv::Mat image(60, 80, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    for (const char* nom : {"dessin.jpg", "gris.bmp"}) {
        const std::string chemin = (dossier / nom).string();
        const cv::Mat ecrite = std::string(nom).find(".bmp") != std::string::npos
                                   ? cv::Mat(image.size(), CV_8UC1, cv::Scalar(77))
                                   : image;
        sortie.writePicture(chemin, ecrite);
        std::vector<uchar> attendu;
        cv::imencode(fs::path(nom).extension().string(), ecrite, attendu);
        EXPECT_EQ(testsupport::readFile(chemin), std::string(attendu.begin(), attendu.end())) << nom;
    }
}

TEST(SortieConsole, TextReplacesAnEarlierFileWhole) {
    TempDir dossier;
    const fs::path chemin = dossier / "results.csv";
    writeFile(chemin, std::string(5000, 'x'));  // longer than the new table: truncation must show
    SortieConsole sortie;
    ASSERT_TRUE(sortie.writeText(chemin.string(), nouveauTableau));
    EXPECT_EQ(testsupport::readFile(chemin), nouveauTableau);
    ASSERT_TRUE(sortie.writeText(chemin.string(), ""));
    EXPECT_EQ(testsupport::readFile(chemin), "");
    EXPECT_EQ(testsupport::listFiles(dossier.path()), std::vector<std::string>{"results.csv"});
}

TEST(SortieConsole, FailedTextWritesLeaveNothingHalfWritten) {
    enum class Obstacle { dossier, disquePlein };
    struct Cas {
        const char* nom;
        bool ancien;           ///< an earlier table is there
        Obstacle obstacle;
        const char* ouObstacle;
    };
    const Cas cas[] = {
        // No file of that name can be made, even as root.
        {"folder in the table's place", false, Obstacle::dossier, "results.csv"},
        {"folder in the temporary file's place", true, Obstacle::dossier, "results.csv.tmp"},
        // Every write to /dev/full fails with "no space left".
        {"full disk", true, Obstacle::disquePlein, "results.csv.tmp"},
    };
    for (const Cas& c : cas) {
        if (c.obstacle == Obstacle::disquePlein && !fs::exists("/dev/full")) continue;
        TempDir dossier;
        const fs::path chemin = dossier / "results.csv";
        if (c.ancien) writeFile(chemin, ancienTableau);
        if (c.obstacle == Obstacle::dossier)
            fs::create_directory(dossier / c.ouObstacle);
        else
            fs::create_symlink("/dev/full", dossier / c.ouObstacle);
        SortieConsole sortie;
        EXPECT_FALSE(sortie.writeText(chemin.string(), nouveauTableau)) << c.nom;
        // The earlier table whole, and no other file.
        if (c.ancien) {
            EXPECT_EQ(testsupport::readFile(chemin), ancienTableau) << c.nom;
        }
        EXPECT_EQ(testsupport::listFiles(dossier.path()),
                  c.ancien ? std::vector<std::string>{"results.csv"} : std::vector<std::string>{})
            << c.nom;
        // A folder in the way is not ours: left alone, still empty.
        if (c.obstacle == Obstacle::dossier) {
            EXPECT_TRUE(fs::is_empty(dossier / c.ouObstacle)) << c.nom;
        }
    }
}
