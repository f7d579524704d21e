// Teeth and sinuses found on generated leaves, against the generator's truth.
// The detection rules are fixed; these figures check that the stage finds
// what a leaf of each shape lets it find, and nothing else.

#include "leaf_generator.h"
#include "run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace revadivo;
using cv::Point;

namespace {

struct CasFeuille {
    const char* nom;
    leafgen::ParametresFeuille parametres;
};

leafgen::ParametresFeuille smallLeaf() {
    leafgen::ParametresFeuille p;
    p.largeur = 800;
    p.hauteur = 500;
    p.nombreDents = 8;
    p.hauteurDent = 60.0;
    return p;
}

std::vector<CasFeuille> leaves() {
    std::vector<CasFeuille> cas;
    auto ajouter = [&](const char* nom, auto reglage) {
        leafgen::ParametresFeuille p = smallLeaf();
        reglage(p);
        cas.push_back({nom, p});
    };
    ajouter("8 teeth", [](leafgen::ParametresFeuille&) {});
    ajouter("5 tall teeth", [](leafgen::ParametresFeuille& p) {
        p.nombreDents = 5;
        p.hauteurDent = 90.0;
    });
    ajouter("12 small teeth", [](leafgen::ParametresFeuille& p) {
        p.nombreDents = 12;
        p.hauteurDent = 30.0;
        p.graine = 2;
    });
    ajouter("leaning left", [](leafgen::ParametresFeuille& p) {
        p.nombreDents = 7;
        p.asymetrie = -0.6;
        p.graine = 3;
    });
    ajouter("symmetric and sharp", [](leafgen::ParametresFeuille& p) {
        p.nombreDents = 7;
        p.asymetrie = 0.0;
        p.arrondi = 0.0;
        p.graine = 4;
    });
    ajouter("rounded", [](leafgen::ParametresFeuille& p) {
        p.nombreDents = 7;
        p.arrondi = 0.7;
        p.graine = 5;
    });
    ajouter("doubly serrate", [](leafgen::ParametresFeuille& p) {
        p.nombreDents = 5;
        p.hauteurDent = 80.0;
        p.sousDents = 2;
        p.hauteurSousDent = 12.0;
        p.graine = 6;
    });
    ajouter("leaf at the bottom", [](leafgen::ParametresFeuille& p) {
        p.feuilleEnBas = true;
        p.graine = 7;
    });
    ajouter("leaf at the bottom, leaning right", [](leafgen::ParametresFeuille& p) {
        p.feuilleEnBas = true;
        p.nombreDents = 6;
        p.asymetrie = 0.5;
        p.graine = 8;
    });
    ajouter("tilted and wavy", [](leafgen::ParametresFeuille& p) {
        p.inclinaison = 0.05;
        p.ondulation = 20.0;
        p.graine = 9;
    });
    ajouter("noisy", [](leafgen::ParametresFeuille& p) {
        p.hauteurDent = 45.0;
        p.bruit = 15.0;
        p.graine = 10;
    });
    return cas;
}

/// Runs the stages up to the teeth; false when one stops.
bool runUpToTeeth(EtatAnalyse& etat) { return !runStages(etat, nullptr, "margin analysis").arret; }

/// Truth in the analysed frame: a leaf at the bottom is turned half a turn.
ListePoints analysedFrame(const std::vector<Point>& points, const leafgen::ParametresFeuille& p) {
    ListePoints r = points;
    if (p.feuilleEnBas)
        for (Point& q : r) q = Point(p.largeur - 1 - q.x, p.hauteur - 1 - q.y);
    return r;
}

/// Index of the nearest point and its distance.
std::pair<int, double> nearest(Point p, const ListePoints& points) {
    std::pair<int, double> meilleur{-1, 1e18};
    for (int i = 0; i < static_cast<int>(points.size()); ++i)
        if (distance(p, points[i]) < meilleur.second) meilleur = {i, distance(p, points[i])};
    return meilleur;
}

constexpr double TOLERANCE = 10.0;  // px; teeth here are 70 to 180 px apart

}  // namespace

TEST(TeethDetection, GeneratedLeavesMatchTheirTruth) {
    for (const CasFeuille& c : leaves()) {
        SCOPED_TRACE(c.nom);
        const leafgen::FeuilleGeneree feuille = leafgen::generateLeaf(c.parametres);
        ASSERT_FALSE(feuille.image.empty()) << feuille.erreur;
        SortieMemoire sortie;
        EtatAnalyse etat(sortie);
        etat.image = feuille.image.clone();
        ASSERT_TRUE(runUpToTeeth(etat));
        const ListePoints pointes = analysedFrame(feuille.verite.pointes, c.parametres);
        const ListePoints vraisSinus = analysedFrame(feuille.verite.sinus, c.parametres);

        // Every tooth found is a true tip (never a secondary tooth, never a
        // sinus), each tip found once; the same for sinuses.
        std::vector<int> trouvee(pointes.size(), 0);
        for (int i : etat.dents) {
            const auto [k, d] = nearest(etat.pointsMarge[i], pointes);
            EXPECT_LE(d, TOLERANCE) << "tooth at " << etat.pointsMarge[i];
            if (k >= 0) ++trouvee[static_cast<size_t>(k)];
        }
        for (int n : trouvee) EXPECT_LE(n, 1);
        std::vector<int> sinusTrouve(vraisSinus.size(), 0);
        for (int i : etat.sinus) {
            const auto [k, d] = nearest(etat.pointsMarge[i], vraisSinus);
            EXPECT_LE(d, TOLERANCE) << "sinus at " << etat.pointsMarge[i];
            if (k >= 0) ++sinusTrouve[static_cast<size_t>(k)];
        }
        for (int n : sinusTrouve) EXPECT_LE(n, 1);

        // Every true tip is found but for two at each end of the margin: the
        // first and last candidates are trimmed, and the first or last true
        // tooth may lie before the first crossing examined or after the last.
        for (size_t k = 2; k + 2 < pointes.size(); ++k)
            EXPECT_EQ(trouvee[k], 1) << "true tip " << k << " at " << pointes[k];
        // Sinuses and teeth alternate along the margin.
        const int ecart = static_cast<int>(etat.sinus.size()) - static_cast<int>(etat.dents.size());
        EXPECT_LE(std::abs(ecart), 1);
    }
}

TEST(TeethDetection, MarginsWithoutSharpTeethGiveNone) {
    struct Cas {
        const char* nom;
        double hauteurDent;
        int nombreDents;
    };
    const Cas cas[] = {
        {"entire, tilted and wavy", 0.0, 8},
        // Six teeth 35 px high, 133 px apart: about 124 degrees between
        // neighbouring sinuses, a flat pair for the first pass (over 110).
        {"wide low teeth", 35.0, 6},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        leafgen::ParametresFeuille p = smallLeaf();
        p.hauteurDent = c.hauteurDent;
        p.nombreDents = c.nombreDents;
        p.inclinaison = 0.03;
        p.ondulation = 20.0;
        p.graine = 11;
        const leafgen::FeuilleGeneree feuille = leafgen::generateLeaf(p);
        ASSERT_FALSE(feuille.image.empty()) << feuille.erreur;
        SortieMemoire sortie;
        EtatAnalyse etat(sortie);
        etat.image = feuille.image.clone();
        ASSERT_TRUE(runUpToTeeth(etat));
        EXPECT_GT(etat.pointsMarge.size(), 500u);
        EXPECT_TRUE(etat.dents.empty());
        EXPECT_TRUE(etat.sinus.empty());
    }
}
