// The window's teeth logic apart from the window: reading the run's files,
// taking clicks to the margin, the alternation check, the count of changes,
// undo, and the lists written back for a corrected run.

#include "teeth_correction.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace correction;

namespace {

/// A straight margin along y = 50, x from 0 to 99, index = x.
std::vector<Pixel> straightMargin() {
    std::vector<Pixel> marge;
    for (int x = 0; x < 100; ++x) marge.push_back({x, 50});
    return marge;
}

Marque at(int indice) { return {double(indice), 50.0, indice}; }

/// Teeth at 20, 40, 60 and sinuses at 30, 50 on the straight margin.
FichierDents detected() {
    FichierDents f;
    f.largeur = 100;
    f.hauteur = 100;
    f.source = "détection";
    f.marge = straightMargin();
    f.dents = {at(20), at(40), at(60)};
    f.sinus = {at(30), at(50)};
    return f;
}

std::vector<int> indices(const std::vector<Marque>& marques) {
    std::vector<int> v;
    for (const Marque& m : marques) v.push_back(m.indice);
    return v;
}

}  // namespace

class TeethCorrectionTest : public QObject {
    Q_OBJECT

private slots:
    void clicksSnapToTheNearestMarginPixel() {
        const std::vector<Pixel> marge = {{10, 10}, {11, 10}, {12, 11}, {11, 10}};
        QCOMPARE(snapToMargin(marge, 12.4, 14.0, 20), std::optional<int>(2));
        // The margin passes twice over (11, 10): the first pass is taken.
        QCOMPARE(snapToMargin(marge, 11, 9, 20), std::optional<int>(1));
        QCOMPARE(snapToMargin(marge, 11, 40, 20), std::optional<int>());
        QCOMPARE(snapToMargin({}, 0, 0, 20), std::optional<int>());
    }

    void alternationBreaksAreLocated_data() {
        QTest::addColumn<std::vector<int>>("dents");
        QTest::addColumn<std::vector<int>>("sinus");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("tooth first and last") << std::vector<int>{20, 40} << std::vector<int>{30} << QString();
        QTest::newRow("sinus first and last") << std::vector<int>{30} << std::vector<int>{20, 40} << QString();
        QTest::newRow("nothing") << std::vector<int>{} << std::vector<int>{} << QString();
        QTest::newRow("two teeth") << std::vector<int>{20, 40, 45} << std::vector<int>{30}
                                   << QStringLiteral("deux dents se suivent le long de la marge, vers (40, 50) et (45, 50)");
        QTest::newRow("two sinuses") << std::vector<int>{20} << std::vector<int>{30, 35}
                                     << QStringLiteral("deux sinus se suivent le long de la marge, vers (30, 50) et (35, 50)");
        QTest::newRow("same pixel") << std::vector<int>{20, 40} << std::vector<int>{30, 40}
                                    << QStringLiteral("une dent et un sinus sont sur le même point de la marge, vers (40, 50)");
    }

    void alternationBreaksAreLocated() {
        QFETCH(std::vector<int>, dents);
        QFETCH(std::vector<int>, sinus);
        QFETCH(QString, attendu);
        std::vector<Marque> d, s;
        for (int i : dents) d.push_back(at(i));
        for (int i : sinus) s.push_back(at(i));
        const auto ou = findAlternationBreak(d, s);
        QCOMPARE(ou ? QString::fromStdString(*ou) : QString(), attendu);
    }

    void addRemoveUndoAndBackToDetected() {
        Correction c;
        c.start(detected(), detected());
        QVERIFY(!c.changedSinceRun());
        QCOMPARE(describeChanges(c.changes()), std::string("Aucune correction"));

        // A click 3 pixels off the margin lands on it, in margin order.
        QVERIFY(c.add(Genre::dent, 80.4, 53, 5));
        QCOMPARE(indices(c.dents()), (std::vector<int>{20, 40, 60, 80}));
        QCOMPARE(c.dents().back().y, 50.0);
        QVERIFY(c.add(Genre::sinus, 70, 48, 5));
        QCOMPARE(indices(c.sinus()), (std::vector<int>{30, 50, 70}));
        // Too far from the margin: nothing changes, nothing to undo for it.
        QVERIFY(!c.add(Genre::dent, 10, 90, 5));
        // A click on a mark removes the nearest one within reach.
        QVERIFY(c.removeNear(21, 51, 3));
        QVERIFY(!c.removeNear(90, 50, 3));
        QCOMPARE(indices(c.dents()), (std::vector<int>{40, 60, 80}));
        QVERIFY(c.changedSinceRun());
        const Bilan b = c.changes();
        QCOMPARE(b.dentsAjoutees, 1);
        QCOMPARE(b.dentsRetirees, 1);
        QCOMPARE(b.sinusAjoutes, 1);
        QCOMPARE(b.sinusRetires, 0);
        QCOMPARE(describeChanges(b), std::string("Correction : 1 dent ajoutée, 1 dent retirée, 1 sinus ajouté"));

        QVERIFY(c.undo());  // the removal
        QCOMPARE(indices(c.dents()), (std::vector<int>{20, 40, 60, 80}));
        c.backToDetected();
        QVERIFY(!c.changedSinceRun());
        QVERIFY(c.undo());  // back to before "back to detected"
        QCOMPARE(indices(c.sinus()), (std::vector<int>{30, 50, 70}));
        QVERIFY(c.undo());
        QVERIFY(c.undo());
        QVERIFY(!c.undo());
        QVERIFY(!c.changedSinceRun());
    }

