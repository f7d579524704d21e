#include "teeth_stage.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace revadivo;
using cv::Point;

namespace {

/// Every pixel of the polyline through `sommets`, 8-connected, no repeats
/// at the corners: a margin as the contour walk hands it over.
ListePoints walkPolyline(const ListePoints& sommets) {
    ListePoints points;
    for (size_t k = 0; k + 1 < sommets.size(); ++k) {
        const Point a = sommets[k], b = sommets[k + 1];
        const int pas = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        for (int s = (k == 0 ? 0 : 1); s <= pas; ++s)
            points.emplace_back(a.x + static_cast<int>(std::lround((b.x - a.x) * static_cast<double>(s) / pas)),
                                a.y + static_cast<int>(std::lround((b.y - a.y) * static_cast<double>(s) / pas)));
    }
    return points;
}

/// Sawtooth margin: sinuses at y = 100, tips pointing down at y = 140, one
/// tooth every 60 px. Starts with a sinus at x = 0, or with a tip.
struct Scie {
    ListePoints sommets;
    ListePoints pointes;
    ListePoints sinus;
};

Scie sawtooth(int nombreDemiPeriodes, bool commenceParPointe) {
    Scie scie;
    for (int k = 0; k <= nombreDemiPeriodes; ++k) {
        const bool pointe = (k % 2 == 0) == commenceParPointe;
        const Point p(30 * k, pointe ? 140 : 100);
        scie.sommets.push_back(p);
        (pointe ? scie.pointes : scie.sinus).push_back(p);
    }
    return scie;
}

ListePoints horizontalCurve(int y, int xMin, int xMax) { return walkPolyline({Point(xMin, y), Point(xMax, y)}); }

/// The stage's console output for a margin: markers, at most one line about
/// a margin with too little to go on (after the marker of the step that met
/// it), then the three summary lines.
std::vector<std::string> expectedOutput(const std::string& apres, const std::string& ligne, int commence,
                                        int nombreSinus, int nombreDents) {
    std::vector<std::string> attendu;
    for (const char* m : {"gg", "okok", "hh", "jj", "kk", "ll", "mm", "nn", "oo", "pp", "qq", "rr", "ss", "rr"})
        attendu.push_back(m);
    if (!ligne.empty()) {
        // After the last occurrence of the marker (the second "rr" is the last).
        size_t position = attendu.size();
        for (size_t i = attendu.size(); i-- > 0;)
            if (attendu[i] == apres) {
                position = i + 1;
                break;
            }
        attendu.insert(attendu.begin() + static_cast<long>(position), ligne);
    }
    attendu.push_back("commence par sinus : " + std::to_string(commence));
    attendu.push_back("sinuses found : " + std::to_string(nombreSinus));
    attendu.push_back("teeth found : " + std::to_string(nombreDents));
    return attendu;
}

struct Etape {
    DentsEtSinus resultat;
    std::vector<std::string> lignes;
    cv::Mat dessin;
};

Etape runStage(const ListePoints& marge, const ListePoints& lisse) {
    Etape s;
    s.dessin = cv::Mat::zeros(300, 900, CV_8UC3);
    SortieMemoire sortie;
    s.resultat = findTeethAndSinuses(marge, lisse, s.dessin, sortie);
    s.lignes = sortie.lignes;
    return s;
}

double nearest(Point p, const ListePoints& candidats) {
    double meilleur = 1e9;
    for (const Point& c : candidats) meilleur = std::min(meilleur, distance(p, c));
    return meilleur;
}

const char* const MARGE_LISSEE_COURTE = "Marge lissée de moins de 2 points : aucune dent cherchée";
const char* const PEU_DE_CROISEMENTS = "Moins de 2 croisements avec la marge lissée : aucune dent trouvée";
const char* const LISTE_VIDE =
    "Liste de dents ou de sinus vide : la marge est comptée comme commençant par une dent";

}  // namespace

TEST(TeethStage, SawtoothBothBranches) {
    struct Cas {
        bool commenceParPointe;
        int commence, nombreSinus, nombreDents;
    };
    // 24 half periods. Starting with a sinus at x = 0, the first crossing
    // seen (index 32 on) comes up out of the first tooth, so the candidates
    // read sinus, tooth, ..., sinus (11 sinuses, 10 teeth); trimming drops
    // both ends of each list and leaves a sinus first. Starting with a tip,
    // the mirror: tooth first.
    const Cas cas[] = {{false, 1, 9, 8}, {true, 0, 8, 9}};
    for (const Cas& c : cas) {
        const Scie scie = sawtooth(24, c.commenceParPointe);
        const ListePoints marge = walkPolyline(scie.sommets);
        const Etape s = runStage(marge, horizontalCurve(120, 0, 720));
        EXPECT_EQ(s.lignes, expectedOutput("", "", c.commence, c.nombreSinus, c.nombreDents));
        ASSERT_EQ(static_cast<int>(s.resultat.dents.size()), c.nombreDents);
        ASSERT_EQ(static_cast<int>(s.resultat.sinus.size()), c.nombreSinus);
        // Each tooth on a true tip, each sinus on a true sinus, in margin order.
        for (const ListeIndices* l : {&s.resultat.dents, &s.resultat.sinus}) {
            const ListePoints& vrais = l == &s.resultat.dents ? scie.pointes : scie.sinus;
            for (size_t k = 0; k < l->size(); ++k) {
                EXPECT_EQ(nearest(marge[(*l)[k]], vrais), 0.0) << marge[(*l)[k]];
                if (k > 0) {
                    EXPECT_LT((*l)[k - 1], (*l)[k]);
                }
            }
        }
        // Sinus and tooth alternate, in the order announced.
        const int premierSinus = s.resultat.sinus.front(), premiereDent = s.resultat.dents.front();
        EXPECT_EQ(premierSinus < premiereDent, c.commence == 1);
        // Marks: green on teeth, yellow on sinuses, disc of radius 3.
        for (int i : s.resultat.dents) {
            const Point p = marge[i];
            EXPECT_EQ(s.dessin.at<cv::Vec3b>(p), cv::Vec3b(0, 255, 0));
            EXPECT_EQ(s.dessin.at<cv::Vec3b>(p + Point(3, 0)), cv::Vec3b(0, 255, 0));
            EXPECT_EQ(s.dessin.at<cv::Vec3b>(p + Point(5, 0)), cv::Vec3b(0, 0, 0));
        }
        for (int i : s.resultat.sinus) {
            const Point p = marge[i];
            EXPECT_EQ(s.dessin.at<cv::Vec3b>(p), cv::Vec3b(0, 255, 255));
            EXPECT_EQ(s.dessin.at<cv::Vec3b>(p + Point(0, -3)), cv::Vec3b(0, 255, 255));
        }
    }
}

