// The measuring stages at the end of whole runs on generated leaves: every
// series has the length the teeth and sinuses call for, and the fast forms
// give exactly what the literal full-size forms give.

#include "leaf_generator.h"
#include "measure_literal.h"
#include "measurement.h"
#include "pruning.h"
#include "run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace revadivo;
using testsupport::doublySerrateLeaf;

namespace {

struct Feuille {
    const char* nom;
    leafgen::ParametresFeuille par;
};

// The four generated margins to measure. Each push_back copies p, so later changes to p do not
// reach the cases already listed.
std::vector<Feuille> feuilles() {
    std::vector<Feuille> f;
    leafgen::ParametresFeuille p;
    p.largeur = 900;
    p.hauteur = 600;
    p.nombreDents = 8;
    p.hauteurDent = 60;
    f.push_back({"plain", p});
    // Set on top of the previous case: this leaf keeps the 900 x 600 size and the 8 teeth of 60
    // px. The next two cases assign p anew.
    p.asymetrie = -0.4;
    p.inclinaison = 0.05;
    p.feuilleEnBas = true;
    p.graine = 3;
    f.push_back({"turned, tilted", p});
    p = doublySerrateLeaf();
    p.ondulation = 20;
    f.push_back({"doubly serrate, wavy", p});
    p = leafgen::ParametresFeuille();
    p.largeur = 700;
    p.hauteur = 500;
    p.nombreDents = 3;
    p.hauteurDent = 90;
    p.arrondi = 0.4;
    p.graine = 8;
    f.push_back({"three round teeth", p});
    return f;
}

}  // namespace

