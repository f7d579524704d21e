// The main window driven as a user would: its buttons clicked, its dialogs
// answered through their test seam, its executable folder a scratch folder
// holding the analysis program (the real one, or a script standing in for it).

#include "Unit1.h"
#include "test_files.h"
#include "toolkit/console.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace toolkit;

namespace {

void writeJpeg(const fs::path& fichier, int largeur, int hauteur, const QColor& couleur) {
    QImage image(largeur, hauteur, QImage::Format_RGB32);
    image.fill(couleur);
    QVERIFY(image.save(QString::fromStdString(fichier.string()), "JPG"));
}

/// Every file of a folder with its content.
std::map<std::string, std::string> snapshot(const fs::path& dossier) {
    std::map<std::string, std::string> fichiers;
    for (const auto& e : fs::directory_iterator(dossier))
        if (e.is_regular_file()) fichiers[e.path().filename().string()] = readFile(e.path());
    return fichiers;
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

/// The scripted answer of a dialog: a path, or a cancel when empty.
void answer(TOpenDialog* dialogue, std::optional<std::string> chemin, int* appels = nullptr) {
    dialogue->chooseFile = [chemin, appels](const TOpenDialog&) {
        if (appels) ++*appels;
        return chemin;
    };
}

TConsoleWindow* visibleConsole() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<TConsoleWindow*>(w); c && c->isVisible()) return c;
    return nullptr;
}

}  // namespace

class FormTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> direxe_;     // the folder of the "executable"
    std::unique_ptr<QTemporaryDir> ailleurs_;   // the user's own folders
    std::unique_ptr<TForm1> form_;
    std::vector<std::string> erreurs_;

    fs::path direxe() const { return direxe_->path().toStdString(); }
    fs::path ailleurs() const { return ailleurs_->path().toStdString(); }

    /// A shell script standing in for the analysis program.
    void fakeZeridori(const std::string& corps) {
        writeFile(direxe() / "Zeridori", "#!/bin/sh\n" + corps);
        fs::permissions(direxe() / "Zeridori", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    /// Opens `chemin` with "Ouvrir".
    void open(const fs::path& chemin) {
        answer(form_->OpenPictureDialog1, chemin.string());
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
    }

    /// A click that goes through the window system, as a real one does, so
    /// that a modal window can stop it (a widget click would bypass that).
    void clickAsTheUser(QWidget* bouton) {
        QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, {},
                          bouton->mapTo(form_.get(), bouton->rect().center()));
    }

    QSize imageSize() const { return QSize(form_->Image1->Width, form_->Image1->Height); }

    /// A fake run that writes the three result files, with a result picture of
    /// 400 x 300 unlike any opened one.
    void analyseWithFake() {
        writeJpeg(ailleurs() / "resultat.jpg", 400, 300, Qt::green);
        fakeZeridori("cp '" + (ailleurs() / "resultat.jpg").string() +
                     "' drawing4.jpg\necho angles > drawing77.jpg\necho table > results.csv\n");
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
    }

public:
    /// Run by hand, the tests need no display either.
    static void initMain() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private slots:
    void init() {
        direxe_ = std::make_unique<QTemporaryDir>();
        ailleurs_ = std::make_unique<QTemporaryDir>();
        QVERIFY(direxe_->isValid() && ailleurs_->isValid());
        erreurs_.clear();
        form_ = std::make_unique<TForm1>();
        const std::string executable = (direxe() / "Serrago").string();
        form_->cheminExecutable = [executable] { return executable; };
        form_->showError = [this](const std::string& m) { erreurs_.push_back(m); };
        form_->show();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }

    void cleanup() {
        form_.reset();
        direxe_.reset();
        ailleurs_.reset();
    }

    void windowIsLaidOutAsDesigned() {
        TForm1& f = *form_;
        QCOMPARE(std::string(f.Caption), std::string("Crenalyse"));
        QCOMPARE(QSize(f.ClientWidth, f.ClientHeight), QSize(1461, 920));
        const QPoint ecart = f.frameGeometry().center() - f.screen()->availableGeometry().center();
        // Within the frame's width: the frame may be known only once the window is up.
        QVERIFY2(std::abs(ecart.x()) <= 2 && std::abs(ecart.y()) <= 2, "centred on the screen");

        struct Attendu {
            TControl* controle;
            TWinControl* parent;
            QRect place;
            bool visible;
        };
        const std::vector<Attendu> attendus = {
            {f.Panel1, &f, {0, 0, 1461, 113}, true},
            {f.Label1, f.Panel1, {56, 24, 217, 13}, true},
            {f.Button1, f.Panel1, {336, 19, 75, 25}, true},
            {f.TrackBar1, f.Panel1, {0, 80, 721, 45}, true},
            {f.Button2, f.Panel1, {616, 19, 105, 25}, false},
            {f.Panel2, f.Panel1, {752, 16, 489, 82}, false},
            {f.Button3, f.Panel2, {32, 16, 209, 25}, true},
            {f.Button4, f.Panel2, {32, 47, 209, 25}, true},
            {f.Button6, f.Panel2, {247, 13, 162, 60}, true},
            {f.ScrollBox1, &f, {0, 113, 1461, 807}, true},
            {f.Image1, f.ScrollBox1, {-2, -2, 105, 105}, true},
        };
        for (const Attendu& a : attendus) {
            QCOMPARE(a.controle->Parent.get(), a.parent);
            QCOMPARE(QRect(a.controle->Left, a.controle->Top, a.controle->Width, a.controle->Height), a.place);
            QCOMPARE(bool(a.controle->Visible), a.visible);
        }
        QCOMPARE(f.Panel1->Align.get(), alTop);
        QCOMPARE(f.ScrollBox1->Align.get(), alClient);

        QCOMPARE(std::string(f.Label1->Caption), std::string("Crenalyse version 1.0"));
        QCOMPARE(std::string(f.Button1->Caption), std::string("Ouvrir"));
        QCOMPARE(std::string(f.Button2->Caption), std::string("Lancer programme"));
        QCOMPARE(std::string(f.Button3->Caption), std::string("Enregistrer l'image des dents et sinus"));
        QCOMPARE(std::string(f.Button4->Caption), std::string("Enregistrer l'image des angles apicaux"));
        QCOMPARE(std::string(f.Button6->Caption), std::string("Enregistrer les résultats CSV"));
        QCOMPARE(f.Button6->text(), QStringLiteral("Enregistrer les r\u00e9sultats CSV"));

        QCOMPARE(f.TrackBar1->orientation(), Qt::Horizontal);
        QCOMPARE(int(f.TrackBar1->Min), 0);
        QCOMPARE(int(f.TrackBar1->Max), 100);
        QCOMPARE(int(f.TrackBar1->Position), 100);

        QVERIFY(f.Image1->AutoSize);
        QVERIFY(f.Image1->Stretch);
        QVERIFY(f.Image1->Picture->image().isNull());

        QCOMPARE(f.OpenPictureDialog1->Filter, std::string("Image JPEG|*.jpg;*.jpeg"));
        QCOMPARE(f.SavePictureDialog1->Filter, std::string("Image JPEG|*.jpg;*.jpeg"));
        QCOMPARE(f.SavePictureDialog1->DefaultExt, std::string(".jpg"));
        QCOMPARE(f.SaveDialog1->Filter, std::string("Fichier CSV|*.csv"));
        QCOMPARE(f.SaveDialog1->DefaultExt, std::string(".csv"));
        QVERIFY(f.OpenPictureDialog1->showsPreview() && !f.OpenPictureDialog1->savesFile());
        QVERIFY(f.SavePictureDialog1->showsPreview() && f.SavePictureDialog1->savesFile());
        QVERIFY(!f.SaveDialog1->showsPreview() && f.SaveDialog1->savesFile());
    }

    void activationRemembersTheExecutableFolder() {
        QCOMPARE(form_->direxe, direxe().string());
    }

    void cancelDeletesNothingAndChangesNothing() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        for (const char* nom : {"drawing4.jpg", "draxing5.jpg", "results2.csv", "results.csv", "drawing77.jpg"})
            writeFile(direxe() / nom, std::string("ancien ") + nom);
        open(ailleurs() / "feuille.jpg");
        form_->TrackBar1->Position = 50;
        for (const char* nom : {"drawing4.jpg", "results.csv"}) writeFile(direxe() / nom, "du dernier passage");
        const auto avant = snapshot(direxe());

        int appels = 0;
        answer(form_->OpenPictureDialog1, std::nullopt, &appels);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);

        QCOMPARE(appels, 1);
        QCOMPARE(snapshot(direxe()), avant);
        QCOMPARE(imageSize(), QSize(500, 300));
        QCOMPARE(form_->height_, 600);
        QCOMPARE(form_->width_, 1001);
        QVERIFY(form_->Image1->Visible);
        QVERIFY(form_->Button2->Visible);
        QVERIFY(!form_->Panel2->Visible);
        QCOMPARE(form_->OpenPictureDialog1->FileName, (ailleurs() / "feuille.jpg").string());
        QVERIFY(erreurs_.empty());
    }

    void openClearsTheRunFilesAndShowsThePicture() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        for (const char* nom :
             {"drawing4.jpg", "draxing5.jpg", "results2.csv", "results.csv", "leaflet.jpg", "drawing77.jpg", "gray.bmp"})
            writeFile(direxe() / nom, "ancien");

        open(ailleurs() / "feuille.jpg");

        QVERIFY(erreurs_.empty());
        const auto fichiers = snapshot(direxe());
        QCOMPARE(fichiers.size(), size_t(3));
        QCOMPARE(fichiers.at("leaflet.jpg"), readFile(ailleurs() / "feuille.jpg"));
        QCOMPARE(fichiers.at("drawing77.jpg"), std::string("ancien"));
        QCOMPARE(fichiers.at("gray.bmp"), std::string("ancien"));
        QVERIFY(fs::exists(ailleurs() / "feuille.jpg"));

        QCOMPARE(form_->height_, 600);
        QCOMPARE(form_->width_, 1001);
        QCOMPARE(imageSize(), QSize(1001, 600));
        QVERIFY(form_->Image1->Visible);
        QVERIFY(!form_->Image1->AutoSize);
        QVERIFY(form_->Image1->Stretch);
        QVERIFY(form_->Button2->Visible);
        QVERIFY(!form_->Panel2->Visible);
        QVERIFY(near(form_->Image1->grab().toImage().pixelColor(500, 300), Qt::darkGreen));
    }

    void sliderZoomsFromTheNaturalSize() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        form_->TrackBar1->Position = 50;
        open(ailleurs() / "feuille.jpg");
        // 500.5 rounds to the even 500.
        QCOMPARE(imageSize(), QSize(500, 300));
        form_->TrackBar1->Position = 0;
        QCOMPARE(imageSize(), QSize(0, 0));
        QVERIFY(form_->Image1->Visible);
        form_->TrackBar1->Position = 33;
        QCOMPARE(imageSize(), QSize(330, 198));
        // The user drags the slider back to the end.
        QTest::keyClick(form_->TrackBar1, Qt::Key_End);
        QCOMPARE(int(form_->TrackBar1->Position), 100);
        QCOMPARE(imageSize(), QSize(1001, 600));
        QVERIFY(near(form_->Image1->grab().toImage().pixelColor(900, 500), Qt::darkGreen));
    }

    void unreadablePictureStopsAfterTheCopy() {
        writeFile(ailleurs() / "abime.jpg", "pas du JPEG");
        writeFile(direxe() / "results.csv", "ancien");
        open(ailleurs() / "abime.jpg");

        QCOMPARE(erreurs_.size(), size_t(1));
        QVERIFY2(erreurs_[0].find((ailleurs() / "abime.jpg").string()) != std::string::npos, erreurs_[0].c_str());
        QVERIFY(!fs::exists(direxe() / "results.csv"));
        QCOMPARE(readFile(direxe() / "leaflet.jpg"), std::string("pas du JPEG"));
        QVERIFY(!form_->Image1->Visible);
        QVERIFY(!form_->Button2->Visible);
        QVERIFY(!form_->Panel2->Visible);
    }

    void unreadablePictureAfterAnAnalysisKeepsTheButtons() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        analyseWithFake();
        QVERIFY(form_->Panel2->Visible);

        writeFile(ailleurs() / "abime.jpg", "pas du JPEG");
        open(ailleurs() / "abime.jpg");
        QCOMPARE(erreurs_.size(), size_t(1));
        QVERIFY(!form_->Image1->Visible);
        QVERIFY(form_->Button2->Visible);
        QVERIFY(form_->Panel2->Visible);
        QVERIFY(!fs::exists(direxe() / "drawing4.jpg"));
    }

    void reopeningTheWorkingCopyKeepsIt() {
        writeJpeg(direxe() / "leaflet.jpg", 300, 200, Qt::darkGreen);
        const std::string contenu = readFile(direxe() / "leaflet.jpg");
        writeFile(direxe() / "results.csv", "ancien");
        open(direxe() / "leaflet.jpg");
        QVERIFY(erreurs_.empty());
        QCOMPARE(readFile(direxe() / "leaflet.jpg"), contenu);
        QVERIFY(!fs::exists(direxe() / "results.csv"));
        QCOMPARE(imageSize(), QSize(300, 200));
    }

    void runShowsTheResultAtTheOpenedPicturesZoom() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        form_->TrackBar1->Position = 50;
        writeJpeg(ailleurs() / "resultat.jpg", 400, 300, Qt::yellow);
        fakeZeridori("pwd > appel.txt\necho $# >> appel.txt\ncp '" + (ailleurs() / "resultat.jpg").string() +
                     "' drawing4.jpg\n");

        QTest::mouseClick(form_->Button2, Qt::LeftButton);

        QVERIFY(erreurs_.empty());
        QCOMPARE(readFile(direxe() / "appel.txt"), fs::canonical(direxe()).string() + "\n0\n");
        QCOMPARE(form_->Image1->Picture->image().size(), QSize(400, 300));
        QCOMPARE(imageSize(), QSize(500, 300));
        QVERIFY(near(form_->Image1->grab().toImage().pixelColor(450, 250), Qt::yellow));
        QVERIFY(form_->Panel2->Visible);
        QVERIFY(form_->Button2->Visible);
        QVERIFY(!visibleConsole());
        // Later zooms still scale from the opened picture's size.
        form_->TrackBar1->Position = 100;
        QCOMPARE(imageSize(), QSize(1001, 600));
    }

    void consoleShowsTheOutputLiveAndHoldsTheWindow() {
        writeJpeg(ailleurs() / "feuille.jpg", 200, 100, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        fakeZeridori(
            "echo 'opencv version : 4.6'\n"
            "i=0; while [ ! -e continuer ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
            "echo 'teeth found : 3'\n"
            "cp leaflet.jpg drawing4.jpg\n");

        // Such a click does reach the window when nothing holds it.
        int clicsAvant = 0;
        answer(form_->OpenPictureDialog1, std::nullopt, &clicsAvant);
        clickAsTheUser(form_->Button1);
        QCOMPARE(clicsAvant, 1);

        // Looked at while the program waits, from inside the run.
        bool vueEnCours = false;
        bool consoleModale = false;
        bool fenetreBloquee = false;
        QString texteEnCours;
        int clicsOuvrir = 0;
        QString texteFinal;
        QTimer sonde;
        sonde.setInterval(20);
        QObject::connect(&sonde, &QTimer::timeout, [&] {
            TConsoleWindow* console = visibleConsole();
            if (!console) return;
            texteFinal = console->text();
            if (vueEnCours || !console->text().contains(QLatin1String("opencv version"))) return;
            vueEnCours = true;
            texteEnCours = console->text();
            consoleModale = QApplication::activeModalWidget() == console &&
                            console->windowModality() == Qt::ApplicationModal;
            answer(form_->OpenPictureDialog1, std::nullopt, &clicsOuvrir);
            clickAsTheUser(form_->Button1);
            console->close();  // the user tries to close it: it stays
            fenetreBloquee = console->isVisible();
            writeFile(direxe() / "continuer", "");
        });
        sonde.start();
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        sonde.stop();

        QVERIFY(vueEnCours);
        QCOMPARE(texteEnCours, QStringLiteral("opencv version : 4.6\n"));
        QVERIFY(consoleModale);
        QCOMPARE(clicsOuvrir, 0);
        QVERIFY(fenetreBloquee);
        QVERIFY(!visibleConsole());
        QVERIFY(form_->Panel2->Visible);
        QVERIFY(erreurs_.empty());
    }

    void runWithoutResultPictureLeavesTheSavePanelHidden_data() {
        QTest::addColumn<bool>("programmePresent");
        QTest::newRow("writes nothing") << true;
        QTest::newRow("cannot start") << false;
    }
    void runWithoutResultPictureLeavesTheSavePanelHidden() {
        QFETCH(bool, programmePresent);
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        form_->TrackBar1->Position = 50;
        if (programmePresent) fakeZeridori("echo rien\n");

        QTest::mouseClick(form_->Button2, Qt::LeftButton);

        QCOMPARE(erreurs_.size(), size_t(1));
        QVERIFY2(erreurs_[0].find("drawing4.jpg") != std::string::npos, erreurs_[0].c_str());
        QVERIFY(!form_->Panel2->Visible);
        QVERIFY(form_->Button2->Visible);
        QCOMPARE(form_->Image1->Picture->image().size(), QSize(1001, 600));
        QCOMPARE(imageSize(), QSize(500, 300));
        QVERIFY(!visibleConsole());
    }

    void hiddenRunShowsNoConsole() {
        fakeZeridori("sleep 0.2\npwd > cache.txt\n");
        QVERIFY(form_->LanceAppliAttenteFin((direxe() / "Zeridori").string(), true));
        QCOMPARE(readFile(direxe() / "cache.txt"), fs::canonical(direxe()).string() + "\n");
        QVERIFY(!form_->LanceAppliAttenteFin((direxe() / "absent").string(), true));
        QVERIFY(!form_->LanceAppliAttenteFin((direxe() / "absent").string(), false));
        QVERIFY(!visibleConsole());
    }

    void saveButtonsCopyTheirFiles() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        analyseWithFake();
        QVERIFY(form_->Panel2->Visible);

        struct Cas {
            TButton* bouton;
            TOpenDialog* dialogue;
            std::string source;
            std::string choix;    // as typed by the user
            std::string fichier;  // as written
        };
        const std::vector<Cas> cas = {
            {form_->Button3, form_->SavePictureDialog1, "drawing4.jpg", "dents", "dents.jpg"},
            {form_->Button4, form_->SavePictureDialog1, "drawing77.jpg", "angles.jpeg", "angles.jpeg"},
            {form_->Button6, form_->SaveDialog1, "results.csv", "table", "table.csv"},
        };
        for (const Cas& c : cas) {
            // An existing file is replaced without a question.
            writeFile(ailleurs() / c.fichier, "ancien contenu, plus long que le nouveau peut-être");
            answer(c.dialogue, (ailleurs() / c.choix).string());
            QTest::mouseClick(c.bouton, Qt::LeftButton);
            QCOMPARE(readFile(ailleurs() / c.fichier), readFile(direxe() / c.source));
        }
        QCOMPARE(readFile(ailleurs() / "table.csv"), std::string("table\n"));

        // Cancelling writes nothing.
        const auto avant = snapshot(ailleurs());
        for (const Cas& c : cas) {
            answer(c.dialogue, std::nullopt);
            QTest::mouseClick(c.bouton, Qt::LeftButton);
        }
        QCOMPARE(snapshot(ailleurs()), avant);
        QVERIFY(erreurs_.empty());
    }

    void savingAMissingFileCopiesNothingSilently() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        // The run stopped after its picture: no table, no apical-angle picture.
        fakeZeridori("cp leaflet.jpg drawing4.jpg\n");
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(form_->Panel2->Visible);

        writeFile(ailleurs() / "garde.csv", "garde");
        answer(form_->SaveDialog1, (ailleurs() / "garde.csv").string());
        QTest::mouseClick(form_->Button6, Qt::LeftButton);
        answer(form_->SavePictureDialog1, (ailleurs() / "angles.jpg").string());
        QTest::mouseClick(form_->Button4, Qt::LeftButton);

        QCOMPARE(readFile(ailleurs() / "garde.csv"), std::string("garde"));
        QVERIFY(!fs::exists(ailleurs() / "angles.jpg"));
        QVERIFY(erreurs_.empty());

        // An apical-angle picture left by an earlier run is what gets saved.
        writeFile(direxe() / "drawing77.jpg", "d'un passage précédent");
        QTest::mouseClick(form_->Button4, Qt::LeftButton);
        QCOMPARE(readFile(ailleurs() / "angles.jpg"), std::string("d'un passage précédent"));
    }

    void openingASecondPictureHidesTheSavePanel() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        writeJpeg(ailleurs() / "autre.jpeg", 640, 480, Qt::darkBlue);
        open(ailleurs() / "feuille.jpg");
        analyseWithFake();
        QVERIFY(form_->Panel2->Visible);

        open(ailleurs() / "autre.jpeg");

        QVERIFY(!form_->Panel2->Visible);
        QVERIFY(form_->Button2->Visible);
        QCOMPARE(imageSize(), QSize(640, 480));
        QCOMPARE(form_->Image1->Picture->image().size(), QSize(640, 480));
        QVERIFY(!fs::exists(direxe() / "drawing4.jpg"));
        QVERIFY(!fs::exists(direxe() / "results.csv"));
        QVERIFY(fs::exists(direxe() / "drawing77.jpg"));
        QCOMPARE(readFile(direxe() / "leaflet.jpg"), readFile(ailleurs() / "autre.jpeg"));
        QVERIFY(erreurs_.empty());
    }

    void realAnalysisOfTheSampleLeaflet() {
        fs::create_symlink(ZERIDORI_PATH, direxe() / "Zeridori");
        const fs::path feuille = SAMPLE_LEAF;
        QVERIFY2(fs::exists(feuille), feuille.c_str());
        open(feuille);
        QCOMPARE(QSize(form_->width_, form_->height_), QSize(1600, 1100));
        form_->TrackBar1->Position = 50;

        QString sortie;
        QTimer sonde;
        sonde.setInterval(50);
        QObject::connect(&sonde, &QTimer::timeout, [&] {
            if (TConsoleWindow* console = visibleConsole()) sortie = console->text();
        });
        sonde.start();
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        sonde.stop();

        QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
        QVERIFY2(sortie.startsWith(QLatin1String("opencv version : 4.")), qPrintable(sortie));
        QVERIFY(form_->Panel2->Visible);
        const QImage resultat(QString::fromStdString((direxe() / "drawing4.jpg").string()));
        QVERIFY(!resultat.isNull());
        QCOMPARE(form_->Image1->Picture->image(), resultat.convertToFormat(form_->Image1->Picture->image().format()));
        QCOMPARE(imageSize(), QSize(800, 550));

        const std::vector<std::pair<TButton*, std::string>> sauvegardes = {
            {form_->Button3, "drawing4.jpg"}, {form_->Button4, "drawing77.jpg"}, {form_->Button6, "results.csv"}};
        for (const auto& [bouton, source] : sauvegardes) {
            QVERIFY2(fs::exists(direxe() / source), source.c_str());
            const fs::path cible = ailleurs() / ("copie-" + source);
            answer(form_->SavePictureDialog1, cible.string());
            answer(form_->SaveDialog1, cible.string());
            QTest::mouseClick(bouton, Qt::LeftButton);
            QCOMPARE(readFile(cible), readFile(direxe() / source));
        }
    }
};

QTEST_MAIN(FormTest)
#include "form_test.moc"
