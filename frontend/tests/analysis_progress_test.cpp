// What the window reads in the analysis program's output: progress, stage,
// last line, counts, and the closing line of a run.

#include "analysis_progress.h"

#include <QtTest>

#include <csignal>
#include <string>
#include <vector>

// Feeds text to SuiviAnalyse as two pipes would deliver it and checks what it makes of each
// completed line: a progress in thousandths, a stage name, a tooth count and the last thing said.
// readOutput() and readErrors() stand for the two streams, and finish() marks their end. The other
// tests go from the results table to a number with countMeasuredTeeth(), and from a filled
// IssueAnalyse to the sentence shown to the user with isComplete() and describeOutcome(). A
// tracker keeps state from line to line, so the order of the calls within a test matters.
class AnalysisProgressTest : public QObject {
    Q_OBJECT

private slots:
    // One tracker reads the rows in order, so an expected value depends on the rows above it: "pp"
    // leaves 970 after "gg" but 980 after "yyyy". Segmentation runs from 30 to 950, so step k of N
    // gives 30 + 920 * k / N: 1/8 gives 145, 3/8 gives 375 and 8/8 gives 950.
    void markersAndSegmentationStepsMoveTheProgress() {
        struct Pas {
            bool erreurs;
            std::string ligne;
            int progression;
            std::string etape;
        };
        // The sample's run, with the segmentation lines on standard error.
        const std::vector<Pas> pas = {
            {false, "opencv version : 4.6", 10, "Lecture de l'image"},
            {false, "aa", 20, "Segmentation de la feuille"},
            {false, "bb", 30, "Segmentation de la feuille"},
            {true, "segmentation 1/8", 145, "Segmentation de la feuille, itération 1 sur 8"},
            {true, "segmentation 3/8", 375, "Segmentation de la feuille, itération 3 sur 8"},
            {true, "segmentation 8/8", 950, "Segmentation de la feuille, itération 8 sur 8"},
            {false, "cc", 950, "Orientation de la feuille"},
            {false, "dd", 955, "Contour de la feuille"},
            {false, "ff", 965, "Parcours de la marge"},
            {false, "gg", 970, "Recherche des dents et des sinus"},
            {false, "pp", 970, "Recherche des dents et des sinus"},  // not a stage of its own
            {false, "sinuses found : 9", 975, "Recherche des dents et des sinus"},
            {false, "teeth found : 8", 975, "Recherche des dents et des sinus"},
            {false, "yyyy", 980, "Mesure des dents"},
            {false, "pp", 980, "Mesure des dents"},
            {false, "i=0", 980, "Mesure des dents"},
            {false, "enPlusAGauche860enPlusADroite795nbGauche+nbDroite5811", 990, "Symétrie des dents"},
        };
        SuiviAnalyse suivi;
        QCOMPARE(suivi.progression(), 0);
        // The line end added here is what completes a line for the tracker. The failure message is
        // the line fed, which tells the failing row in the loop.
        for (const Pas& p : pas) {
            if (p.erreurs)
                suivi.readErrors(p.ligne + "\n");
            else
                suivi.readOutput(p.ligne + "\n");
            QVERIFY2(suivi.progression() == p.progression, p.ligne.c_str());
            QCOMPARE(suivi.etape(), p.etape);
        }
        QCOMPARE(suivi.dentsTrouvees(), std::optional<int>(8));
    }

    // The bar has no measurable length from "bb" to the first segmentation line. Step 0/8 gives
    // 30, the value "bb" already gave, so the progress number cannot show the difference:
    // progressionInconnue() is what changes.
    void segmentationIsOfUnknownLengthUntilItsFirstStep() {
        SuiviAnalyse suivi;
        suivi.readOutput("opencv version : 4.6\naa\n");
        QVERIFY(!suivi.progressionInconnue());
        suivi.readOutput("bb\n");
        QVERIFY(suivi.progressionInconnue());
        suivi.readErrors("segmentation 0/8\n");
        QVERIFY(!suivi.progressionInconnue());
        QCOMPARE(suivi.progression(), 30);
        // Without progress lines, the stretch ends with the next marker.
        SuiviAnalyse sansLignes;
        sansLignes.readOutput("bb\ncc\n");
        QVERIFY(!sansLignes.progressionInconnue());
        QCOMPARE(sansLignes.progression(), 950);
    }

