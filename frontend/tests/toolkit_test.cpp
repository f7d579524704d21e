// The component layer: filters and default extensions of the dialogs, the
// image control's modes, the scroll box's range, alignment, the zoom rounding.

#include "Unit1.h"
#include "toolkit/components.h"
#include "toolkit/console.h"
#include "toolkit/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <optional>
#include <string>
#include <vector>

using namespace toolkit;

namespace {

/// A picture whose left half is red and right half blue.
QImage twoColours(int largeur, int hauteur) {
    QImage image(largeur, hauteur, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < hauteur; ++y)
        for (int x = largeur / 2; x < largeur; ++x) image.setPixelColor(x, y, Qt::blue);
    return image;
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

/// A bare form holding one scroll box with one image, shown and collecting error messages.
struct FormeNue {
    TForm forme;
    TScrollBox* boite;
    TImage* image;
    std::vector<std::string> erreurs;

    FormeNue() {
        forme.ClientWidth = 400;
        forme.ClientHeight = 300;
        forme.showError = [this](const std::string& m) { erreurs.push_back(m); };
        boite = new TScrollBox(&forme);
        boite->Parent = &forme;
        boite->Align = alClient;
        image = new TImage(&forme);
        image->Parent = boite;
        image->SetBounds(0, 0, 10, 10);
        forme.show();
    }
};

}  // namespace

class ToolkitTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dossier_;
    QString fichier(const QString& nom) const { return dossier_.filePath(nom); }

public:
    /// Run by hand, the tests need no display either.
    static void initMain() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private slots:
    void initTestCase() { QVERIFY(twoColours(100, 50).save(fichier("deux.jpg"), "JPG", 100)); }

    void nameFilters_data() {
        QTest::addColumn<QString>("filtre");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("jpeg") << "Image JPEG|*.jpg;*.jpeg" << "Image JPEG (*.jpg *.jpeg)";
        QTest::newRow("csv") << "Fichier CSV|*.csv" << "Fichier CSV (*.csv)";
        QTest::newRow("deux") << "Images|*.jpg|Tout|*" << "Images (*.jpg);;Tout (*)";
        QTest::newRow("vide") << "" << "";
    }
    void nameFilters() {
        QFETCH(QString, filtre);
        QFETCH(QString, attendu);
        QCOMPARE(QString::fromStdString(qtNameFilter(filtre.toStdString())), attendu);
    }

    void defaultExtension_data() {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("ajoutee") << "/t/dents" << ".jpg" << "/t/dents.jpg";
        QTest::newRow("sans point") << "/t/dents" << "csv" << "/t/dents.csv";
        QTest::newRow("deja une") << "/t/dents.png" << ".jpg" << "/t/dents.png";
        QTest::newRow("point dans le dossier") << "/t/v1.2/table" << ".csv" << "/t/v1.2/table.csv";
        QTest::newRow("aucune") << "/t/dents" << "" << "/t/dents";
    }
    void defaultExtension() {
        QFETCH(QString, nom);
        QFETCH(QString, extension);
        QFETCH(QString, attendu);
        QCOMPARE(QString::fromStdString(withDefaultExtension(nom.toStdString(), extension.toStdString())),
                 attendu);
    }

    void executeReportsTheChoiceOrTheCancel() {
        TForm forme;
        TSaveDialog dialogue(&forme);
        dialogue.DefaultExt = ".csv";
        dialogue.FileName = "/avant/table.csv";
        std::optional<std::string> reponse;
        dialogue.chooseFile = [&](const TOpenDialog& d) {
            // The dialog opens on the previous choice.
            if (d.FileName != "/avant/table.csv") return std::optional<std::string>("/faux");
            return reponse;
        };
        QVERIFY(!dialogue.Execute());
        QCOMPARE(dialogue.FileName, std::string("/avant/table.csv"));
        reponse = "/apres/resultats";
        QVERIFY(dialogue.Execute());
        QCOMPARE(dialogue.FileName, std::string("/apres/resultats.csv"));
    }