TEST(MeasureLeaves, SeriesLengthsAndLiteralFormsOnGeneratedLeaves) {
    int dentsMesurees = 0;
    for (const Feuille& f : feuilles()) {
        SCOPED_TRACE(f.nom);
        SortieMemoire sortie;
        EtatAnalyse etat(sortie);
        etat.image = leafgen::generateLeaf(f.par).image;

        // Stops once the teeth and sinuses are known, before any measuring, so that both forms
        // start from the same margin.
        ASSERT_FALSE(runStages(etat, nullptr, "margin analysis").arret);
        // The literal forms work on a copy taken here.
        SortieMemoire sortieLente;
        // Copying the state copies only the headers of its cv::Mat members; the pixels stay
        // shared. The drawing is therefore cloned below, and the output redirected, so that
        // neither form leaves traces in what is checked of the other.
        EtatAnalyse lent = etat;
        lent.sortie = &sortieLente;
        lent.dessin = etat.dessin.clone();
        // Drops what the earlier stages wrote; the line and file counts below concern the
        // measuring stages alone.
        sortie.clear();
        ASSERT_FALSE(runStages(etat, "per-tooth pass", "depth drawing").arret);

        const int nD = static_cast<int>(etat.dents.size()), nS = static_cast<int>(etat.sinus.size());
        const int dec = etat.decalage;
        // The shift between the two lists: 1 when the margin starts on a sinus, 0 when it starts
        // on a tooth. All the expected counts rest on it.
        ASSERT_EQ(dec, sinusFirst(etat.dents, etat.sinus, etat.pointsMarge) ? 1 : 0);
        const size_t dents = measuredTeeth(etat.dents, etat.sinus, dec).size();
        size_t sinus = 0;
        // Sinus i + dec lies between teeth i and i + 1, so both teeth and the sinus must exist.
        // With 3 teeth, 4 sinuses and dec = 1, i takes 0 and 1: two sinuses.
        for (int i = 0; i + 1 < nD && i < nS - dec; ++i) ++sinus;
        EXPECT_GE(nD, 2);
        for (const Serie* s : {&etat.largeursDents, &etat.hauteursDents, &etat.rapportsHauteurLargeur,
                               &etat.anglesDents, &etat.anglesApicaux, &etat.symetriesCentre,
                               &etat.symetriesPerpendiculaire})
            EXPECT_EQ(s->size(), dents);
        for (const Serie* s : {&etat.largeursSinus, &etat.hauteursSinus, &etat.anglesSinus})
            EXPECT_EQ(s->size(), sinus);
        dentsMesurees += static_cast<int>(dents);

        // One "i=" line per pair of neighbouring teeth; the two count lines
        // of tooth d = 1 when it is measured.
        int lignesI = 0, lignesComptes = 0;
        for (const std::string& l : sortie.lignes) {
            // rfind with position 0 can only match at the start of the line, so this is a prefix
            // test.
            lignesI += l.rfind("i=", 0) == 0;
            lignesComptes += l.rfind("enPlusAGauche", 0) == 0;
        }
        EXPECT_EQ(lignesI, std::max(nD - 1, 0));
        // Tooth 1 is measured only if the sinus after it, number 1 + dec, exists.
        const bool dentUn = 1 < nS - dec && 1 < nD;
        EXPECT_EQ(lignesComptes, dentUn ? 2 : 0);
        EXPECT_EQ(sortie.writes("gauche.jpg"), dentUn ? 2 : 0);
        bool apical = false;
        // A NaN angle keeps its place in the series, as the length check above requires, but does
        // not count as a reason to write the apical picture.
        for (double a : etat.anglesApicaux) apical = apical || !std::isnan(a);
        EXPECT_EQ(sortie.writes("drawing77.jpg"), apical ? 1 : 0);

        // The literal forms on the same margin.
        ASSERT_TRUE(literal::measureTeeth(lent));
        literal::measureSymmetry(lent);
        const literal::Profondeur p =
            literal::maxDepth(lent.pointsMarge, lent.dents, lent.sinus, lent.decalage, lent.imageFeuille);
        // Apical angles can be NaN, which is unequal to itself, so a plain == on two such series
        // would fail even when they agree.
        EXPECT_TRUE(testsupport::sameSeries(etat.largeursDents, lent.largeursDents));
        EXPECT_TRUE(testsupport::sameSeries(etat.hauteursDents, lent.hauteursDents));
        EXPECT_TRUE(testsupport::sameSeries(etat.rapportsHauteurLargeur, lent.rapportsHauteurLargeur));
        EXPECT_TRUE(testsupport::sameSeries(etat.anglesDents, lent.anglesDents));
        EXPECT_TRUE(testsupport::sameSeries(etat.anglesApicaux, lent.anglesApicaux));
        EXPECT_TRUE(testsupport::sameSeries(etat.largeursSinus, lent.largeursSinus));
        EXPECT_TRUE(testsupport::sameSeries(etat.hauteursSinus, lent.hauteursSinus));
        EXPECT_TRUE(testsupport::sameSeries(etat.anglesSinus, lent.anglesSinus));
        EXPECT_TRUE(testsupport::sameSeries(etat.symetriesCentre, lent.symetriesCentre));
        EXPECT_TRUE(testsupport::sameSeries(etat.symetriesPerpendiculaire, lent.symetriesPerpendiculaire));
        EXPECT_TRUE(testsupport::samePixels(etat.dessinApical, lent.dessinApical));
        // Compared without tolerance, ends included: both searches must choose the same candidate,
        // not merely one of about the same depth.
        EXPECT_EQ(etat.profondeurMax, p.profondeur);
        EXPECT_EQ(etat.segmentProfondeurMax.p1, p.segmentProfondeur.p1);
        EXPECT_EQ(etat.segmentProfondeurMax.p2, p.segmentProfondeur.p2);
        EXPECT_EQ(etat.segmentEntreDents.p1, p.segmentEntreDents.p1);
        EXPECT_EQ(etat.segmentEntreDents.p2, p.segmentEntreDents.p2);
        // Two searches that both find nothing would agree on 0, so a real depth is required too.
        EXPECT_GT(etat.profondeurMax, 0.0);
    }
    // Keeps the comparisons from passing on series that are nearly all empty.
    EXPECT_GT(dentsMesurees, 10);
}