    // Read by itself, 2/8 would give 30 + 230 = 260 and "aa" would give 20. Both arrive after "cc"
    // has set 950, so neither the number nor the stage may move.
    void progressNeverGoesBack() {
        SuiviAnalyse suivi;
        suivi.readOutput("opencv version : 4.6\naa\nbb\ncc\n");
        suivi.readErrors("segmentation 2/8\n");  // late on its stream
        suivi.readOutput("aa\n");
        QCOMPARE(suivi.progression(), 950);
        QCOMPARE(suivi.etape(), std::string("Orientation de la feuille"));
    }

    // The empty value stands for a well-formed progress line sent on standard output, where it
    // must not count. The other rows go to standard error and are malformed: 9/8 would overshoot
    // the end of segmentation at 950, and 3/0 would divide by zero. Progress must stay at the 30
    // set by "bb".
    void onlyExactProgressLinesCount_data() {
        QTest::addColumn<QString>("ligne");
        QTest::newRow("on standard output") << "";
        QTest::newRow("k above N") << "segmentation 9/8";
        QTest::newRow("no N") << "segmentation 3/0";
        QTest::newRow("negative") << "segmentation -1/8";
        QTest::newRow("trailing text") << "segmentation 3/8 fini";
        QTest::newRow("leading space") << " segmentation 3/8";
        QTest::newRow("other word") << "segmentations 3/8";
    }
    void onlyExactProgressLinesCount() {
        QFETCH(QString, ligne);
        SuiviAnalyse suivi;
        suivi.readOutput("bb\n");
        if (ligne.isEmpty())
            suivi.readOutput("segmentation 3/8\n");
        else
            suivi.readErrors(ligne.toStdString() + "\n");
        QCOMPARE(suivi.progression(), 30);
        // Whatever is not a progress line is something the program said.
        QCOMPARE(suivi.derniereLigne(), ligne.isEmpty() ? std::string("segmentation 3/8") : ligne.toStdString());
    }

    void linesSplitBetweenPiecesAreWhole() {
        SuiviAnalyse suivi;
        // The pieces cut words, a line end and a number. Joined, they hold three lines, the last
        // being "teeth found : 12": reading the count before its line end came would give 1
        // instead of 12.
        for (const char* morceau : {"opencv ver", "sion : 4.6\na", "a\r\nteeth f", "ound : 1", "2\n"})
            suivi.readOutput(morceau);
        // Half a progress line moves nothing. Once completed it is 4/8, worth 490, which is below
        // the 975 already reached, and as a progress line it does not replace the last line
        // either.
        suivi.readErrors("segmentation 4");
        QCOMPARE(suivi.progression(), 975);
        QCOMPARE(suivi.dentsTrouvees(), std::optional<int>(12));
        suivi.readErrors("/8\n");
        QCOMPARE(suivi.derniereLigne(), std::string("teeth found : 12"));
    }

    void lastLineComesFromEitherStreamAndIncludesAnUnendedOne() {
        SuiviAnalyse suivi;
        QCOMPARE(suivi.derniereLigne(), std::string());
        suivi.readOutput("aa\nbb\n");
        suivi.readErrors("segmentation 1/8\n");
        QCOMPARE(suivi.derniereLigne(), std::string("bb"));
        suivi.readErrors("terminate called after throwing an instance of 'std::bad_alloc'\n");
        suivi.readOutput("\n   \n");  // blank lines say nothing
        QCOMPARE(suivi.derniereLigne(), std::string("terminate called after throwing an instance of 'std::bad_alloc'"));
        // This text has no line end, so it is held back and the earlier message stays the last
        // line until finish() says nothing more will come.
        suivi.readOutput("Erreur à getAllPointsOfContour : contour.size()=0");
        QCOMPARE(suivi.derniereLigne(), std::string("terminate called after throwing an instance of 'std::bad_alloc'"));
        suivi.finish();
        QCOMPARE(suivi.derniereLigne(), std::string("Erreur à getAllPointsOfContour : contour.size()=0"));
    }