    void countsAreAgainstTheDetectorEvenAfterACorrectedRun() {
        FichierDents corrige = detected();
        corrige.source = "corrections";
        corrige.dents = {at(40), at(60)};
        corrige.sinus = {at(50)};
        Correction c;
        c.start(corrige, detected());
        QVERIFY(!c.changedSinceRun());
        QCOMPARE(describeChanges(c.changes()), std::string("Correction : 1 dent retirée, 1 sinus retiré"));
        QVERIFY(c.removeNear(40, 50, 1));
        QVERIFY(c.removeNear(60, 50, 1));
        QCOMPARE(describeChanges(c.changes()), std::string("Correction : 3 dents retirées, 1 sinus retiré"));
    }

    void theCorrectedListsReadBackAsATeethFile() {
        Correction c;
        c.start(detected(), detected());
        QVERIFY(c.add(Genre::dent, 80, 50, 1));
        const auto j = nlohmann::json::parse(c.describeAsTeethFile("feuille.jpg", 100, 100));
        QCOMPARE(j.at("image"), "feuille.jpg");
        QCOMPARE(j.at("dents").size(), size_t(4));
        QCOMPARE(j.at("dents")[3].at("x"), 80.0);
        QCOMPARE(j.at("dents")[3].at("indice"), 80);
        QCOMPARE(j.at("sinus").size(), size_t(2));
    }

    void teethFileIsReadAndRefusedWhenMalformed() {
        const std::string texte = R"({"image": "leaflet.jpg", "largeur": 1600, "hauteur": 1100, "source": "détection",
            "complet": true, "demi_tour": true, "marge": [[1, 2], [3, 4]],
            "dents": [{"x": 3, "y": 4, "indice": 1}], "sinus": [{"x": 1, "y": 2, "indice": 0}],
            "mesures": [{"ligne": 1, "dent": {"x": 3, "y": 4, "indice": 1}}]})";
        const auto f = readTeethFile(texte);
        QVERIFY(f);
        QCOMPARE(f->largeur, 1600);
        QVERIFY(f->demiTour);
        QCOMPARE(f->marge.size(), size_t(2));
        QCOMPARE(f->marge[1].y, 4);
        QCOMPARE(f->dents[0].indice, 1);
        QCOMPARE(f->mesures.size(), size_t(1));
        QCOMPARE(f->mesures[0].ligne, 1);
        // Written before the half turn was recorded: not turned.
        QVERIFY(!readTeethFile(R"({"largeur": 1, "hauteur": 1, "marge": [], "dents": [], "sinus": []})")->demiTour);
        std::string raison;
        QVERIFY(!readTeethFile("{\"largeur\": 1", &raison));
        QVERIFY(!raison.empty());
        QVERIFY(!readTeethFile(R"({"largeur": 1, "hauteur": 1, "marge": []})"));
    }

    void tableReadsAsTheSpreadsheetShowsIt() {
        const auto lignes = readResultsTable(
            "Dent;\"largeur dents (mm)\";\"hauteur dents (mm)\";\r\n1;3,06;;\r\n\r\nMinimum;1,00;2,00;\r\n"
            "Profondeur max :;1,85\r\n");
        QCOMPARE(lignes.size(), size_t(5));
        QCOMPARE(lignes[0], (std::vector<std::string>{"Dent", "largeur dents (mm)", "hauteur dents (mm)"}));
        QCOMPARE(lignes[1], (std::vector<std::string>{"1", "3,06", ""}));
        QVERIFY(lignes[2].empty());
        QCOMPARE(lignes[4], (std::vector<std::string>{"Profondeur max :", "1,85"}));
        QVERIFY(readResultsTable("").empty());
    }
};

QTEST_APPLESS_MAIN(TeethCorrectionTest)
#include "teeth_correction_test.moc"