    void realDialogsPreviewAndReturnTheTypedName_data() {
        QTest::addColumn<bool>("enregistrer");
        QTest::addColumn<QString>("tape");
        QTest::addColumn<QString>("attendu");
        QTest::addColumn<QString>("filtre");
        // Saving onto an existing picture asks nothing.
        QTest::newRow("ouvrir") << false << "deux.jpg" << "deux.jpg" << "Image JPEG (*.jpg *.jpeg)";
        QTest::newRow("remplacer") << true << "deux.jpg" << "deux.jpg" << "Image JPEG (*.jpg *.jpeg)";
        QTest::newRow("sans extension") << true << "nouvelle" << "nouvelle.jpg" << "Image JPEG (*.jpg *.jpeg)";
    }
    void realDialogsPreviewAndReturnTheTypedName() {
        QFETCH(bool, enregistrer);
        QFETCH(QString, tape);
        QFETCH(QString, attendu);
        QFETCH(QString, filtre);
        TForm forme;
        forme.show();
        std::unique_ptr<TOpenDialog> dialogue;
        if (enregistrer)
            dialogue = std::make_unique<TSavePictureDialog>(&forme);
        else
            dialogue = std::make_unique<TOpenPictureDialog>(&forme);
        dialogue->Filter = "Image JPEG|*.jpg;*.jpeg";
        dialogue->DefaultExt = ".jpg";

        // The user types the name; what the dialog shows is looked at before accepting.
        bool apercu = false;
        QStringList filtres;
        QString intrus;
        int essais = 0;
        QTimer sonde;
        sonde.setInterval(20);
        QObject::connect(&sonde, &QTimer::timeout, [&] {
            QWidget* modale = QApplication::activeModalWidget();
            if (++essais > 500 && modale) modale->close();  // never hang the suite
            auto* boite = qobject_cast<QFileDialog*>(modale);
            if (!boite) {
                if (modale) {
                    intrus = modale->metaObject()->className();
                    modale->close();
                }
                return;
            }
            auto* nom = boite->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!nom || !nom->text().isEmpty()) return;
            boite->setDirectory(dossier_.path());
            nom->setText(fichier(tape));
            auto* etiquette = boite->findChild<QLabel*>(QStringLiteral("apercu"));
            apercu = etiquette && !etiquette->pixmap().isNull();
            filtres = boite->nameFilters();
            // Queued, so that a question it might ask is seen by this probe.
            QMetaObject::invokeMethod(
                boite, [boite] { static_cast<QDialog*>(boite)->accept(); }, Qt::QueuedConnection);
        });
        sonde.start();
        const bool choisi = dialogue->Execute();
        sonde.stop();