    // The header, the blank line and the statistics must not be counted, although the statistics
    // also hold semicolons and numbers. The row of twelve makes sure that a tooth number of two
    // digits counts once.
    void measuredTeethAreTheTableToothLines_data() {
        QTest::addColumn<QString>("tableau");
        QTest::addColumn<int>("dents");
        const QString entete = "Dent;\"largeur dents (mm)\";\r\n";
        const QString statistiques = "Minimum;211667,00;\r\nProfondeur max :;0,00\r\n";
        QTest::newRow("none, statistics only") << entete + "\r\n" + statistiques << 0;
        QTest::newRow("three") << entete + "1;6,03;\r\n2;18,31;\r\n3;0,89;\r\n\r\n" + statistiques << 3;
        // The lambda is called on the spot to build twelve tooth lines. The + operators bind
        // tighter than <<, so the whole concatenation fills one column.
        QTest::newRow("twelve") << entete + [] {
            QString l;
            for (int i = 1; i <= 12; ++i) l += QString::number(i) + ";1,00;\r\n";
            return l;
        }() + "\r\n" + statistiques << 12;
        QTest::newRow("empty file") << "" << 0;
        QTest::newRow("header only") << entete << 0;
    }
    void measuredTeethAreTheTableToothLines() {
        QFETCH(QString, tableau);
        QFETCH(int, dents);
        QCOMPARE(countMeasuredTeeth(tableau.toStdString()), dents);
    }

    // An absent count (-1) differs from a count of zero: no table with status 0 gives "sans table
    // de résultats", while an empty table gives "0 dent mesurée". Zero and one take the singular.
    // The last line is quoted when something is missing or went wrong, and left out of a normal
    // ending.
    void closingLineSaysHowTheRunEnded_data() {
        QTest::addColumn<bool>("demarre");
        QTest::addColumn<bool>("signale");
        QTest::addColumn<int>("statut");
        QTest::addColumn<bool>("arretee");
        QTest::addColumn<int>("trouvees");  // -1: never printed
        QTest::addColumn<int>("mesurees");  // -1: no table
        QTest::addColumn<QString>("derniere");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("complete") << true << false << 0 << false << 8 << 6 << "enPlusAGauche1" << true
                                  << "Analyse terminée : 8 dents trouvées, 6 dents mesurées.";
        QTest::newRow("one of one") << true << false << 0 << false << 1 << 1 << "x" << true
                                    << "Analyse terminée : 1 dent trouvée, 1 dent mesurée.";
        QTest::newRow("no tooth") << true << false << 0 << false << 0 << 0
                                  << "aucune dent mesurable : liste des dents ou des sinus vide" << true
                                  << "Analyse terminée : 0 dent trouvée, 0 dent mesurée.";
        QTest::newRow("no table") << true << false << 0 << false << 3 << -1 << "bug !" << true
                                  << "Analyse terminée sans table de résultats ; dernière ligne : «\u00a0bug !\u00a0».";
        QTest::newRow("no margin") << true << false << 1 << false << -1 << -1
                                   << "Erreur à getAllPointsOfContour : contour.size()=0" << false
                                   << "Analyse interrompue (statut 1) ; dernière ligne : «\u00a0Erreur à "
                                      "getAllPointsOfContour : contour.size()=0\u00a0».";
        // A status of 255 is told as -1, because a process hands back just the low byte of its
        // status.
        QTest::newRow("unreadable") << true << false << 255 << false << -1 << -1
                                    << "Cannot read the image: leaflet.jpg" << false
                                    << "Analyse interrompue (statut -1) ; dernière ligne : «\u00a0Cannot read the "
                                       "image: leaflet.jpg\u00a0».";
        QTest::newRow("crash") << true << true << int(SIGSEGV) << false << -1 << -1 << "bb" << false
                               << "Analyse interrompue : arrêt brutal du programme (signal " +
                                      QString::number(SIGSEGV) + ") ; dernière ligne : «\u00a0bb\u00a0».";
        // Stopping also ends the program by a signal, so the user's request has to win over the
        // wording used for a crash.
        QTest::newRow("stopped") << true << true << int(SIGKILL) << true << -1 << -1 << "bb" << false
                                 << "Analyse interrompue à la demande de l'utilisateur ; dernière ligne : «\u00a0bb\u00a0».";
        QTest::newRow("silent") << true << false << 1 << false << -1 << -1 << "" << false
                                << "Analyse interrompue (statut 1) ; aucune ligne écrite.";
        QTest::newRow("not started") << false << false << 0 << false << -1 << -1 << "" << false
                                     << "Analyse interrompue : le programme n'a pas pu être lancé (pas là).";
    }
    void closingLineSaysHowTheRunEnded() {
        QFETCH(bool, demarre);
        QFETCH(bool, signale);
        QFETCH(int, statut);
        QFETCH(bool, arretee);
        QFETCH(int, trouvees);
        QFETCH(int, mesurees);
        QFETCH(QString, derniere);
        QFETCH(bool, complete);
        QFETCH(QString, attendu);
        IssueAnalyse issue;
        issue.fin.demarre = demarre;
        issue.fin.signale = signale;
        issue.fin.statut = statut;
        issue.fin.erreur = demarre ? "" : "pas là";
        issue.arreteeParUtilisateur = arretee;
        // A negative column leaves the optional empty, which is how "not known" reaches
        // describeOutcome().
        if (trouvees >= 0) issue.dentsTrouvees = trouvees;
        if (mesurees >= 0) issue.dentsMesurees = mesurees;
        issue.derniereLigne = derniere.toStdString();
        QCOMPARE(isComplete(issue), complete);
        QCOMPARE(QString::fromStdString(describeOutcome(issue)), attendu);
    }