TEST(TeethStage, MarginsWithTooLittleToGoOn) {
    const ListePoints scie = walkPolyline(sawtooth(24, false).sommets);
    const ListePoints courbe = horizontalCurve(120, 0, 720);
    // Three half periods of a sawtooth: one tooth candidate between two
    // sinus candidates, each list emptied by trimming.
    const ListePoints courte = walkPolyline(sawtooth(5, false).sommets);
    struct Cas {
        const char* nom;
        ListePoints marge, lisse;
        std::string apres, ligne;
    };
    const Cas cas[] = {
        {"empty smoothed margin", scie, {}, "gg", MARGE_LISSEE_COURTE},
        {"one-point smoothed margin", scie, {Point(0, 120)}, "gg", MARGE_LISSEE_COURTE},
        {"empty margin", {}, courbe, "jj", PEU_DE_CROISEMENTS},
        {"margin of 62 points", ListePoints(scie.begin(), scie.begin() + 62), courbe, "jj", PEU_DE_CROISEMENTS},
        {"straight margin on its smoothed copy", horizontalCurve(120, 0, 720), courbe, "jj", PEU_DE_CROISEMENTS},
        {"one crossing", walkPolyline({Point(0, 100), Point(300, 100), Point(300, 140), Point(600, 140)}), courbe,
         "jj", PEU_DE_CROISEMENTS},
        {"too few teeth to keep any", courte, courbe, "rr", LISTE_VIDE},
    };
    for (const Cas& c : cas) {
        const Etape s = runStage(c.marge, c.lisse);
        EXPECT_EQ(s.lignes, expectedOutput(c.apres, c.ligne, 0, 0, 0)) << c.nom;
        EXPECT_TRUE(s.resultat.dents.empty()) << c.nom;
        EXPECT_TRUE(s.resultat.sinus.empty()) << c.nom;
        EXPECT_EQ(cv::countNonZero(s.dessin.reshape(1)), 0) << c.nom;
    }
}

TEST(TeethStage, SmoothToothlessMarginReportsNoTeeth) {
    // A slow wave 8 px high every 400 px around its smoothed copy: it crosses
    // it, but every candidate is flat.
    ListePoints sommets;
    for (int x = 0; x <= 1600; x += 10)
        sommets.emplace_back(x, 150 + static_cast<int>(std::lround(8 * std::sin(x * 2 * PI / 400.0))));
    const ListePoints marge = walkPolyline(sommets);
    const Etape s = runStage(marge, horizontalCurve(150, 0, 1600));
    // The flat pairs go, the ends are trimmed, and the last sinus-first test
    // finds nothing left to order.
    EXPECT_EQ(s.lignes, expectedOutput("rr", LISTE_VIDE, 0, 0, 0));
    EXPECT_TRUE(s.resultat.dents.empty());
    EXPECT_TRUE(s.resultat.sinus.empty());
}

TEST(TeethStage, RunStateStageWritesDrawing4AndGoesOn) {
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    const ListePoints marge = walkPolyline(sawtooth(24, false).sommets);
    etat.pointsMarge = marge;
    etat.pointsMargeLisses = horizontalCurve(120, 0, 720);
    etat.dessin = cv::Mat(300, 800, CV_8UC3, cv::Scalar(40, 40, 40));
    const BilanEtape statut = analyzeMargin(etat);
    EXPECT_FALSE(statut.arret);
    EXPECT_EQ(etat.dents.size(), 8u);
    EXPECT_EQ(etat.sinus.size(), 9u);
    EXPECT_EQ(sortie.ecritures, std::vector<std::string>{"drawing4.jpg"});
    const cv::Mat ecrit = sortie.images["drawing4.jpg"];
    ASSERT_FALSE(ecrit.empty());
    const cv::Vec3b dent = ecrit.at<cv::Vec3b>(marge[etat.dents[0]]);
    EXPECT_LT(dent[0], 60);
    EXPECT_GT(dent[1], 200);
    EXPECT_LT(dent[2], 60);

    // A toothless margin is a result too: the run goes on, the picture is written.
    SortieMemoire sortieVide;
    EtatAnalyse vide(sortieVide);
    vide.pointsMarge = horizontalCurve(120, 0, 720);
    vide.pointsMargeLisses = vide.pointsMarge;
    vide.dessin = cv::Mat(300, 800, CV_8UC3, cv::Scalar(40, 40, 40));
    EXPECT_FALSE(analyzeMargin(vide).arret);
    EXPECT_TRUE(vide.dents.empty());
    EXPECT_EQ(sortieVide.writes("drawing4.jpg"), 1);
}