        QVERIFY2(intrus.isEmpty(), qPrintable(intrus));
        QVERIFY(choisi);
        QCOMPARE(QString::fromStdString(dialogue->FileName), fichier(attendu));
        QCOMPARE(filtres, QStringList{filtre});
        QCOMPARE(apercu, tape == QLatin1String("deux.jpg"));
    }

    void zoomRoundsHalvesToEven_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("taille");
        QTest::addColumn<int>("attendu");
        QTest::newRow("500.5") << 50 << 1001 << 500;
        QTest::newRow("501.5") << 50 << 1003 << 502;
        QTest::newRow("300") << 50 << 600 << 300;
        QTest::newRow("zero") << 0 << 1001 << 0;
        QTest::newRow("entier") << 100 << 1001 << 1001;
        QTest::newRow("3.3") << 33 << 10 << 3;
        QTest::newRow("2.5") << 25 << 10 << 2;
        QTest::newRow("3.5") << 35 << 10 << 4;
        QTest::newRow("7.7") << 77 << 10 << 8;
        QTest::newRow("sans image") << 60 << 0 << 0;
    }
    void zoomRoundsHalvesToEven() {
        QFETCH(int, position);
        QFETCH(int, taille);
        QFETCH(int, attendu);
        QCOMPARE(zoomedSize(position, taille), attendu);
    }

    void autoSizeTakesTheNaturalSize() {
        FormeNue f;
        f.image->AutoSize = true;
        QVERIFY(f.image->Picture->LoadFromFile(fichier("deux.jpg").toStdString()));
        QCOMPARE(QSize(f.image->Width, f.image->Height), QSize(100, 50));
        // Turning AutoSize off keeps the size; on again snaps back to the picture.
        f.image->AutoSize = false;
        f.image->Width = 300;
        QCOMPARE(int(f.image->Width), 300);
        f.image->AutoSize = true;
        QCOMPARE(QSize(f.image->Width, f.image->Height), QSize(100, 50));
        QVERIFY(f.erreurs.empty());
    }

    void stretchScalesThePictureToTheControl() {
        FormeNue f;
        QVERIFY(f.image->Picture->LoadFromFile(fichier("deux.jpg").toStdString()));
        f.image->SetBounds(0, 0, 200, 100);
        f.image->Stretch = true;
        QImage vue = f.image->grab().toImage();
        QVERIFY(near(vue.pixelColor(40, 80), Qt::red));
        QVERIFY(near(vue.pixelColor(160, 80), Qt::blue));
        // Without Stretch the picture sits at natural size in the top-left corner.
        f.image->Stretch = false;
        vue = f.image->grab().toImage();
        QVERIFY(near(vue.pixelColor(20, 20), Qt::red));
        QVERIFY(near(vue.pixelColor(80, 20), Qt::blue));
        QVERIFY(!near(vue.pixelColor(160, 80), Qt::blue));
    }

    void failedLoadKeepsThePictureAndTellsWhy() {
        FormeNue f;
        f.image->AutoSize = true;
        QVERIFY(f.image->Picture->LoadFromFile(fichier("deux.jpg").toStdString()));
        QFile abime(fichier("abime.jpg"));
        QVERIFY(abime.open(QIODevice::WriteOnly));
        abime.write("pas une image");
        abime.close();
        for (const QString& nom : {fichier("abime.jpg"), fichier("absent.jpg")}) {
            f.erreurs.clear();
            QVERIFY(!f.image->Picture->LoadFromFile(nom.toStdString()));
            QCOMPARE(f.erreurs.size(), size_t(1));
            QVERIFY2(QString::fromStdString(f.erreurs[0]).contains(nom), f.erreurs[0].c_str());
            QCOMPARE(QSize(f.image->Picture->Width(), f.image->Picture->Height()), QSize(100, 50));
        }
    }

    void clearedPictureShowsNothing() {
        FormeNue f;
        QVERIFY(f.image->Picture->LoadFromFile(fichier("deux.jpg").toStdString()));
        f.image->SetBounds(0, 0, 100, 50);
        f.image->Stretch = true;
        QVERIFY(near(f.image->grab().toImage().pixelColor(20, 20), Qt::red));
        f.image->Picture->Clear();
        QVERIFY(f.image->Picture->image().isNull());
        QCOMPARE(f.image->Picture->Width(), 0);
        // Whatever shows now is the background, never the old picture.
        const QImage vue = f.image->grab().toImage();
        QVERIFY(!near(vue.pixelColor(20, 20), Qt::red));
        QVERIFY(!near(vue.pixelColor(80, 20), Qt::blue));
    }

    void hintIsTheTooltip() {
        FormeNue f;
        auto* curseur = new TTrackBar(&f.forme);
        curseur->Parent = &f.forme;
        curseur->Hint = "Zoom : 40 %";
        QCOMPARE(curseur->toolTip(), QStringLiteral("Zoom : 40 %"));
        QCOMPARE(std::string(curseur->Hint), std::string("Zoom : 40 %"));
    }

    void comboBoxTextIsWhatIsTypedOrPicked() {
        FormeNue f;
        auto* boite = new TComboBox(&f.forme);
        boite->Parent = &f.forme;
        boite->Text = "1200";
        // A new list keeps the text, even one that is none of its entries.
        boite->Items = {"fichier", "600"};
        QCOMPARE(std::string(boite->Text), std::string("1200"));
        QCOMPARE(boite->Items.get(), (std::vector<std::string>{"fichier", "600"}));
        boite->setCurrentIndex(1);
        QCOMPARE(std::string(boite->Text), std::string("600"));
        // Typed and confirmed, a value is the text but joins no list.
        boite->lineEdit()->clear();
        QTest::keyClicks(boite->lineEdit(), "450.5");
        QTest::keyClick(boite->lineEdit(), Qt::Key_Return);
        QCOMPARE(std::string(boite->Text), std::string("450.5"));
        QCOMPARE(boite->count(), 2);
        boite->Text = "é";
        QCOMPARE(boite->currentText(), QStringLiteral("\u00e9"));
    }

    void checkBoxTellsTheUsersClicksOnly() {
        FormeNue f;
        auto* boite = new TCheckBox(&f.forme);
        boite->Parent = &f.forme;
        boite->SetBounds(0, 0, 60, 20);
        boite->Caption = "Feuilles entières d'un scan";
        int clics = 0;
        boite->OnClick = [&clics](TObject*) { ++clics; };
        boite->Checked = true;
        QCOMPARE(clics, 0);
        QVERIFY(boite->isChecked());
        f.forme.show();
        QTest::mouseClick(boite, Qt::LeftButton, {}, QPoint(6, 10));
        QCOMPARE(clics, 1);
        QVERIFY(!boite->Checked);
        // A caption wider than its place is drawn narrower, not cut.
        QCOMPARE(std::string(boite->Caption), std::string("Feuilles entières d'un scan"));
        QVERIFY(boite->font().pixelSize() < boite->parentWidget()->font().pixelSize() ||
                boite->font().stretch() < QFont::Unstretched);
    }

    void draggedTrackBarShowsItsNewHint() {
        FormeNue f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.forme));
        auto* curseur = new TTrackBar(&f.forme);
        curseur->Parent = &f.forme;
        curseur->SetBounds(0, 0, 300, 45);
        curseur->Max = 100;
        curseur->OnChange = [curseur](TObject*) { curseur->Hint = "Zoom : " + std::to_string(curseur->Position) + " %"; };
        curseur->Position = 10;
        QVERIFY(!QToolTip::isVisible());  // set by the program: no tip pops up
        curseur->setSliderDown(true);
        curseur->setSliderPosition(60);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Zoom : 60 %"));
        curseur->setSliderDown(false);
        QToolTip::hideText();
    }

    void consoleRunsThenStaysWithItsClosingLine() {
        QWidget proprietaire;
        proprietaire.show();
        TConsoleWindow console(&proprietaire, "/x/Zeridori");
        int arrets = 0;
        console.onStop = [&] { ++arrets; };
        console.start();
        QVERIFY(console.isVisible());
        QCOMPARE(console.windowModality(), Qt::ApplicationModal);
        QCOMPARE(QApplication::activeModalWidget(), &console);
        QVERIFY(console.running());
        QCOMPARE(console.button()->text(), QStringLiteral("Arrêter"));

        // A character split between two pieces; a line of the other stream
        // written while one is half done waits its turn.
        const std::string e = "é";
        console.append("opencv version : 4.6\nErreur " + e.substr(0, 1));
        console.appendErrors("segmentation 1/8");
        QCOMPARE(console.text(), QStringLiteral("opencv version : 4.6\n"));
        console.appendErrors("\n");
        console.append(e.substr(1) + "\n");
        console.setProgress(30, "Segmentation de la feuille", true);
        QVERIFY(console.progressUnknown());
        console.setProgress(145, "Segmentation de la feuille");
        QVERIFY(!console.progressUnknown());
        QCOMPARE(console.progress(), 145);
        QVERIFY2(console.statusText().startsWith(QStringLiteral("Segmentation de la feuille — temps écoulé 0:0")),
                 qPrintable(console.statusText()));

        // Stop button, and closing the console, ask for a stop; Escape does not.
        QTest::mouseClick(console.button(), Qt::LeftButton);
        QCOMPARE(arrets, 1);
        console.close();
        QCOMPARE(arrets, 2);
        QVERIFY(console.isVisible());
        QTest::keyClick(&console, Qt::Key_Escape);
        QTest::keyClick(&console, Qt::Key_Return);
        QCOMPARE(arrets, 2);
        QVERIFY(console.isVisible());

        console.finish("Analyse terminée : 8 dents trouvées, 6 dents mesurées.", true);
        QVERIFY(!console.running());
        QVERIFY(console.isVisible());
        QCOMPARE(console.windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(console.progress(), 1000);
        QCOMPARE(console.progressText(), QStringLiteral("100 %"));
        QCOMPARE(console.text(), QStringLiteral("opencv version : 4.6\nsegmentation 1/8\nErreur \u00e9\n\n"
                                                "Analyse terminée : 8 dents trouvées, 6 dents mesurées."));
        QVERIFY2(console.statusText().startsWith(QStringLiteral("Analyse terminée : 8 dents trouvées, 6 dents mesurées. (durée 0:0")),
                 qPrintable(console.statusText()));
        QCOMPARE(console.button()->text(), QStringLiteral("Fermer"));
        QTest::mouseClick(console.button(), Qt::LeftButton);
        QVERIFY(!console.isVisible());
        QCOMPARE(arrets, 2);
    }

    void interruptedConsoleBarSaysSoInsteadOfAPercentage() {
        QWidget proprietaire;
        TConsoleWindow console(&proprietaire, "/x/Zeridori");
        console.start();
        // Unfinished last lines, on both streams, show at the end, each on a line of its own.
        console.append("aa\nbb");
        console.appendErrors("erreur");
        console.setProgress(30, "Segmentation de la feuille", true);
        QCOMPARE(console.text(), QStringLiteral("aa\n"));
        console.finish("Analyse interrompue à la demande de l'utilisateur ; dernière ligne : «\u00a0bb\u00a0».", false);
        QCOMPARE(console.progress(), 0);
        QVERIFY(!console.progressUnknown());
        QCOMPARE(console.progressText(), QStringLiteral("Interrompue"));
        QCOMPARE(console.text(),
                 QStringLiteral("aa\nbb\nerreur\n\nAnalyse interrompue à la demande de l'utilisateur ; dernière ligne : « bb »."));
        // Once ended, closing it is just closing it.
        console.close();
        QVERIFY(!console.isVisible());
    }

    void durationsReadLikeAClock_data() {
        QTest::addColumn<qlonglong>("ms");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("start") << 0LL << "0:00";
        QTest::newRow("truncated") << 7999LL << "0:07";
        QTest::newRow("minutes") << 765000LL << "12:45";
        QTest::newRow("hours") << 3723000LL << "1:02:03";
        QTest::newRow("negative") << -5LL << "0:00";
    }
    void durationsReadLikeAClock() {
        QFETCH(qlonglong, ms);
        QFETCH(QString, attendu);
        QCOMPARE(QString::fromStdString(formatDuration(ms)), attendu);
    }

    void scrollRangeFollowsTheContent() {
        FormeNue f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.forme));
        f.image->SetBounds(-2, -2, 2000, 1500);
        QTRY_VERIFY(f.boite->horizontalScrollBar()->maximum() > 0);
        QVERIFY(f.boite->verticalScrollBar()->maximum() > 0);
        f.image->SetBounds(-2, -2, 100, 100);
        QTRY_COMPARE(f.boite->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(f.boite->verticalScrollBar()->maximum(), 0);
        // A hidden control takes no room.
        f.image->SetBounds(-2, -2, 2000, 1500);
        f.image->Visible = false;
        QTRY_COMPARE(f.boite->horizontalScrollBar()->maximum(), 0);
    }

    void alignedControlsFollowTheForm() {
        TForm forme;
        auto* haut = new TPanel(&forme);
        haut->Parent = &forme;
        haut->SetBounds(5, 7, 50, 113);
        haut->Align = alTop;
        auto* reste = new TScrollBox(&forme);
        reste->Parent = &forme;
        reste->Align = alClient;
        forme.ClientWidth = 1461;
        forme.ClientHeight = 920;
        QCOMPARE(haut->handle()->geometry(), QRect(0, 0, 1461, 113));
        QCOMPARE(reste->handle()->geometry(), QRect(0, 113, 1461, 807));
        forme.ClientWidth = 600;
        forme.ClientHeight = 400;
        QCOMPARE(haut->handle()->geometry(), QRect(0, 0, 600, 113));
        QCOMPARE(reste->handle()->geometry(), QRect(0, 113, 600, 287));
        haut->Visible = false;
        QCOMPARE(reste->handle()->geometry(), QRect(0, 0, 600, 400));
    }
};

QTEST_MAIN(ToolkitTest)
#include "toolkit_test.moc"