    // For a scan of several leaves the progress is 950 * k / N cut to a whole number: 1/3 gives
    // 316, 2/3 gives 633 and 3/3 gives 950. A leaf number above N, or a line without its colon,
    // leaves the 633 in place.
    void aWholeScanRunTellsItsLeavesAndItsSum() {
        SuiviAnalyse suivi;
        const std::vector<std::pair<std::string, int>> lignes = {
            {"opencv version : 4.6", 10},
            {"Feuille 1/3 : 0 dents, 0 mesurées, limbe mesuré.", 316},
            {"Feuille 2/3 : touchante, non mesurée.", 633},
            {"Feuille 9/3 : rien", 633},      // not a leaf of this run
            {"Feuille 2/3 sans deux-points", 633},
            {"Feuille 3/3 : 80 dents, 79 mesurées, limbe mesuré.", 950},
            {"Feuilles trouvées : 3 ; mesurées : 2.", 950},
        };
        for (const auto& [ligne, progression] : lignes) {
            suivi.readOutput(ligne + "\n");
            QVERIFY2(suivi.progression() == progression, ligne.c_str());
        }
        QCOMPARE(suivi.etape(), std::string("Feuille 3 sur 3 mesurée"));

        IssueAnalyse issue;
        // With this flag set, a successful run is summed up by the program's own last line instead
        // of the tooth counts. A nonzero status still takes the wording of an interrupted run.
        issue.feuilles = true;
        issue.fin.demarre = true;
        issue.derniereLigne = suivi.derniereLigne();
        QCOMPARE(describeOutcome(issue), std::string("Analyse terminée : Feuilles trouvées : 3 ; mesurées : 2."));
        // A failure says so as for any run.
        issue.fin.statut = 1;
        issue.derniereLigne = "Aucune feuille trouvée dans l'image.";
        QCOMPARE(describeOutcome(issue),
                 std::string("Analyse interrompue (statut 1) ; dernière ligne : «\u00a0Aucune feuille trouvée dans "
                             "l'image.\u00a0»."));
    }
};

// No widget is used, so a main without a graphical application is enough. The class with Q_OBJECT
// is defined in a .cpp file, which is why the generated .moc is included after it.
QTEST_GUILESS_MAIN(AnalysisProgressTest)
#include "analysis_progress_test.moc"
