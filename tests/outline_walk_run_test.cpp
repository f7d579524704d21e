// Zeridori as a process through the outline and walk stages: a generated
// leaf gets its outline and margin pictures; a scan without a leaf-sized
// region stops after drawing2.jpg and leaves older later files alone.

#include "leaf_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>

using namespace testsupport;

namespace {

std::vector<std::string> firstLines(const ResultatProcessus& r, size_t n) {
    std::vector<std::string> l = r.lignes();
    if (l.size() > n) l.resize(n);
    return l;
}

}  // namespace

TEST(OutlineWalkRun, GeneratedLeafAtTheBottomGetsOutlineAndMarginPictures) {
    DossierTemporaire dossier;
    leafgen::ParametresFeuille p;
    p.largeur = 800;
    p.hauteur = 600;
    p.nombreDents = 8;
    p.hauteurDent = 60.0;
    p.feuilleEnBas = true;
    p.graine = 3;
    const leafgen::FeuilleGeneree feuille = leafgen::generateLeaf(p);
    ASSERT_TRUE(feuille.erreur.empty()) << feuille.erreur;
    ASSERT_TRUE(leafgen::writeLeaf(feuille, (dossier / "leaflet.jpg").string(), 95));

    const ResultatProcessus r = runZeridori(dossier.path());
    EXPECT_EQ(r.signal, 0);
    const std::vector<std::string> attendu{"opencv version : 4.6", "aa", "bb", "cc", "dd", "ee", "ff"};
    EXPECT_EQ(firstLines(r, attendu.size()), attendu) << r.sortie;
    for (const char* nom : {"drawing2.jpg", "drawing3.jpg"}) {
        const cv::Mat dessin = cv::imread((dossier / nom).string());
        ASSERT_FALSE(dessin.empty()) << nom;
        EXPECT_EQ(dessin.size(), cv::Size(800, 600)) << nom;
    }
    // drawing3.jpg is in the turned frame: the leaf now fills the top.
    const cv::Mat dessin3 = cv::imread((dossier / "drawing3.jpg").string());
    const cv::Vec3b haut = dessin3.at<cv::Vec3b>(20, 400), bas = dessin3.at<cv::Vec3b>(580, 400);
    EXPECT_GT(haut[1], 100);  // green leaf
    EXPECT_LT(bas[1], 60);    // dark background
}

TEST(OutlineWalkRun, NoLeafSizedRegionStopsAfterDrawing2) {
    DossierTemporaire dossier;
    // A bright patch of about 120 x 100 pixels: a region, but far below the
    // area of a leaf.
    cv::Mat image(480, 640, CV_8UC3, cv::Scalar(10, 10, 10));
    cv::ellipse(image, cv::Point(320, 240), cv::Size(60, 50), 0, 0, 360, cv::Scalar(50, 170, 70), cv::FILLED);
    cv::Mat bruit(image.size(), CV_8UC3);
    cv::randu(bruit, 0, 10);
    image += bruit;
    ASSERT_TRUE(cv::imwrite((dossier / "leaflet.jpg").string(), image));
    const std::string ancien = "an older drawing4.jpg, not a picture";
    {
        std::ofstream out(dossier / "drawing4.jpg", std::ios::binary);
        out << ancien;
    }

    const ResultatProcessus r = runZeridori(dossier.path());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> attendu{"opencv version : 4.6", "aa", "bb", "cc", "dd", "ee", "ff",
                                           "Erreur à getAllPointsOfContour : contour.size()=0"};
    EXPECT_EQ(r.lignes(), attendu);
    const std::vector<std::string> fichiers = listFiles(dossier.path());
    EXPECT_EQ(fichiers, (std::vector<std::string>{"bw.jpg", "drawing2.jpg", "drawing4.jpg", "grabcut.jpg",
                                                  "gray.bmp", "leaflet.jpg"}));
    EXPECT_EQ(readFile(dossier / "drawing4.jpg"), ancien);
}
