// The main window driven as a user would: its buttons clicked, its dialogs
// answered through their test seam, its executable folder a scratch folder
// holding the analysis program (the real one, or a script standing in for it).

#include "Unit1.h"
#include "contract.h"
#include "test_files.h"
#include "toolkit/console.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <tuple>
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

// The QVERIFY makes this helper void: on failure it marks the test as failed and returns from the
// helper, while the calling test goes on. JPEG does not keep colours exactly, so pictures written
// here are checked with near() and not by equality.
void writeJpeg(const fs::path& fichier, int largeur, int hauteur, const QColor& couleur) {
    QImage image(largeur, hauteur, QImage::Format_RGB32);
    image.fill(couleur);
    QVERIFY(image.save(QString::fromStdString(fichier.string()), "JPG"));
}

/// Every file of a folder with its content.
std::map<std::string, std::string> snapshot(const fs::path& dossier) {
    std::map<std::string, std::string> fichiers;
    // Folders are left out. A link to a file counts as a file, because is_regular_file() follows
    // links, so the linked analysis program is part of the comparison too. Comparing two snapshots
    // therefore shows a file added, removed or rewritten.
    for (const auto& e : fs::directory_iterator(dossier))
        if (e.is_regular_file()) fichiers[e.path().filename().string()] = readFile(e.path());
    return fichiers;
}

// A difference of up to 39 on each channel is accepted, which leaves room for JPEG losses. The
// colours the tests must tell apart are much farther away: Qt::green has a green of 255 and
// Qt::darkGreen 128, a gap of 127.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

/// The console's lines that are (or are not) segmentation progress lines:
/// each stream keeps its order, but two pipes cannot tell which of two
/// lines written on both came first.
QStringList linesOf(const QString& texte, bool progression) {
    // Text that ends with a line end splits into one more, empty, piece. It does not start with
    // "segmentation ", so it lands in the list of ordinary lines, which is why some expected lists
    // end with an empty string.
    QStringList lignes;
    for (const QString& l : texte.split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("segmentation ")) == progression) lignes << l;
    return lignes;
}

/// `texte` as the console's plain text gives it back: no-break spaces as spaces.
QString asShown(QString texte) { return texte.replace(QChar(0x00a0), QLatin1Char(' ')); }

/// Dates a file an hour back, as one left by an earlier run.
void makeOld(const fs::path& fichier) {
    // The shift is relative to the file's own time, and an hour is far more than the resolution of
    // file times, so the order of "before" and "during the run" is beyond doubt.
    fs::last_write_time(fichier, fs::last_write_time(fichier) - std::chrono::hours(1));
}

/// The scripted answer of a dialog: a path, or a cancel when empty.
void answer(TOpenDialog* dialogue, std::optional<std::string> chemin, int* appels = nullptr) {
    // The lambda stays on the dialog until another answer replaces it. It copies the path but
    // keeps a bare pointer to the counter, so a dialog must not be opened again through this
    // answer once the caller's counter is out of scope.
    dialogue->chooseFile = [chemin, appels](const TOpenDialog&) {
        if (appels) ++*appels;
        return chemin;
    };
}

// Looks through the application's top-level widgets, so it finds a console without help from the
// form. A hidden or closed one is passed over, and the result is null when none is on screen;
// callers check it before use.
TConsoleWindow* visibleConsole() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<TConsoleWindow*>(w); c && c->isVisible()) return c;
    return nullptr;
}

}  // namespace

// Qt Test calls init() before a test function or data row and cleanup() after it, so a test starts
// with a new form, two empty folders and cleared settings. The form's dialogs and message boxes
// are replaced by lambdas that record what was said and give a prepared answer, because a real
// modal box would wait for a person. A typical test writes a picture, opens it, puts a program
// named "Zeridori" in the executable folder, clicks Button2 and then compares widgets, files and
// recorded messages.
class FormTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> direxe_;     // the folder of the "executable"
    std::unique_ptr<QTemporaryDir> ailleurs_;   // the user's own folders
    // Declared after the folders, so it is also destroyed before them if cleanup() did not run:
    // the window must not outlive the folder it works in.
    std::unique_ptr<TForm1> form_;
    // Filled by the lambdas that init() installs. Tests check the size as well as the text, so
    // that a second message about the same failure is noticed.
    std::vector<std::string> erreurs_;
    std::vector<std::string> messages_;
    std::vector<std::string> questions_;
    bool reponse_ = true;  // the answer to every question
    std::vector<std::string> choix_;  // the save / discard / cancel questions asked
    // Cancel is the starting answer, so a question a test did not prepare for changes nothing.
    // Tests that expect the question set this first.
    TForm::Choix reponseChoix_ = TForm::Choix::annuler;

    fs::path direxe() const { return direxe_->path().toStdString(); }
    fs::path ailleurs() const { return ailleurs_->path().toStdString(); }

    /// A shell script standing in for the analysis program.
    void fakeZeridori(const std::string& corps) {
        // Calling it again replaces the script, which lets one test run two different programs.
        // After fakeRun() the name is a link to the fake program, so the link is removed first, as
        // whatIsShownIsCurrent does.
        writeFile(direxe() / "Zeridori", "#!/bin/sh\n" + corps);
        // A file newly written is not executable. Without the owner's execute right the form could
        // not start the script, and the test would see a launch failure instead of the run it
        // describes.
        fs::permissions(direxe() / "Zeridori", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    /// The fake analysis program, doing what `scenario` says (see fake_zeridori.cpp).
    void fakeRun(const std::string& scenario) {
        // create_symlink() throws when the name is already taken, so this is called once per
        // folder. The program reads "scenario.txt" in its working folder, which is the executable
        // folder during a run; relative names in a scenario are found there too.
        fs::create_symlink(FAKE_ZERIDORI_PATH, direxe() / "Zeridori");
        writeFile(direxe() / "scenario.txt", scenario);
    }

    /// A results table with `dents` tooth lines, as the analysis writes it.
    static std::string table(int dents) {
        // The header and the statistics start with letters and the tooth lines with their number,
        // so table(0) is a full table with no tooth in it. Line ends are CR LF, as in the real
        // file.
        std::string t = "Dent;\"largeur dents (mm)\";\r\n";
        for (int i = 1; i <= dents; ++i) t += std::to_string(i) + ";1,00;\r\n";
        return t + "\r\nMinimum;211667,00;\r\nProfondeur max :;0,00\r\n";
    }

    /// Runs the analysis, calling `pendant` every 20 ms while its console is
    /// up and running.
    void runWatching(const std::function<void(TConsoleWindow*)>& pendant) {
        // The click on Button2 comes back when the run is over, so the test cannot look at the
        // console from its own next line. The timer fires in the event loop that runs during the
        // click and gives `pendant` its chance then.
        QTimer sonde;
        sonde.setInterval(20);
        QObject::connect(&sonde, &QTimer::timeout, [&] {
            TConsoleWindow* console = visibleConsole();
            // Both conditions are needed: before the run there is no console, or one left by an
            // earlier run, and that one is up without running.
            if (console && console->running()) pendant(console);
        });
        sonde.start();
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        sonde.stop();
    }

    /// Opens `chemin` with "Ouvrir".
    void open(const fs::path& chemin) {
        // Replaces whatever answer the dialog had. On return the form has dealt with the picture,
        // or has recorded an error in erreurs_.
        answer(form_->OpenPictureDialog1, chemin.string());
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
    }

    /// A click that goes through the window system, as a real one does, so
    /// that a modal window can stop it (a widget click would bypass that).
    void clickAsTheUser(QWidget* bouton) {
        // The event is sent to the window and not to the button, so the button's centre has to be
        // turned into the window's own coordinates.
        QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, {},
                          bouton->mapTo(form_.get(), bouton->rect().center()));
    }

    // The size at which the picture is shown, after the zoom. The natural size is read from
    // Image1->Picture or from width_ and height_.
    QSize imageSize() const { return QSize(form_->Image1->Width, form_->Image1->Height); }

    /// A fake run that writes the three result files, with a result picture of
    /// 400 x 300 unlike any opened one.
    void analyseWithFake() {
        // The size and the green differ from the pictures opened in the tests, so a check can tell
        // which one is on screen. The other two files are short texts: the save tests compare
        // bytes, and "table" holds no tooth line.
        writeJpeg(ailleurs() / "resultat.jpg", 400, 300, Qt::green);
        fakeZeridori("cp '" + (ailleurs() / "resultat.jpg").string() +
                     "' drawing4.jpg\necho angles > drawing77.jpg\necho table > results.csv\n");
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
    }


    /// The sample leaf copied as `nom` into the user's folder, turned half a turn if asked.
    fs::path sampleLeaf(const std::string& nom, bool tournee = false) {
        const fs::path copie = ailleurs() / nom;
        if (tournee) {
            // Mirroring on both axes is a rotation by 180 degrees. The picture is encoded again,
            // so its pixels differ slightly from the sample's, and comparisons with the upright
            // leaf need a tolerance.
            QImage image(QString::fromStdString(SAMPLE_LEAF));
            image.mirror(true, true);
            image.save(QString::fromStdString(copie.string()), "JPG", 95);
        } else {
            fs::copy_file(SAMPLE_LEAF, copie);
        }
        return copie;
    }

    /// Opens `image` and analyses it with the real program, at 50 %.
    void analyseForReal(const fs::path& image) {
        // A test may analyse two pictures in the same folder. The link then exists already and
        // creating it again would throw.
        if (!fs::exists(direxe() / "Zeridori")) fs::create_symlink(ZERIDORI_PATH, direxe() / "Zeridori");
        open(image);
        // Set after open(), which chooses a zoom of its own. At 50 % one screen pixel stands for
        // two picture pixels, the scale that the checks on placeOnScreen() count on.
        form_->TrackBar1->Position = 50;
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
    }

    /// A click on the picture where the point (x, y) of the picture as read shows.
    void clickPicture(double x, double y, Qt::KeyboardModifiers touches = {}) {
        // placeOnScreen() gives a fractional place and floor() picks the screen pixel holding it:
        // at 50 %, x = 101 shows at (101 + 0.5) / 2 = 50.75, so the click goes to 50. Rounding up
        // to 51 would hit the next pixel.
        const QPointF ici = form_->placeOnScreen(x, y);  // the middle of the pixel on screen
        QTest::mouseClick(form_->Image1, Qt::LeftButton, touches,
                          QPoint(int(std::floor(ici.x())), int(std::floor(ici.y()))));
    }

    /// With CRENALYSE_CAPTURES naming a folder, the window (and its console,
    /// if up) as the user sees it now, saved there as `nom`.png to be looked at.
    void capture(const char* nom) {
        const QString dossier = qEnvironmentVariable("CRENALYSE_CAPTURES");
        if (dossier.isEmpty()) return;
        // Lets pending layout and paint events run first, so that the grabbed picture shows the
        // state the test has just reached. Without the variable the method has already returned
        // and the test is unaffected.
        QApplication::processEvents();
        form_->grab().save(dossier + "/" + nom + ".png");
        if (TConsoleWindow* console = visibleConsole()) console->grab().save(dossier + "/" + nom + "-console.png");
    }

    /// A press on the picture at `de`, the mouse moved with it held, released at `a` (places on Image1).
    void dragPicture(QPointF de, QPointF a) {
        const QPoint debut(int(std::floor(de.x())), int(std::floor(de.y())));
        const QPoint fin(int(std::floor(a.x())), int(std::floor(a.y())));
        QTest::mousePress(form_->Image1, Qt::LeftButton, {}, debut);
        for (int k = 1; k <= 4; ++k) {
            // Multiplying before dividing makes the fourth step land on `fin` exactly, since (fin
            // - debut) * 4 / 4 is the full distance. The steps between make it a movement and not
            // a jump.
            const QPoint ici = debut + (fin - debut) * k / 4;
            // The event names no button as the cause of the move but the left one as held, which
            // is what sets a drag apart from a mouse that passes over the picture.
            QMouseEvent deplacement(QEvent::MouseMove, ici, form_->Image1->mapToGlobal(ici), Qt::NoButton,
                                    Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form_->Image1, &deplacement);
        }
        QTest::mouseRelease(form_->Image1, Qt::LeftButton, {}, fin);
    }

    // Grabs the widget as painted, so marks, rings and numbers drawn over the picture are
    // included. Image1->Picture->image() gives the picture without them.
    QColor shownColourAt(QPointF p) { return form_->Image1->grab().toImage().pixelColor(p.toPoint()); }

    /// The tooth lines of a results table.
    static int toothLines(const std::string& tableau) {
        // Counts independently of the form, from the first character of a line: a digit for a
        // tooth, a letter for the header and the statistics, nothing for the blank line. The cast
        // is needed because isdigit() is undefined for a negative char, as in the first byte of an
        // accented letter.
        int n = 0;
        std::istringstream lignes(tableau);
        for (std::string ligne; std::getline(lignes, ligne);)
            if (!ligne.empty() && std::isdigit(static_cast<unsigned char>(ligne[0]))) ++n;
        return n;
    }

public:
    /// Run by hand, the tests need no display either.
    static void initMain() {
        // QTEST_MAIN calls this before it creates the application, which is the last moment at
        // which the platform can be chosen. A value set by the user is kept, so the tests can
        // still be watched on a real display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // The settings kept between sessions go to a test folder, not the user's.
        QStandardPaths::setTestModeEnabled(true);
    }

private slots:
    void init() {
        // Cleared before the form is built, because the constructor reads the settings: a new form
        // takes the last picture's folder from them. Left in place, they would carry one test's
        // folder into the next.
        QSettings(QStringLiteral("Crenalyse"), QStringLiteral("Serrago")).clear();
        direxe_ = std::make_unique<QTemporaryDir>();
        ailleurs_ = std::make_unique<QTemporaryDir>();
        QVERIFY(direxe_->isValid() && ailleurs_->isValid());
        erreurs_.clear();
        form_ = std::make_unique<TForm1>();
        const std::string executable = (direxe() / "Serrago").string();
        // No file of that name has to exist: the form uses the path to find its folder. The lambda
        // holds a copy of the text, since the local variable is gone by the time it is called.
        form_->cheminExecutable = [executable] { return executable; };
        // The replacements are made before the window is shown, because showing it activates it,
        // and the activation stores the executable's folder in direxe. Without the path above it
        // would be the test program's own folder.
        form_->showError = [this](const std::string& m) { erreurs_.push_back(m); };
        messages_.clear();
        form_->showMessage = [this](const std::string& m) { messages_.push_back(m); };
        questions_.clear();
        reponse_ = true;
        form_->askQuestion = [this](const std::string& q) {
            questions_.push_back(q);
            return reponse_;
        };
        choix_.clear();
        reponseChoix_ = TForm::Choix::annuler;
        form_->askSaveDiscardCancel = [this](const std::string& q) {
            choix_.push_back(q);
            return reponseChoix_;
        };
        form_->show();
        // Captures are taken on a display of a laptop's size, as the program opens
        // there; without a window manager to make it active, the form is activated
        // by hand.
        if (!qEnvironmentVariableIsEmpty("CRENALYSE_CAPTURES")) {
            // 1350 x 728 is what a 1366 x 768 screen leaves when 16 and 40 pixels go to the frame
            // and the bars.
            form_->resize(1366 - 16, 768 - 40);
            QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
            form_->activateWindow();
            form_->FormActivate(form_.get());
        } else {
            QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        }
    }

    // Also called by hand, with init(), by unsavedCorrectionsAreNeverLostUnasked, which needs a
    // fresh window for each of its cases. A second call finds null pointers, and resetting those
    // does nothing.
    void cleanup() {
        // Whatever a test left unsaved, the window goes without asking.
        if (form_) form_->askSaveDiscardCancel = [](const std::string&) { return TForm::Choix::abandonner; };
        // The form goes first, while the folders it works in still exist; QTemporaryDir deletes
        // its folder when it is destroyed.
        form_.reset();
        direxe_.reset();
        ailleurs_.reset();
    }

    // Runs on the form just as init() leaves it, with no picture opened, so Button2, Panel2 and
    // Label6 are expected hidden. Moving or adding a control in the top panel means changing the
    // tables here as well.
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
        // Places are relative to the parent, not to the window. The two bands fill the client
        // height: Panel1 takes 113 and ScrollBox1 the other 807 of 920.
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
            {f.Label5, f.Panel1, {56, 52, 100, 16}, true},
            {f.ComboBox1, f.Panel1, {160, 49, 90, 22}, true},
            {f.Label6, f.Panel1, {262, 52, 205, 16}, false},
        };
        auto place = [](const TControl* c) { return QRect(c->Left, c->Top, c->Width, c->Height); };
        for (const Attendu& a : attendus) {
            QCOMPARE(a.controle->Parent.get(), a.parent);
            QCOMPARE(place(a.controle), a.place);
            QCOMPARE(bool(a.controle->Visible), a.visible);
        }
        // What was added to the top panel covers nothing there, shown or not,
        // and stays left of 1366 pixels, the narrowest screen the window fits.
        const std::vector<TControl*> enHaut = {f.Label1,    f.Button1, f.TrackBar1, f.Button2,  f.Panel2,  f.Label5,
                                               f.ComboBox1, f.Label6,  f.Label4,    f.Button12, f.CheckBox1};
        // The inner loop starts at i + 1, so a pair is compared once and a control is not compared
        // with itself. TrackBar1 ends at x = 720, for example, and Panel2 starts at 752 beside it.
        // Visibility plays no part, because hidden controls appear later in the same places.
        for (size_t i = 0; i < enHaut.size(); ++i) {
            QCOMPARE(enHaut[i]->Parent.get(), static_cast<TWinControl*>(f.Panel1));
            QVERIFY(place(enHaut[i]).right() < 1366);
            for (size_t j = i + 1; j < enHaut.size(); ++j)
                QVERIFY2(!place(enHaut[i]).intersects(place(enHaut[j])),
                         qPrintable(QString("controls %1 and %2 of the top panel overlap").arg(i).arg(j)));
        }
        QCOMPARE(f.Panel1->Align.get(), alTop);
        QCOMPARE(f.ScrollBox1->Align.get(), alClient);

        QCOMPARE(std::string(f.Label1->Caption), std::string("Crenalyse version 1.0"));
        QCOMPARE(std::string(f.Label5->Caption), std::string("Résolution (dpi) :"));
        QCOMPARE(std::string(f.ComboBox1->Text), std::string("1200"));
        QCOMPARE(f.ComboBox1->Items.get(), (std::vector<std::string>{"fichier", "1200", "600", "300"}));
        QVERIFY(f.ComboBox1->isEditable());
        QCOMPARE(std::string(f.Button1->Caption), std::string("Ouvrir"));
        QCOMPARE(std::string(f.Button2->Caption), std::string("Lancer programme"));
        QCOMPARE(std::string(f.Button3->Caption), std::string("Enregistrer l'image des dents et sinus"));
        QCOMPARE(std::string(f.Button4->Caption), std::string("Enregistrer l'image des angles apicaux"));
        QCOMPARE(std::string(f.Button6->Caption), std::string("Enregistrer les résultats CSV"));
        // Caption holds UTF-8 text and text() is what Qt draws. Checking the second with an
        // escaped letter makes sure the accent survives the conversion and does not turn into two
        // characters.
        QCOMPARE(f.Button6->text(), QStringLiteral("Enregistrer les r\u00e9sultats CSV"));

        QCOMPARE(f.TrackBar1->orientation(), Qt::Horizontal);
        QCOMPARE(int(f.TrackBar1->Min), 0);
        QCOMPARE(int(f.TrackBar1->Max), 100);
        QCOMPARE(int(f.TrackBar1->Position), 100);

        // This is the state before the first picture. Opening one turns AutoSize off, since from
        // then on the zoom decides the size.
        QVERIFY(f.Image1->AutoSize);
        QVERIFY(f.Image1->Stretch);
        QVERIFY(f.Image1->Picture->image().isNull());

        QCOMPARE(f.OpenPictureDialog1->Filter, std::string("Image JPEG|*.jpg;*.jpeg"));
        QCOMPARE(f.SavePictureDialog1->Filter, std::string("Image JPEG|*.jpg;*.jpeg"));
        QCOMPARE(f.SavePictureDialog1->DefaultExt, std::string(".jpg"));
        QCOMPARE(f.SaveDialog1->Filter, std::string("Fichier CSV|*.csv"));
        QCOMPARE(f.SaveDialog1->DefaultExt, std::string(".csv"));
        // The two picture dialogs differ in whether they save, and the CSV dialog differs in
        // having no preview: a table is not a picture.
        QVERIFY(f.OpenPictureDialog1->showsPreview() && !f.OpenPictureDialog1->savesFile());
        QVERIFY(f.SavePictureDialog1->showsPreview() && f.SavePictureDialog1->savesFile());
        QVERIFY(!f.SaveDialog1->showsPreview() && f.SaveDialog1->savesFile());
    }

    void activationRemembersTheExecutableFolder() {
        // The folder is kept without a trailing separator, which is what path().string() gives
        // here.
        QCOMPARE(form_->direxe, direxe().string());
    }

    void cancelDeletesNothingAndChangesNothing() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        // These are written before the picture is opened, and opening it removes the ones of an
        // earlier run. That is why two are written again below: they stand for the results of the
        // picture now on screen.
        for (const char* nom : {"drawing4.jpg", "draxing5.jpg", "results2.csv", "results.csv", "drawing77.jpg"})
            writeFile(direxe() / nom, std::string("ancien ") + nom);
        open(ailleurs() / "feuille.jpg");
        form_->TrackBar1->Position = 50;
        for (const char* nom : {"drawing4.jpg", "results.csv"}) writeFile(direxe() / nom, "du dernier passage");
        const auto avant = snapshot(direxe());

        int appels = 0;
        // An empty optional is the user's cancel. The counter shows that the dialog did open, so
        // that "nothing changed" cannot come from a click that had no effect.
        answer(form_->OpenPictureDialog1, std::nullopt, &appels);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);

        QCOMPARE(appels, 1);
        QCOMPARE(snapshot(direxe()), avant);
        // The zoom of 50 % survives as well: 1001 x 600 shown as 500 x 300, while height_ and
        // width_ keep the natural size.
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
        // Seven files went in. Four are removed, "leaflet.jpg" is overwritten with the user's
        // picture byte for byte, and "drawing77.jpg" and "gray.bmp" stay as they were, which
        // leaves three.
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

    // Each position is applied to the natural size, not to the size last shown. Otherwise the
    // picture could not come back from 0 x 0, and rounding would add up from one zoom to the next.
    void sliderZoomsFromTheNaturalSize() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        form_->TrackBar1->Position = 50;
        // 500.5 rounds to the even 500.
        QCOMPARE(imageSize(), QSize(500, 300));
        form_->TrackBar1->Position = 0;
        QCOMPARE(imageSize(), QSize(0, 0));
        QVERIFY(form_->Image1->Visible);
        // 33 % of 1001 is 330.33, shown as 330, and 33 % of 600 is 198.
        form_->TrackBar1->Position = 33;
        QCOMPARE(imageSize(), QSize(330, 198));
        // The user drags the slider back to the end.
        QTest::keyClick(form_->TrackBar1, Qt::Key_End);
        QCOMPARE(int(form_->TrackBar1->Position), 100);
        QCOMPARE(imageSize(), QSize(1001, 600));
        QVERIFY(near(form_->Image1->grab().toImage().pixelColor(900, 500), Qt::darkGreen));
    }

    // The order of opening shows in what is left behind: earlier results are cleared, the file is
    // copied as "leaflet.jpg", and then it is read. A failure to read therefore finds the first
    // two steps done, and the window offers neither a run nor a save.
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

    void failedCopyOfThePictureSaysSoAndOffersNoRun() {
        // A picture is on screen, ready to analyse, when the next one cannot
        // be copied: a folder stands where "leaflet.jpg" goes.
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        QVERIFY(form_->Button2->Visible);
        // A folder cannot take the place of a file that is still there, so the working copy is
        // removed first. The copy then fails for a reason that does not depend on the rights of
        // the user who runs the tests.
        fs::remove(direxe() / "leaflet.jpg");
        fs::create_directory(direxe() / "leaflet.jpg");
        writeJpeg(ailleurs() / "autre.jpg", 300, 200, Qt::magenta);
        open(ailleurs() / "autre.jpg");

        QCOMPARE(erreurs_.size(), size_t(1));
        const std::string attendu = "Impossible de copier " + (ailleurs() / "autre.jpg").string() +
                                    " sous «\u00a0leaflet.jpg\u00a0» dans " + direxe().string() + " : ";
        // The text after the colon comes from the system and varies, so the start of the message
        // and its final full stop are what is checked. rfind() with position 0 is a test for
        // "starts with".
        QVERIFY2(erreurs_[0].rfind(attendu, 0) == 0 && erreurs_[0].back() == '.', erreurs_[0].c_str());
        QVERIFY(fs::is_directory(direxe() / "leaflet.jpg"));
        // Neither the picture that could not be copied nor the one before it
        // is offered for analysis.
        QVERIFY(!form_->Image1->Visible);
        QVERIFY(!form_->Button2->Visible);
        QVERIFY(!form_->Panel2->Visible);
        QCOMPARE(form_->width_, 0);
    }

    void runInAFolderHeldByAnotherAnalysisSaysSo() {
        fs::create_symlink(ZERIDORI_PATH, direxe() / "Zeridori");
        writeJpeg(ailleurs() / "feuille.jpg", 300, 200, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        // Another Zeridori analysing in this folder holds it so.
        const int verrou = ::open(direxe().c_str(), O_RDONLY | O_DIRECTORY);
        QVERIFY(verrou >= 0);
        // The lock belongs to this opened descriptor. The analysis opens the folder for itself, so
        // its own attempt conflicts with this one although both run for the same user. LOCK_NB
        // makes the call fail at once instead of waiting.
        QCOMPARE(::flock(verrou, LOCK_EX | LOCK_NB), 0);
        const auto avant = snapshot(direxe());
        // The lock is released straight after the run and before the checks, because a failing
        // check returns from the test and would leave the folder held.
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        ::close(verrou);

        QCOMPARE(erreurs_.size(), size_t(1));
        QCOMPARE(QString::fromStdString(erreurs_[0]),
                 QStringLiteral("Analyse interrompue (statut 1) ; dernière ligne : «\u00a0Dossier occupé : une autre "
                                "analyse est en cours dans ce dossier.\u00a0»."));
        // The refusal comes before the analysis writes anything: not one file of the folder has
        // changed.
        QCOMPARE(snapshot(direxe()), avant);
        QVERIFY(!form_->Panel2->Visible);
    }

    void unreadablePictureAfterAnAnalysisLeavesNothingBehind() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        // A result is now on screen and its files are in the folder, so there are two earlier
        // pictures, the opened one and the result, that the unreadable one must clear away.
        analyseWithFake();
        QVERIFY(form_->Panel2->Visible);

        writeFile(ailleurs() / "abime.jpg", "pas du JPEG");
        open(ailleurs() / "abime.jpg");
        QCOMPARE(erreurs_.size(), size_t(1));
        QVERIFY(!form_->Image1->Visible);
        // Nothing to analyse, nothing to save.
        QVERIFY(!form_->Button2->Visible);
        QVERIFY(!form_->Panel2->Visible);
        QVERIFY(!fs::exists(direxe() / "drawing4.jpg"));

        // The slider brings no earlier picture back.
        for (int position : {50, 100}) {
            form_->TrackBar1->Position = position;
            QVERIFY(form_->Image1->Picture->image().isNull());
            QCOMPARE(imageSize(), QSize(0, 0));
            // The scroll box is grabbed and not the image, which has no size here. A point near
            // its corner would show green or dark green if one of the earlier pictures were still
            // painted.
            const QImage vue = form_->ScrollBox1->grab().toImage();
            QVERIFY(!near(vue.pixelColor(10, 10), Qt::green));
            QVERIFY(!near(vue.pixelColor(10, 10), Qt::darkGreen));
        }
        QCOMPARE(erreurs_.size(), size_t(1));

        // A readable picture afterwards is offered for analysis again.
        open(ailleurs() / "feuille.jpg");
        QVERIFY(form_->Button2->Visible);
        QCOMPARE(imageSize(), QSize(1001, 600));
    }

    // Source and destination are the same file. Emptying the destination before copying would
    // destroy the picture, so the content is compared with the one read beforehand, while the old
    // results are still cleared.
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
        writeFile(ailleurs() / "table.csv", table(2));
        // The script notes its working folder and its number of arguments, then writes a result of
        // another size than the leaf. Its "teeth found" line and the table give different counts,
        // 3 and 2, so the two cannot be confused in the closing line.
        fakeZeridori("pwd > appel.txt\necho $# >> appel.txt\ncp '" + (ailleurs() / "resultat.jpg").string() +
                     "' drawing4.jpg\necho 'teeth found : 3'\ncp '" + (ailleurs() / "table.csv").string() +
                     "' results.csv\n");

        QTest::mouseClick(form_->Button2, Qt::LeftButton);

        QVERIFY(erreurs_.empty());
        // The temporary folder may be reached through a link, and canonical() resolves it as the
        // shell's pwd may do. The 0 means no argument: the default resolution of 1200 is not
        // passed on.
        QCOMPARE(readFile(direxe() / "appel.txt"), fs::canonical(direxe()).string() + "\n0\n");
        QCOMPARE(form_->Image1->Picture->image().size(), QSize(400, 300));
        // The result is 400 x 300, yet it is shown at 500 x 300, half of the opened picture.
        // Switching between the leaf and its result therefore keeps the same scale and place on
        // screen.
        QCOMPARE(imageSize(), QSize(500, 300));
        QVERIFY(near(form_->Image1->grab().toImage().pixelColor(450, 250), Qt::yellow));
        QVERIFY(form_->Panel2->Visible);
        QVERIFY(form_->Button2->Visible);
        QVERIFY(messages_.empty());
        // The console stays with the run's outcome, and holds nothing back.
        TConsoleWindow* console = visibleConsole();
        QVERIFY(console);
        QVERIFY(!console->running());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(console->text(), QStringLiteral("teeth found : 3\n\nAnalyse terminée : 3 dents trouvées, 2 dents mesurées."));
        QCOMPARE(console->progress(), 1000);
        // Later zooms still scale from the opened picture's size.
        form_->TrackBar1->Position = 100;
        QCOMPARE(imageSize(), QSize(1001, 600));
    }

    void consoleShowsProgressLiveAndHoldsTheWindowUntilTheEnd() {
        writeJpeg(ailleurs() / "feuille.jpg", 200, 100, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        // The two "wait" commands hold the program until the test has looked: it goes on when
        // "reprendre" and then "continuer" appear in its folder. The test does not depend on how
        // fast the machine is.
        fakeRun("out opencv version : 4.6\nout aa\nout bb\nwait reprendre\nerr segmentation 3/8\nwait continuer\n"
                "err segmentation 8/8\nout cc\nout teeth found : 5\ncopy leaflet.jpg drawing4.jpg\n"
                "copy table.csv results.csv\n");
        writeFile(direxe() / "table.csv", table(4));

        // Such a click does reach the window when nothing holds it.
        int clicsAvant = 0;
        // A control measurement. It shows that the simulated click opens the dialog when the
        // window is free, so that a count of 0 during the run means the modal console stopped it.
        answer(form_->OpenPictureDialog1, std::nullopt, &clicsAvant);
        clickAsTheUser(form_->Button1);
        QCOMPARE(clicsAvant, 1);
        QCOMPARE(form_->cursor().shape(), Qt::ArrowCursor);

        // Looked at while the program waits, from inside the run.
        bool vu = false;
        QString texte;
        int progression = 0;
        QString etat;
        Qt::CursorShape curseur = Qt::ArrowCursor;
        bool consoleModale = false;
        int clicsPendant = 0;
        bool segmentationEnCours = false;
        bool inconnueAvantLesPas = false;
        // Values are gathered here and checked after the run, because a failing check inside the
        // lambda would return from the lambda alone. The callback comes every 20 ms, hence the
        // flags that let each look happen once.
        runWatching([&](TConsoleWindow* console) {
            // Segmentation begun, none of its steps told yet: a busy bar.
            if (!segmentationEnCours && console->text().contains(QLatin1String("bb\n"))) {
                segmentationEnCours = true;
                inconnueAvantLesPas = console->progressUnknown();
                writeFile(direxe() / "reprendre", "");
            }
            // The lines come through two pipes, and the segmentation line may arrive before "bb".
            // Waiting for both gives the text one possible content per stream.
            if (vu || !console->text().contains(QLatin1String("segmentation 3/8")) ||
                !console->text().contains(QLatin1String("bb\n")))
                return;
            vu = true;
            texte = console->text();
            progression = console->progress();
            etat = console->statusText();
            curseur = form_->cursor().shape();
            consoleModale = QApplication::activeModalWidget() == console &&
                            console->windowModality() == Qt::ApplicationModal;
            answer(form_->OpenPictureDialog1, std::nullopt, &clicsPendant);
            clickAsTheUser(form_->Button1);
            // Releases the program. Until this file exists the run stands still, so the values
            // above belong to one known moment.
            writeFile(direxe() / "continuer", "");
        });

        QVERIFY(segmentationEnCours && inconnueAvantLesPas);
        QVERIFY(vu);
        QCOMPARE(linesOf(texte, false), QStringList({"opencv version : 4.6", "aa", "bb", ""}));
        QCOMPARE(linesOf(texte, true), QStringList({"segmentation 3/8"}));
        // Three steps of eight: 30 + 920 * 3 / 8 = 375, in thousandths.
        QCOMPARE(progression, 375);
        // Just the start of the text is compared, since the elapsed time changes from run to run.
        // The leading "0:" says it took less than a minute.
        QVERIFY2(etat.startsWith(QStringLiteral("Segmentation de la feuille, itération 3 sur 8 — temps écoulé 0:")),
                 qPrintable(etat));
        QCOMPARE(curseur, Qt::WaitCursor);
        QVERIFY(consoleModale);
        QCOMPARE(clicsPendant, 0);

        // Ended: the console stays with everything and its closing line, and the window is free again.
        TConsoleWindow* console = visibleConsole();
        QVERIFY(console);
        // The empty string is the blank line that sets the closing line apart from the program's
        // own output.
        QCOMPARE(linesOf(console->text(), false),
                 QStringList({"opencv version : 4.6", "aa", "bb", "cc", "teeth found : 5", "",
                              "Analyse terminée : 5 dents trouvées, 4 dents mesurées."}));
        QCOMPARE(linesOf(console->text(), true), QStringList({"segmentation 3/8", "segmentation 8/8"}));
        QVERIFY(console->text().endsWith(QStringLiteral("\n\nAnalyse terminée : 5 dents trouvées, 4 dents mesurées.")));
        QCOMPARE(console->progress(), 1000);
        QVERIFY(console->statusText().startsWith(QStringLiteral("Analyse terminée : 5 dents trouvées, 4 dents mesurées. (durée 0:")));
        QCOMPARE(console->button()->text(), QStringLiteral("Fermer"));
        QCOMPARE(form_->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!QApplication::activeModalWidget());
        int clicsApres = 0;
        answer(form_->OpenPictureDialog1, std::nullopt, &clicsApres);
        clickAsTheUser(form_->Button1);
        QCOMPARE(clicsApres, 1);
        QVERIFY(form_->Panel2->Visible);
        QVERIFY(erreurs_.empty());
        QVERIFY(messages_.empty());

        // Its button closes it; the next run has a console of its own.
        QTest::mouseClick(console->button(), Qt::LeftButton);
        QVERIFY(!visibleConsole());
        const QPointer<TConsoleWindow> ancienne(console);
        // The files "reprendre" and "continuer" are still in the folder, so this second run passes
        // its waits at once. The QPointer turns null when the first console is deleted, which
        // shows that it was replaced and not reused.
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(ancienne.isNull());
        QVERIFY(visibleConsole());
    }

    void runWithoutResultPictureLeavesTheSavePanelHidden_data() {
        QTest::addColumn<bool>("programmePresent");
        QTest::addColumn<QString>("message");
        QTest::newRow("writes nothing") << true << "Analyse terminée sans image de résultat ; dernière ligne : «\u00a0rien\u00a0».";
        QTest::newRow("cannot start") << false << "Impossible de lancer ";
    }
    void runWithoutResultPictureLeavesTheSavePanelHidden() {
        QFETCH(bool, programmePresent);
        QFETCH(QString, message);
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        form_->TrackBar1->Position = 50;
        // In the other row no file named "Zeridori" exists at all, so the start itself fails. The
        // message must then name the program's path, and not the result picture that is missing as
        // a consequence.
        if (programmePresent) fakeZeridori("echo rien\n");

        QTest::mouseClick(form_->Button2, Qt::LeftButton);

        // The message says what went wrong, not which file then failed to load.
        QCOMPARE(erreurs_.size(), size_t(1));
        QVERIFY2(QString::fromStdString(erreurs_[0]).startsWith(message), erreurs_[0].c_str());
        QVERIFY2(erreurs_[0].find("drawing4.jpg") == std::string::npos, erreurs_[0].c_str());
        if (!programmePresent)
            QVERIFY2(erreurs_[0].find((direxe() / "Zeridori").string()) != std::string::npos, erreurs_[0].c_str());
        QVERIFY(!form_->Panel2->Visible);
        QVERIFY(form_->Button2->Visible);
        // With no result, the opened leaf is still the picture held, at its zoom of 50 %.
        QCOMPARE(form_->Image1->Picture->image().size(), QSize(1001, 600));
        QCOMPARE(imageSize(), QSize(500, 300));
        // A program that never ran leaves no console behind.
        QCOMPARE(visibleConsole() != nullptr, programmePresent);
    }

    // The scenarios differ in the final status and in the files written, and the two are
    // independent: a run may fail after writing its picture, or succeed without a table. `panneau`
    // follows the picture. The text "same" means that the error box repeats the console's closing
    // line, and an empty text means no box.
    void everyRunEndsWithItsOutcome_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("panneau");    // the run's picture is shown, with the save buttons
        QTest::addColumn<QString>("conclusion");
        QTest::addColumn<QString>("message");  // the main window's error message, if any
        QTest::newRow("complete") << "out teeth found : 3\ncopy resultat.jpg drawing4.jpg\ncopy table.csv results.csv"
                                  << true << "Analyse terminée : 3 dents trouvées, 2 dents mesurées." << "";
        QTest::newRow("no margin, status 1")
            << "out ff\nout Erreur à getAllPointsOfContour : contour.size()=0\nexit 1" << false
            << "Analyse interrompue (statut 1) ; dernière ligne : «\u00a0Erreur à getAllPointsOfContour : "
               "contour.size()=0\u00a0»."
            << "same";
        QTest::newRow("unreadable picture, status -1")
            << "out opencv version : 4.6\nout Cannot read the image: leaflet.jpg\nexit 255" << false
            << "Analyse interrompue (statut -1) ; dernière ligne : «\u00a0Cannot read the image: leaflet.jpg\u00a0»." << "same";
        // Ends by a real signal and not by a status. The number is taken from SIGSEGV, the
        // constant the fake program raises.
        QTest::newRow("crash") << "out aa\nout bb\ncrash" << false
                               << "Analyse interrompue : arrêt brutal du programme (signal " +
                                      QString::number(SIGSEGV) + ") ; dernière ligne : «\u00a0bb\u00a0»."
                               << "same";
        // Stopped after its picture: the picture is this run's, and shown, with what went wrong.
        QTest::newRow("status 1 after the picture")
            << "out teeth found : 3\ncopy resultat.jpg drawing4.jpg\nerr plus de mémoire\nexit 1" << true
            << "Analyse interrompue (statut 1) ; dernière ligne : «\u00a0plus de mémoire\u00a0»." << "same";
        QTest::newRow("status 0 without table") << "out teeth found : 3\ncopy resultat.jpg drawing4.jpg\nout bug !"
                                                << true
                                                << "Analyse terminée sans table de résultats ; dernière ligne : «\u00a0bug !\u00a0»."
                                                << "same";
    }
    void everyRunEndsWithItsOutcome() {
        QFETCH(QString, scenario);
        QFETCH(bool, panneau);
        QFETCH(QString, conclusion);
        QFETCH(QString, message);
        writeJpeg(ailleurs() / "feuille.jpg", 300, 200, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        // An earlier run's result in the folder must not pass for this run's.
        writeJpeg(direxe() / "drawing4.jpg", 300, 200, Qt::magenta);
        // Made older than the run, so that it can be told from a picture the run writes under the
        // same name. Without this step both could carry nearly the same time.
        makeOld(direxe() / "drawing4.jpg");
        writeJpeg(direxe() / "resultat.jpg", 300, 200, Qt::yellow);
        writeFile(direxe() / "table.csv", table(2));
        fakeRun(scenario.toStdString() + "\n");

        QTest::mouseClick(form_->Button2, Qt::LeftButton);

        TConsoleWindow* console = visibleConsole();
        QVERIFY(console);
        // The blank line before the closing line is part of the check. asShown() is needed because
        // the console's plain text holds ordinary spaces where the message has no-break spaces.
        QVERIFY2(console->text().endsWith("\n\n" + asShown(conclusion)), qPrintable(console->text()));
        // A full bar goes with "terminée", even when the table is missing. An interrupted run has
        // to stay short of 1000.
        QCOMPARE(console->progress() == 1000, conclusion.startsWith(QStringLiteral("Analyse terminée")));
        if (message.isEmpty()) {
            QVERIFY(erreurs_.empty());
        } else {
            QCOMPARE(erreurs_.size(), size_t(1));
            QCOMPARE(QString::fromStdString(erreurs_[0]), message == "same" ? conclusion : message);
        }
        QVERIFY(messages_.empty());
        QCOMPARE(bool(form_->Panel2->Visible), panneau);
        QVERIFY(form_->Button2->Visible);
        // The colour tells where the picture came from: yellow is this run's result, dark green
        // the opened leaf, and magenta would be the old result left in the folder.
        const QColor vu = form_->Image1->grab().toImage().pixelColor(150, 100);
        QVERIFY(near(vu, panneau ? Qt::yellow : Qt::darkGreen));
    }

    // Closing the console during a run has to act like its stop button. The two rows go through
    // the same checks.
    void stopEndsTheRunAsInterrupted_data() {
        QTest::addColumn<bool>("parLaFermeture");
        QTest::newRow("stop button") << false;
        QTest::newRow("console closed") << true;
    }
    void stopEndsTheRunAsInterrupted() {
        QFETCH(bool, parLaFermeture);
        writeJpeg(ailleurs() / "feuille.jpg", 300, 200, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        // A run that would take a minute, then write its results.
        fakeRun("out opencv version : 4.6\nout aa\nout bb\nwait jamais\ncopy leaflet.jpg drawing4.jpg\n");
        QElapsedTimer chrono;
        chrono.start();
        bool arrete = false;
        runWatching([&](TConsoleWindow* console) {
            // The stop is asked for once, when "bb" is the last thing shown: that line must then
            // be the one quoted in the closing line.
            if (arrete || !console->text().endsWith(QLatin1String("bb\n"))) return;
            arrete = true;
            if (parLaFermeture)
                console->close();
            else
                QTest::mouseClick(console->button(), Qt::LeftButton);
        });

        QVERIFY(arrete);
        // The scenario's wait gives up after 6000 turns of 10 ms, about a minute, and would then
        // write the picture. Coming back within 30 seconds shows that the program was ended and
        // did not run out by itself.
        QVERIFY(chrono.elapsed() < 30000);
        QVERIFY(form_->issue().arreteeParUtilisateur);
        const QString conclusion = QStringLiteral("Analyse interrompue à la demande de l'utilisateur ; dernière ligne : «\u00a0bb\u00a0».");
        TConsoleWindow* console = visibleConsole();
        QVERIFY(console);
        QVERIFY(console->text().endsWith("bb\n\n" + asShown(conclusion)));
        QVERIFY(console->progress() < 1000);
        // The user knows: no box to say it again.
        QVERIFY(erreurs_.empty());
        QVERIFY(messages_.empty());
        QVERIFY(!form_->Panel2->Visible);
        // The copy follows the wait in the scenario, so its absence confirms that the program went
        // no further.
        QVERIFY(!fs::exists(direxe() / "drawing4.jpg"));
        QCOMPARE(form_->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void failedRerunTakesTheEarlierResultOffTheScreen() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        form_->TrackBar1->Position = 50;
        analyseWithFake();
        QVERIFY(form_->Panel2->Visible);
        // Makes sure that the first result really was on screen; the checks after the second run
        // would otherwise prove nothing.
        QVERIFY(near(form_->Image1->grab().toImage().pixelColor(250, 150), Qt::green));

        // The second script writes no picture at all. The form must not go on showing the first
        // run's result as if it were this one's, and goes back to the leaf.
        fakeZeridori("echo 'Erreur à getAllPointsOfContour : contour.size()=0'\nexit 1\n");
        QTest::mouseClick(form_->Button2, Qt::LeftButton);

        QCOMPARE(erreurs_.size(), size_t(1));
        QVERIFY(!form_->Panel2->Visible);
        QVERIFY(form_->Button2->Visible);
        // The leaf as opened, at the same zoom.
        QCOMPARE(form_->Image1->Picture->image().size(), QSize(1001, 600));
        QCOMPARE(imageSize(), QSize(500, 300));
        QVERIFY(near(form_->Image1->grab().toImage().pixelColor(250, 150), Qt::darkGreen));
    }

    void noToothMeasuredShowsThePictureAndSaysSo() {
        writeJpeg(ailleurs() / "feuille.jpg", 300, 200, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        // A beech leaf: nothing to measure, only sentinel statistics in the table.
        fakeRun("out teeth found : 0\nout yyyy\nout aucune dent mesurable : liste des dents ou des sinus vide\n"
                "copy leaflet.jpg drawing4.jpg\ncopy table.csv results.csv\n");
        // A table is there but holds just its header and statistics. This is a valid result and
        // not a failure, so the user gets a plain message, the picture and the save buttons, and
        // no error.
        writeFile(direxe() / "table.csv", table(0));

        QTest::mouseClick(form_->Button2, Qt::LeftButton);

        QVERIFY(erreurs_.empty());
        QCOMPARE(messages_.size(), size_t(1));
        QCOMPARE(messages_[0], std::string("Aucune dent n'a pu être mesurée sur cette feuille (0 dent trouvée) : la "
                                           "table de résultats ne contient aucune ligne de dent."));
        QVERIFY(form_->Panel2->Visible);
        QVERIFY(near(form_->Image1->grab().toImage().pixelColor(150, 100), Qt::darkGreen));
        QVERIFY2(visibleConsole()->text().endsWith(QStringLiteral("Analyse terminée : 0 dent trouvée, 0 dent mesurée.")),
                 qPrintable(visibleConsole()->text()));
    }

    void hiddenRunShowsNoConsole() {
        fakeZeridori("sleep 0.2\npwd > cache.txt\n");
        // The second argument asks for a hidden run. The script sleeps before it writes, so
        // finding "cache.txt" right after the call shows that the call waited for the end of the
        // program.
        QVERIFY(form_->LanceAppliAttenteFin((direxe() / "Zeridori").string(), true));
        QCOMPARE(readFile(direxe() / "cache.txt"), fs::canonical(direxe()).string() + "\n");
        // A program that does not exist gives false, hidden or not, and leaves no console: neither
        // a visible one nor one still held by the form.
        QVERIFY(!form_->LanceAppliAttenteFin((direxe() / "absent").string(), true));
        QVERIFY(!form_->LanceAppliAttenteFin((direxe() / "absent").string(), false));
        QVERIFY(!visibleConsole());
        QVERIFY(!form_->console());
    }

    void hiddenRunLeavesTheLastConsoleAlone() {
        fakeZeridori("echo 'teeth found : 2'\n");
        QVERIFY(form_->LanceAppliAttenteFin((direxe() / "Zeridori").string(), false));
        TConsoleWindow* console = form_->console();
        QVERIFY(console && console->isVisible());
        const QString texte = console->text();
        QVERIFY(form_->LanceAppliAttenteFin((direxe() / "Zeridori").string(), true));
        // The same window as before and not an equal one: the pointers are compared, then the
        // text, since a hidden run may neither replace the console nor write in it.
        QCOMPARE(form_->console(), console);
        QCOMPARE(console->text(), texte);
    }

    void unreadableResultPictureIsReportedOnce() {
        writeJpeg(ailleurs() / "feuille.jpg", 300, 200, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        // The picture was written by this run, but it is not a JPEG. The run itself went well and
        // has its table, so the one error is the failed reading, and the leaf stays on screen.
        fakeRun("write drawing4.jpg pas du JPEG\ncopy table.csv results.csv\n");
        writeFile(direxe() / "table.csv", table(1));
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        // The reader's own message, naming the file, and nothing more.
        QCOMPARE(erreurs_.size(), size_t(1));
        QVERIFY2(erreurs_[0].find((direxe() / "drawing4.jpg").string()) != std::string::npos, erreurs_[0].c_str());
        QVERIFY(messages_.empty());
        QVERIFY(!form_->Panel2->Visible);
        QVERIFY(near(form_->Image1->grab().toImage().pixelColor(150, 100), Qt::darkGreen));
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
        // The choices also cover the default extension: "dents" and "table" get the one of their
        // dialog, while "angles.jpeg" already has one and keeps it.
        const std::vector<Cas> cas = {
            {form_->Button3, form_->SavePictureDialog1, "drawing4.jpg", "dents", "dents.jpg"},
            {form_->Button4, form_->SavePictureDialog1, "drawing77.jpg", "angles.jpeg", "angles.jpeg"},
            {form_->Button6, form_->SaveDialog1, "results.csv", "table", "table.csv"},
        };
        for (const Cas& c : cas) {
            // An existing file is replaced without a question.
            writeFile(ailleurs() / c.fichier, "ancien contenu, plus long que le nouveau peut-être");
            // Two of the buttons share SavePictureDialog1, so the answer is set again on each
            // turn; the previous one would send the second file to the first one's name.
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

    void savingAFileTheLastRunDidNotWriteSaysSo() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        analyseWithFake();
        QVERIFY(form_->Panel2->Visible);
        // The run stopped after its picture: no table, no apical-angle picture
        // of its own; the earlier run's drawing77.jpg is still in the folder.
        fakeZeridori("cp leaflet.jpg drawing4.jpg\nexit 1\n");
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(form_->Panel2->Visible);
        // The old picture is still on disk, so the existence of the file cannot decide whether
        // there is something to save. What counts is whether the last run wrote it.
        QVERIFY(fs::exists(direxe() / "drawing77.jpg"));
        // The second run ended with status 1 and was reported. The lists are emptied so that what
        // follows is counted from zero.
        erreurs_.clear();
        messages_.clear();

        writeFile(ailleurs() / "garde.csv", "garde");
        const std::vector<std::tuple<TButton*, TOpenDialog*, std::string, fs::path>> cas = {
            {form_->Button6, form_->SaveDialog1, "results.csv", ailleurs() / "garde.csv"},
            {form_->Button4, form_->SavePictureDialog1, "drawing77.jpg", ailleurs() / "angles.jpg"},
        };
        for (const auto& [bouton, dialogue, source, cible] : cas) {
            int appels = 0;
            answer(dialogue, cible.string(), &appels);
            messages_.clear();
            QTest::mouseClick(bouton, Qt::LeftButton);
            QCOMPARE(appels, 0);  // no path asked for nothing
            QCOMPARE(messages_.size(), size_t(1));
            QCOMPARE(messages_[0], "Rien à enregistrer : le dernier passage de l'analyse n'a pas écrit «\u00a0" + source + "\u00a0».");
        }
        QCOMPARE(readFile(ailleurs() / "garde.csv"), std::string("garde"));
        QVERIFY(!fs::exists(ailleurs() / "angles.jpg"));

        // What this run did write is saved.
        answer(form_->SavePictureDialog1, (ailleurs() / "dents.jpg").string());
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
        // The second script copied "leaflet.jpg" as its result, and that file is itself a copy of
        // the user's picture, so the saved file must equal the picture first opened.
        QCOMPARE(readFile(ailleurs() / "dents.jpg"), readFile(ailleurs() / "feuille.jpg"));
        QVERIFY(erreurs_.empty());
    }

    void failedSaveSaysSoAndNamesTheFile() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        analyseWithFake();
        // Two ways to fail that do not depend on access rights: /proc takes no new files, even
        // from the administrator, and the second path lies in a folder that does not exist.
        const std::vector<std::string> cibles = {"/proc/dents.jpg", (ailleurs() / "absent" / "dents.jpg").string()};
        for (const std::string& cible : cibles) {
            erreurs_.clear();
            answer(form_->SavePictureDialog1, cible);
            QTest::mouseClick(form_->Button3, Qt::LeftButton);
            QCOMPARE(erreurs_.size(), size_t(1));
            QVERIFY2(erreurs_[0].rfind("Impossible d'enregistrer «\u00a0drawing4.jpg\u00a0» sous " + cible + " : ", 0) == 0,
                     erreurs_[0].c_str());
            QVERIFY(!fs::exists(cible));
        }
    }

    void sliderTellsTheZoomWithoutMovingAnything() {
        QCOMPARE(std::string(form_->TrackBar1->Hint), std::string("Zoom : 100 %"));
        // The natural places before a picture is opened. The list below has to name the controls
        // in the same order, because the comparison goes by position.
        std::vector<QRect> places;
        for (TControl* c : std::initializer_list<TControl*>{form_->Panel1, form_->Label1, form_->Button1, form_->TrackBar1,
                                                            form_->Button2, form_->Panel2, form_->ScrollBox1})
            places.push_back(c->handle()->geometry());

        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        QCOMPARE(std::string(form_->TrackBar1->Hint),
                 std::string("Zoom : 100 % (1001 × 600 pixels, image de 1001 × 600)"));
        // The hint gives the size shown after rounding, so 50 % of 1001 reads 500, and the natural
        // size beside it stays as it is.
        form_->TrackBar1->Position = 50;
        QCOMPARE(form_->TrackBar1->toolTip(), QStringLiteral("Zoom : 50 % (500 × 300 pixels, image de 1001 × 600)"));
        QTest::keyClick(form_->TrackBar1, Qt::Key_Home);
        QCOMPARE(std::string(form_->TrackBar1->Hint), std::string("Zoom : 0 % (0 × 0 pixels, image de 1001 × 600)"));

        std::size_t k = 0;
        for (TControl* c : std::initializer_list<TControl*>{form_->Panel1, form_->Label1, form_->Button1, form_->TrackBar1,
                                                            form_->Button2, form_->Panel2, form_->ScrollBox1})
            QCOMPARE(c->handle()->geometry(), places[k++]);
        QCOMPARE(std::string(form_->Caption), std::string("Crenalyse — feuille.jpg"));
    }

    void openingASecondPictureHidesTheSavePanel() {
        writeJpeg(ailleurs() / "feuille.jpg", 1001, 600, Qt::darkGreen);
        writeJpeg(ailleurs() / "autre.jpeg", 640, 480, Qt::darkBlue);
        open(ailleurs() / "feuille.jpg");
        analyseWithFake();
        QVERIFY(form_->Panel2->Visible);
        QVERIFY(visibleConsole());

        // Opening is what clears the first leaf's results, from the screen and from the folder.
        // "drawing77.jpg" is not among the files removed.
        open(ailleurs() / "autre.jpeg");

        QVERIFY(!form_->Panel2->Visible);
        QVERIFY(!visibleConsole());  // it spoke of the other leaf
        QVERIFY(form_->Button2->Visible);
        QCOMPARE(imageSize(), QSize(640, 480));
        QCOMPARE(form_->Image1->Picture->image().size(), QSize(640, 480));
        QVERIFY(!fs::exists(direxe() / "drawing4.jpg"));
        QVERIFY(!fs::exists(direxe() / "results.csv"));
        QVERIFY(fs::exists(direxe() / "drawing77.jpg"));
        QCOMPARE(readFile(direxe() / "leaflet.jpg"), readFile(ailleurs() / "autre.jpeg"));
        QVERIFY(erreurs_.empty());
    }

    void realRunNumbersTheTeethAndShowsItsTable() {
        const fs::path feuille = sampleLeaf("feuille.jpg");
        analyseForReal(feuille);
        QCOMPARE(std::string(form_->Caption), std::string("Crenalyse — feuille.jpg"));
        QVERIFY(form_->Panel3->Visible);
        // A reference to the form's own data, which a new run replaces. Tests that compare before
        // and after take a copy instead.
        const auto& f = form_->fichierDents();
        QVERIFY(f);
        QVERIFY(!f->demiTour);
        QCOMPARE(int(f->mesures.size()), toothLines(readFile(direxe() / "results.csv")));

        // The table as the spreadsheet reads it: the tooth lines, the blank line, the statistics.
        capture("1-numeros");
        const std::string tableau = readFile(direxe() / "results.csv");
        std::vector<std::string> lignes;
        std::istringstream texte(tableau);
        // getline() stops at the line feed and leaves the carriage return of the CR LF; dropping
        // the last character removes it.
        for (std::string l; std::getline(texte, l);) lignes.push_back(l.substr(0, l.size() - 1));
        TStringGrid* grille = form_->StringGrid1;
        // RowCount() counts the header as row 0, so it equals the number of lines in the file. The
        // Qt model underneath has no such row, which is why row 3 of the grid is row 2 of the
        // model further down.
        QCOMPARE(grille->RowCount(), int(lignes.size()));
        QCOMPARE(grille->horizontalHeaderItem(1)->text(), QStringLiteral("largeur dents (mm)"));
        QCOMPARE(grille->columnCount(), 11);
        for (int r = 1; r < int(lignes.size()); ++r) {
            std::string attendue;
            for (int c = 0; c < grille->columnCount() && !grille->cell(r, c).empty(); ++c)
                attendue += grille->cell(r, c) + ";";
            // The cells are joined with a semicolon after each of them. Tooth lines end with one
            // in the file too, but "Profondeur max :;0,00" does not, so the last character is then
            // taken off before comparing.
            QCOMPARE(attendue.substr(0, attendue.size() - (lignes[r].back() == ';' ? 0 : 1)), lignes[r]);
        }
        QCOMPARE(grille->cell(int(lignes.size()) - 1, 0), std::string("Profondeur max :"));

        // Each measured tooth is marked and numbered over the picture, never in drawing4.jpg.
        const QImage dessin(QString::fromStdString((direxe() / "drawing4.jpg").string()));
        // The marks are painted over the picture, so the picture held must still equal the file.
        // Both are brought to one pixel format first, because QImage compares formats as well.
        QCOMPARE(form_->Image1->Picture->image(), dessin.convertToFormat(form_->Image1->Picture->image().format()));
        for (const auto& d : f->mesures) {
            const QPointF c = form_->placeOnScreen(d.dent.x, d.dent.y);
            // The middle of a picture pixel is half a pixel in from its edge, and the zoom halves
            // the result: x = 200 shows at 200.5 / 2 = 100.25.
            QCOMPARE(c, QPointF((d.dent.x + 0.5) / 2, (d.dent.y + 0.5) / 2));
            QVERIFY(near(shownColourAt(c), QColor(230, 30, 30)));
            QVERIFY(near(shownColourAt(c + QPointF(-6, -24)), Qt::white));  // its number's label, beside the digit
        }

        // A row chosen: its tooth is ringed in yellow; a click on another tooth chooses its row.
        const int ligne = 3;
        QTest::mouseClick(grille->viewport(), Qt::LeftButton, {},
                          grille->visualRect(grille->model()->index(ligne - 1, 0)).center());
        QCOMPARE(int(grille->Row), ligne);
        const QPointF choisie = form_->placeOnScreen(f->mesures[ligne - 1].dent.x, f->mesures[ligne - 1].dent.y);
        // The ring passes 20 screen pixels to the right of the tooth's middle. The same spot
        // beside another tooth is checked too, so that a ring around more than the chosen one
        // would be caught.
        QVERIFY(near(shownColourAt(choisie + QPointF(20, 0)), QColor(255, 220, 0)));
        QVERIFY(!near(shownColourAt(form_->placeOnScreen(f->mesures[4].dent.x, f->mesures[4].dent.y) + QPointF(20, 0)),
                      QColor(255, 220, 0)));
        // The click is a few picture pixels off the tooth, as a hand would place it, and still
        // chooses it. mesures[4] is the fifth measured tooth, hence row 5.
        clickPicture(f->mesures[4].dent.x + 3, f->mesures[4].dent.y - 2);
        QCOMPARE(int(grille->Row), 5);
        QVERIFY(near(shownColourAt(form_->placeOnScreen(f->mesures[4].dent.x, f->mesures[4].dent.y) + QPointF(20, 0)),
                     QColor(255, 220, 0)));
        capture("2-ligne-choisie");
        // Outside correction mode a click changes no tooth.
        QVERIFY(!form_->correction().changedSinceRun());
    }

    void numbersOfALeafAtTheBottomFollowItsTurnedDrawing() {
        // The same leaf, upright then turned: its drawing is the same, and so
        // must be the places of its numbers on it.
        analyseForReal(sampleLeaf("droite.jpg"));
        // A copy, because the second analysis replaces what the form holds. The places on screen
        // are worked out now as well, while the form still shows the upright leaf.
        const auto droite = *form_->fichierDents();
        std::vector<QPointF> places;
        for (const auto& d : droite.mesures) places.push_back(form_->placeOnScreen(d.dent.x, d.dent.y));
        analyseForReal(sampleLeaf("tournee.jpg", true));
        const auto& tournee = form_->fichierDents();
        QVERIFY(tournee && tournee->demiTour);
        QCOMPARE(tournee->mesures.size(), droite.mesures.size());
        for (std::size_t k = 0; k < places.size(); ++k) {
            const auto& d = tournee->mesures[k];
            // In the file, the turned picture's own frame: far from the upright one's.
            QVERIFY(std::abs(d.dent.x - droite.mesures[k].dent.x) > 50);
            // Two screen pixels of tolerance cover the new encoding of the turned picture and the
            // rounding of places at half size.
            const QPointF ecart = form_->placeOnScreen(d.dent.x, d.dent.y) - places[k];
            QVERIFY2(std::abs(ecart.x()) <= 2 && std::abs(ecart.y()) <= 2, qPrintable(QString::number(k)));
        }
    }

    void clicksCorrectTheTeethThenRemeasureKeepsTheCorrectionBesideThePicture() {
        const fs::path feuille = sampleLeaf("feuille.jpg");
        analyseForReal(feuille);
        // A copy of the lists as detected. Later counts and places are given relative to it, while
        // `c` below refers to the form's live lists and changes with every correction.
        const correction::FichierDents detecte = *form_->fichierDents();
        QCOMPARE(detecte.source, std::string("détection"));
        const auto& c = form_->correction();
        QVERIFY(detecte.dents.size() >= 4);

        QTest::mouseClick(form_->Button7, Qt::LeftButton);
        QVERIFY(form_->Button7->Down);
        // With Button7 down, clicks on the picture change the teeth; before that they just choose
        // a row of the table.
        QVERIFY(std::string(form_->Label2->Caption).rfind("Clic près de la marge : ajoute une dent", 0) == 0);
        // A click on the first tooth removes it; undo puts it back.
        clickPicture(detecte.dents[0].x + 2, detecte.dents[0].y + 1);
        QCOMPARE(c.dents().size(), detecte.dents.size() - 1);
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Correction : 1 dent retirée"));
        QTest::mouseClick(form_->Button9, Qt::LeftButton);
        QCOMPARE(c.dents().size(), detecte.dents.size());
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Aucune correction"));

        // Past the last tooth along the margin: a sinus (Shift), then a tooth,
        // each where the click met the margin; the new tooth, last along the
        // margin, also gets the notch between it and the margin's end as its sinus.
        const int derniere = detecte.dents.back().indice;
        // The places used below lie 45, 90 and 180 margin points past the last tooth. This makes
        // sure that the sample's margin is long enough for them.
        QVERIFY(derniere + 200 < int(detecte.marge.size()));
        const correction::Pixel s = detecte.marge[derniere + 90], t = detecte.marge[derniere + 180];
        clickPicture(s.x + 4, s.y - 3, Qt::ShiftModifier);
        clickPicture(t.x - 3, t.y + 4);
        // Each lies on a margin pixel, the one nearest the click (a few pixels off it).
        for (const auto& [m, cible] : {std::pair{c.sinus()[detecte.sinus.size()], derniere + 90}, std::pair{c.dents().back(), derniere + 180}}) {
            // The lists are ordered along the margin, so the first sinus added past the detected
            // ones sits at index detecte.sinus.size(), and the added tooth is the last. Up to 8
            // points of difference are allowed, since the clicks were made beside the margin; the
            // stored place is the margin's own.
            QVERIFY2(std::abs(m.indice - cible) <= 8, qPrintable(QString::number(m.indice)));
            QCOMPARE(m.x, double(detecte.marge[m.indice].x));
            QCOMPARE(m.y, double(detecte.marge[m.indice].y));
        }
        const correction::Marque ajoutee = c.dents().back();
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Correction : 1 dent ajoutée, 2 sinus ajoutés"));
        // Shown at once: a red tooth where the click landed.
        QVERIFY(near(shownColourAt(form_->placeOnScreen(t.x, t.y)), QColor(230, 30, 30)));
        const QPoint ici = form_->placeOnScreen(t.x, t.y).toPoint();
        form_->ScrollBox1->ensureVisible(ici.x(), ici.y(), 200, 200);
        capture("3-correction");

        // A tooth past the new one comes with the sinus between them; one undo takes both back.
        const int bout = c.sinus().back().indice;  // the notch before the margin's end
        // Halfway between the added tooth and the sinus that was added behind it. A tooth put
        // there would follow another tooth directly, so the program adds the notch between them: 2
        // teeth and 3 sinuses in all.
        const int milieu = (c.dents().back().indice + bout) / 2;
        const correction::Pixel u = detecte.marge[milieu];
        clickPicture(u.x, u.y);
        QVERIFY2(std::string(form_->Label3->Caption) == "Correction : 2 dents ajoutées, 3 sinus ajoutés", std::string(form_->Label3->Caption).c_str());
        QVERIFY(!correction::findAlternationBreak(c.dents(), c.sinus()));
        // Of the three added sinuses, index + 0 is the one clicked, + 1 the one put in with this
        // tooth, and the last is the one before the margin's end.
        const int creux = c.sinus()[detecte.sinus.size() + 1].indice;
        QVERIFY2(creux > c.dents()[c.dents().size() - 2].indice && creux < milieu, qPrintable(QString::number(creux)));
        QTest::mouseClick(form_->Button9, Qt::LeftButton);
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Correction : 1 dent ajoutée, 2 sinus ajoutés"));

        // The new tooth dragged back past its sinus: two teeth in a row, said
        // before running and shown ringed on screen, nothing saved or run.
        dragPicture(form_->placeOnScreen(t.x, t.y), form_->placeOnScreen(detecte.marge[derniere + 45].x,
                                                                          detecte.marge[derniere + 45].y));
        // The tooth now lies at about 45 points past the last detected one, and its sinus at 90,
        // so nothing separates the two teeth any more. The number of teeth is unchanged: a drag
        // moves a tooth and does not add one.
        QVERIFY2(std::abs(c.dents().back().indice - (derniere + 45)) <= 8, qPrintable(QString::number(c.dents().back().indice)));
        QCOMPARE(c.dents().size(), detecte.dents.size() + 1);
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        QCOMPARE(erreurs_.size(), size_t(1));
        QVERIFY2(erreurs_[0].find("deux dents se suivent le long de la marge") != std::string::npos, erreurs_[0].c_str());
        QVERIFY2(erreurs_[0].find("vers (") == std::string::npos, erreurs_[0].c_str());  // no picture coordinates
        QVERIFY(form_->rupture());
        // The break is named by the two teeth that follow each other, in the order of the margin:
        // the last detected tooth, then the one dragged.
        QCOMPARE(form_->rupture()->premiere.indice, derniere);
        QCOMPARE(form_->rupture()->seconde.indice, c.dents().back().indice);
        for (const auto& m : {form_->rupture()->premiere, form_->rupture()->seconde}) {
            const QPointF ici = form_->placeOnScreen(m.x, m.y);
            // The orange ring is looked for 16 screen pixels below each tooth's middle.
            QVERIFY(near(shownColourAt(ici + QPointF(0, 16)), QColor(255, 140, 0)));
            // Brought into view.
            const QPoint vu = form_->Image1->mapTo(form_->ScrollBox1->viewport(), ici.toPoint());
            QVERIFY2(form_->ScrollBox1->viewport()->rect().contains(vu), qPrintable(QString("%1 %2").arg(vu.x()).arg(vu.y())));
        }
        QVERIFY(!fs::exists(ailleurs() / "feuille.jpg.dents.json"));
        erreurs_.clear();
        // Undoing the drag puts the lists back in order, and the marked break must go with it.
        QTest::mouseClick(form_->Button9, Qt::LeftButton);
        QVERIFY(!form_->rupture());

        // Re-measured: the lists are saved beside the picture and measured as they are.
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
        const fs::path aCote = ailleurs() / "feuille.jpg.dents.json";
        QVERIFY(fs::exists(aCote));
        const auto sauvee = nlohmann::json::parse(readFile(aCote));
        // One tooth and two sinuses more than detected: the correction as it stood before the
        // second tooth was added and taken back.
        QCOMPARE(sauvee.at("dents").size(), detecte.dents.size() + 1);
        QCOMPARE(sauvee.at("sinus").size(), detecte.sinus.size() + 2);
        QCOMPARE(sauvee.at("dents").back().at("x").get<double>(), ajoutee.x);
        QCOMPARE(sauvee.at("dents").back().at("y").get<double>(), ajoutee.y);
        const auto apres = nlohmann::json::parse(readFile(direxe() / "dents.json"));
        // What the program says of its own run: it measured the lists given to it and names the
        // file they came from, instead of detecting the teeth again.
        QCOMPARE(apres.at("source"), "corrections");
        QCOMPARE(apres.at("fichier_corrections"), aCote.string());
        QCOMPARE(apres.at("dents").size(), detecte.dents.size() + 1);
        QVERIFY(visibleConsole()->text().contains(QStringLiteral("Corrections appliquées depuis ")));
        QVERIFY(form_->issue().dentsMesurees);
        // The table in the window is the new one, and so are the numbers.
        const std::string tableau = readFile(direxe() / "results.csv");
        QCOMPARE(int(form_->fichierDents()->mesures.size()), toothLines(tableau));
        QCOMPARE(form_->StringGrid1->RowCount(), int(std::count(tableau.begin(), tableau.end(), '\n')));
        QVERIFY(!form_->correction().changedSinceRun());
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Correction : 1 dent ajoutée, 2 sinus ajoutés"));
        QVERIFY(form_->Label4->Visible);
        QCOMPARE(std::string(form_->Caption), std::string("Crenalyse — feuille.jpg (corrigée)"));
        capture("4-apres-remesure");
        // Back to the detector's teeth is still at hand.
        QTest::mouseClick(form_->Button10, Qt::LeftButton);
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Aucune correction"));
        QCOMPARE(c.dents().size(), detecte.dents.size());

        // Opened again, the picture offers its correction; a run applies it.
        reponse_ = true;
        reponseChoix_ = TForm::Choix::abandonner;  // leave the unmeasured change
        std::vector<std::string> titres;
        // Replaces the lambda from init() so that the title can be noted at the moment of asking;
        // looking afterwards would show just the final title.
        form_->askQuestion = [&](const std::string& q) {
            questions_.push_back(q);
            titres.push_back(form_->Caption);
            return true;
        };
        open(feuille);
        // Two questions of different kinds: first what to do with the unmeasured change, then
        // whether to apply the corrections file found beside the picture.
        QCOMPARE(choix_.size(), size_t(1));
        QCOMPARE(questions_.size(), size_t(1));
        QVERIFY(questions_[0].find(aCote.string()) != std::string::npos);
        // Asked under the title of the picture it speaks of.
        QCOMPARE(titres, std::vector<std::string>{"Crenalyse — feuille.jpg"});
        QCOMPARE(form_->fichierCorrections(), aCote.string());
        QCOMPARE(std::string(form_->Caption), std::string("Crenalyse — feuille.jpg (corrigée)"));
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        // The same corrections measured again give the same table, byte for byte.
        QCOMPARE(readFile(direxe() / "results.csv"), tableau);
        QCOMPARE(form_->fichierDents()->source, std::string("corrections"));
        // The detector's own lists are still at hand, kept in the corrections file.
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Correction : 1 dent ajoutée, 2 sinus ajoutés"));
        QTest::mouseClick(form_->Button7, Qt::LeftButton);
        // The restart went through the file alone, so the detector's lists can be restored just
        // because that file carries them beside the corrected ones.
        QTest::mouseClick(form_->Button10, Qt::LeftButton);
        QCOMPARE(c.dents().size(), detecte.dents.size());
        QCOMPARE(c.sinus().size(), detecte.sinus.size());
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Aucune correction"));
    }

    // Goes through the nine pairs of a way to lose the corrections and an answer. The three ways
    // share one rule: cancel stops the action, the other two answers let it go on, and
    // "enregistrer" alone writes the file beside the picture.
    void unsavedCorrectionsAreNeverLostUnasked() {
        enum Chemin { fermer, ouvrir, relancer };
        using Choix = TForm::Choix;
        for (Chemin chemin : {fermer, ouvrir, relancer})
            for (Choix reponse : {Choix::annuler, Choix::abandonner, Choix::enregistrer}) {
                const QString cas = QString("chemin %1, réponse %2").arg(int(chemin)).arg(int(reponse));
                // Qt Test calls these two around the whole test function, not around the turns of
                // a loop, so they are called by hand to start each case with a new window and
                // empty folders.
                cleanup();
                init();
                const fs::path feuille = sampleLeaf("feuille.jpg");
                const fs::path autre = sampleLeaf("autre.jpg");
                analyseForReal(feuille);
                const correction::FichierDents detecte = *form_->fichierDents();
                QTest::mouseClick(form_->Button7, Qt::LeftButton);
                clickPicture(detecte.dents[2].x, detecte.dents[2].y);
                QCOMPARE(form_->correction().dents().size(), detecte.dents.size() - 1);
                const auto passage = fs::last_write_time(direxe() / "dents.json");
                makeOld(direxe() / "dents.json");
                // The teeth file is dated an hour back and its new time noted. A rerun rewrites
                // the file and changes that time, which tells "ran again" from "did not", however
                // quick the run was.
                const auto ancien = fs::last_write_time(direxe() / "dents.json");
                QVERIFY(ancien != passage);

                reponseChoix_ = reponse;
                switch (chemin) {
                case fermer: form_->close(); break;
                case ouvrir: open(autre); break;
                case relancer: QTest::mouseClick(form_->Button2, Qt::LeftButton); break;
                }
                QVERIFY2(choix_.size() == 1, qPrintable(cas));
                QVERIFY2(choix_[0].find("feuille.jpg") != std::string::npos, choix_[0].c_str());
                // Whether the action went through: anything but a cancel.
                const bool fait = reponse != Choix::annuler;
                const fs::path aCote = ailleurs() / "feuille.jpg.dents.json";
                QVERIFY2(fs::exists(aCote) == (reponse == Choix::enregistrer), qPrintable(cas));
                if (reponse == Choix::enregistrer)
                    QCOMPARE(nlohmann::json::parse(readFile(aCote)).at("dents").size(), detecte.dents.size() - 1);
                switch (chemin) {
                case fermer:
                    QVERIFY2(form_->isVisible() == !fait, qPrintable(cas));
                    break;
                case ouvrir:
                    QVERIFY2((std::string(form_->Caption) == "Crenalyse — autre.jpg") == fait, qPrintable(cas));
                    break;
                case relancer:
                    // For a rerun the visible trace is the teeth file: still an hour old when
                    // cancelled, freshly written otherwise.
                    QVERIFY2((fs::last_write_time(direxe() / "dents.json") != ancien) == fait, qPrintable(cas));
                    // Saved, the corrections are what the run measures.
                    if (reponse == Choix::enregistrer) {
                        QCOMPARE(form_->fichierDents()->source, std::string("corrections"));
                        QCOMPARE(form_->fichierDents()->dents.size(), detecte.dents.size() - 1);
                    }
                    // Discarding means that the run detects the teeth anew, so the tooth removed
                    // by the click is back.
                    if (reponse == Choix::abandonner)
                        QCOMPARE(form_->fichierDents()->dents.size(), detecte.dents.size());
                    break;
                }
                // Cancelled, everything stays as it was, clicks included.
                if (!fait) QVERIFY2(form_->correction().changedSinceRun(), qPrintable(cas));
                QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
            }
    }

    void anEarlierCorrectionsFileIsReplacedOnlyWhenTheUserSaysSo() {
        const fs::path feuille = sampleLeaf("feuille.jpg");
        const fs::path aCote = ailleurs() / "feuille.jpg.dents.json";
        // A valid corrections file that this window did not write. Its exact content is kept to
        // show that the refusals leave it alone.
        writeFile(aCote, R"({"dents": [{"x": 1, "y": 2}], "sinus": []})");  // checked by hand, say
        const std::string mien = readFile(aCote);
        reponse_ = false;  // no to applying it, and to replacing it
        analyseForReal(feuille);
        QCOMPARE(questions_.size(), size_t(1));
        QVERIFY(form_->fichierCorrections().empty());
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Aucune correction"));

        // Remesurer on the detector's lists: the file is named; "no" asks for
        // another name, and cancelling that keeps the file.
        std::vector<std::string> proposes;
        // Notes the name proposed and answers with a cancel. The note has to be taken inside the
        // call, since the dialog's FileName may change afterwards.
        form_->SaveDialog2->chooseFile = [&proposes](const TOpenDialog& d) {
            proposes.push_back(d.FileName);
            return std::optional<std::string>();
        };
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        // The first question offered to apply the file, the second whether to replace it.
        QCOMPARE(questions_.size(), size_t(2));
        QVERIFY2(questions_[1].rfind(aCote.string() + " contient déjà des corrections", 0) == 0, questions_[1].c_str());
        QCOMPARE(proposes, std::vector<std::string>{aCote.string()});
        QCOMPARE(readFile(aCote), mien);
        // Cancelling the other name ends the re-measure with a message and not an error: nothing
        // failed, but nothing was measured either.
        QCOMPARE(messages_.size(), size_t(1));
        QVERIFY(erreurs_.empty());

        // Another name: saved and measured there. The detector's own lists
        // correct nothing, and the title does not say otherwise.
        const fs::path nouveau = ailleurs() / "feuille-2.dents.json";
        answer(form_->SaveDialog2, nouveau.string());
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        QCOMPARE(questions_.size(), size_t(3));  // the file beside, named again
        QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
        QCOMPARE(readFile(aCote), mien);
        QCOMPARE(form_->fichierCorrections(), nouveau.string());
        // The lists measured come from a file, so the source says "corrections", yet they equal
        // the detected ones. The title and Label4 go by whether something was corrected, not by
        // the source.
        QCOMPARE(form_->fichierDents()->source, std::string("corrections"));
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Aucune correction"));
        QCOMPARE(std::string(form_->Caption), std::string("Crenalyse — feuille.jpg"));
        QVERIFY(!form_->Label4->Visible);

        // A change measured again goes, unasked, to the file this window wrote.
        const auto detecte = *form_->fichierDents();
        QTest::mouseClick(form_->Button7, Qt::LeftButton);
        clickPicture(detecte.dents[2].x, detecte.dents[2].y);
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        // No further question: the form now uses a file it wrote itself, and replacing that one
        // loses nobody's work.
        QCOMPARE(questions_.size(), size_t(3));
        QCOMPARE(nlohmann::json::parse(readFile(nouveau)).at("dents").size(), detecte.dents.size() - 1);
        QCOMPARE(readFile(aCote), mien);
        QCOMPARE(std::string(form_->Caption), std::string("Crenalyse — feuille.jpg (corrigée)"));
        // The corrected-leaf line names the file with its folder.
        QVERIFY(form_->Label4->Visible);
        QCOMPARE(std::string(form_->Label4->Hint), nouveau.string());
        QVERIFY2(form_->Label4->text().startsWith(QStringLiteral("Feuille corrigée : /")),
                 qPrintable(form_->Label4->text()));
    }

    void aToothIsRemovedMovedOrBoxedInOneActionAndMeasuredAsShown() {
        analyseForReal(sampleLeaf("feuille.jpg"));
        const correction::FichierDents detecte = *form_->fichierDents();
        const auto& c = form_->correction();
        const std::size_t n = detecte.dents.size(), m = detecte.sinus.size();
        // The rest of the test counts on this shape: teeth and sinuses alternate, starting and
        // ending with a tooth, so sinus k lies between teeth k and k + 1. Seven teeth leave room
        // for the two removals below.
        QVERIFY(n >= 7 && m == n - 1);  // tooth first and last
        QTest::mouseClick(form_->Button7, Qt::LeftButton);
        const std::size_t numeros = form_->numberBoxes().size();

        // An inner tooth clicked goes with the shallower of its two sinuses,
        // and the lists still alternate; its number goes too.
        clickPicture(detecte.dents[2].x, detecte.dents[2].y);
        QCOMPARE(c.dents().size(), n - 1);
        // Taking away tooth 2 alone would leave sinuses 1 and 2 side by side, so one of them has
        // to go in the same action.
        QCOMPARE(c.sinus().size(), m - 1);
        QVERIFY(!correction::findAlternationBreak(c.dents(), c.sinus()));
        // Distance from a sinus to the straight line through two teeth: the cross product divided
        // by the distance between the teeth. With teeth at (0, 0) and (10, 0) and a sinus at (5,
        // 3) it is 30 / 10 = 3.
        auto ecart = [](const correction::Marque& s, const correction::Marque& a, const correction::Marque& b) {
            return std::abs((b.x - a.x) * (s.y - a.y) - (b.y - a.y) * (s.x - a.x)) / std::hypot(b.x - a.x, b.y - a.y);
        };
        const bool premierReste = std::any_of(c.sinus().begin(), c.sinus().end(),
                                              [&](const auto& s) { return s.indice == detecte.sinus[1].indice; });
        const double d1 = ecart(detecte.sinus[1], detecte.dents[1], detecte.dents[3]);
        const double d2 = ecart(detecte.sinus[2], detecte.dents[1], detecte.dents[3]);
        // The deeper sinus stays. Sinus 1 is therefore still in the list exactly when its depth
        // below the line from tooth 1 to tooth 3 is the larger.
        QCOMPARE(premierReste, d1 > d2);
        // Its number goes, and so do those of the teeth whose sinus changed;
        // a tooth farther along keeps its own.
        auto ligneDe = [&](const correction::Marque& dent) {
            for (const auto& d : detecte.mesures)
                if (d.dent.x == dent.x && d.dent.y == dent.y) return d.ligne;
            return 0;
        };
        auto numerotee = [&](int ligne) {
            const auto cadres = form_->numberBoxes();
            return std::any_of(cadres.begin(), cadres.end(), [ligne](const auto& c) { return c.first == ligne; });
        };
        QVERIFY(ligneDe(detecte.dents[2]) > 0 && ligneDe(detecte.dents[5]) > 0);
        QVERIFY(!numerotee(ligneDe(detecte.dents[2])));
        QVERIFY(numerotee(ligneDe(detecte.dents[5])));
        QVERIFY(form_->numberBoxes().size() < numeros);
        // The tooth and its sinus come back together, and nothing is left to undo: the click was
        // recorded as one action.
        QTest::mouseClick(form_->Button9, Qt::LeftButton);  // one undo, the whole action
        QCOMPARE(c.dents().size(), n);
        QCOMPARE(c.sinus().size(), m);
        QVERIFY(!c.canUndo());

        // A box over a tooth, a sinus and a tooth removes the three, and one
        // of the two sinuses then side by side.
        QRectF cadre;
        // Builds a box around the three marks as they show on screen. Each starts as a square of
        // one pixel, because a rectangle without size would be ignored when rectangles are united.
        for (const auto& k : {detecte.dents[4], detecte.sinus[4], detecte.dents[5]}) {
            const QPointF ici = form_->placeOnScreen(k.x, k.y);
            cadre = cadre.isNull() ? QRectF(ici, QSizeF(1, 1)) : cadre.united(QRectF(ici, QSizeF(1, 1)));
        }
        // Fourteen pixels more on each side, so that the press and the release fall clear of the
        // marks and do not take hold of the tooth instead of drawing a box.
        cadre.adjust(-14, -14, 14, 14);
        dragPicture(cadre.topLeft(), cadre.bottomRight());
        // Teeth 4 and 5 and the sinus between them are inside. That leaves sinuses 3 and 5 side by
        // side, and one of them goes too: two teeth and two sinuses less.
        QCOMPARE(c.dents().size(), n - 2);
        QCOMPARE(c.sinus().size(), m - 2);
        QVERIFY(!correction::findAlternationBreak(c.dents(), c.sinus()));
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Correction : 2 dents retirées, 2 sinus retirés"));

        // Measured as shown.
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
        QCOMPARE(form_->fichierDents()->source, std::string("corrections"));
        QCOMPARE(form_->fichierDents()->dents.size(), n - 2);
        QCOMPARE(int(form_->fichierDents()->mesures.size()), toothLines(readFile(direxe() / "results.csv")));
    }

    void aLeafOpensWholeAndZoomsAboutTheMouse() {
        writeJpeg(ailleurs() / "grande.jpg", 3000, 2000, Qt::darkGreen);
        open(ailleurs() / "grande.jpg");
        QWidget* vue = form_->ScrollBox1->viewport();
        // A picture larger than the view opens reduced until it fits, so no scrolling is needed to
        // see the whole leaf.
        QVERIFY(imageSize().width() <= vue->width() && imageSize().height() <= vue->height());
        QVERIFY(form_->TrackBar1->Position < 100);
        QScrollBar* h = form_->ScrollBox1->horizontalScrollBar();
        QScrollBar* v = form_->ScrollBox1->verticalScrollBar();
        // The point of the picture under a place of the view, in picture pixels.
        auto sous = [&](QPoint ici) {
            // The scroll position plus the place in the view gives a place on the scrolled
            // surface; taking off the image's own offset and scaling by natural over shown size
            // gives picture pixels.
            return QPointF((h->value() + ici.x() - form_->Image1->Left) * 3000.0 / form_->Image1->Width,
                           (v->value() + ici.y() - form_->Image1->Top) * 2000.0 / form_->Image1->Height);
        };
        auto molette = [&](QPoint ici, int cran, Qt::KeyboardModifiers touches) {
            // A notch of an ordinary mouse wheel is reported as 120, so `cran` counts notches, and
            // a negative one turns the wheel the other way.
            QWheelEvent e(ici, vue->mapToGlobal(ici), QPoint(), QPoint(0, 120 * cran), Qt::NoButton, touches,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(vue, &e);
        };
        // At 40 % the picture is 1200 x 800. The scroll bars are moved off zero so that keeping
        // the point under the mouse takes a real correction and does not come out right by chance.
        form_->TrackBar1->Position = 40;
        h->setValue(100);
        v->setValue(50);
        const QPoint souris(300, 150);
        const QPointF avant = sous(souris);
        molette(souris, 1, Qt::ControlModifier);
        QCOMPARE(int(form_->TrackBar1->Position), 50);
        const QPointF apres = sous(souris);
        // One screen pixel is two picture pixels at 50 %, and scroll positions are whole numbers,
        // so an exact match cannot be asked for.
        QVERIFY2(std::abs(apres.x() - avant.x()) <= 3 && std::abs(apres.y() - avant.y()) <= 3,
                 qPrintable(QString("%1,%2 -> %3,%4").arg(avant.x()).arg(avant.y()).arg(apres.x()).arg(apres.y())));
        // Without Ctrl the wheel scrolls, at the same zoom.
        molette(souris, -1, Qt::NoModifier);
        QCOMPARE(int(form_->TrackBar1->Position), 50);
        // The keys zoom about the middle of the view.
        const QPoint milieu(vue->width() / 2, vue->height() / 2);
        const QPointF auMilieu = sous(milieu);
        QTest::keyClick(form_.get(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(int(form_->TrackBar1->Position), 60);
        QVERIFY(std::abs(sous(milieu).x() - auMilieu.x()) <= 3 && std::abs(sous(milieu).y() - auMilieu.y()) <= 3);

        // The loupe, one key: a tooth 0.5 mm high at 1200 dpi is 15 pixels tall
        // at least; again, the whole leaf.
        QTest::keyClick(form_.get(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(int(form_->TrackBar1->Position), form_->fineToothZoom());
        QCOMPARE(form_->fineToothZoom(), 64);
        // A tooth of 0.5 mm is 0.5 / 25.4 * 1200 = 23.6 picture pixels high. At 64 % it shows as
        // 15.1 pixels, while 63 % would give 14.9, so 64 is the smallest zoom that reaches 15.
        QVERIFY(0.5 / 25.4 * 1200 * form_->TrackBar1->Position / 100 >= 15);
        QTest::keyClick(form_.get(), Qt::Key_L, Qt::ControlModifier);
        QVERIFY(imageSize().width() <= vue->width() && imageSize().height() <= vue->height());

        // Zoomed in, the picture's far edges scroll clear of the scroll bars.
        form_->TrackBar1->Position = 100;
        // The scroll range goes at least 60 pixels beyond what the picture alone needs, which lets
        // its last rows and columns be moved away from the edge of the view.
        QVERIFY(v->maximum() >= 2000 - vue->height() + 60);
        QVERIFY(h->maximum() >= 3000 - vue->width() + 60);
    }

    void afterARunTheMarginIsInView() {
        // A leaf of 3000 x 2000 whose margin runs along its bottom, at 100 %.
        writeJpeg(ailleurs() / "grande.jpg", 3000, 2000, Qt::darkGreen);
        std::string marge;
        // One margin point for every second column, so a point's index is half its x: the tooth at
        // x = 2400 has index 1200.
        for (int x = 0; x < 3000; x += 2) marge += (x ? "," : "") + ("[" + std::to_string(x) + ",1900]");
        writeFile(ailleurs() / "dents.json",
                  R"({"largeur": 3000, "hauteur": 2000, "source": "détection", "marge": [)" + marge +
                      R"(], "dents": [{"x": 2400, "y": 1900, "indice": 1200}], "sinus": [], "mesures": []})");
        fakeZeridori("cp '" + (ailleurs() / "grande.jpg").string() + "' drawing4.jpg\ncp '" +
                     (ailleurs() / "dents.json").string() + "' dents.json\nprintf 'Dent;\\r\\n' > results.csv\n");
        open(ailleurs() / "grande.jpg");
        // Set after opening, which fits the leaf to the view. At 100 % the view cannot hold the
        // whole picture, so the margin at y = 1900 is visible just if the form scrolls to it.
        form_->TrackBar1->Position = 100;
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(form_->Panel3->Visible);
        const QPoint milieu = form_->Image1->mapTo(form_->ScrollBox1->viewport(), QPoint(1500, 1900));
        QVERIFY2(form_->ScrollBox1->viewport()->rect().contains(milieu), qPrintable(QString("%1 %2").arg(milieu.x()).arg(milieu.y())));
        // At the fit, the run keeps the fit in the view the results panel left.
        open(ailleurs() / "grande.jpg");
        // Opening again has put the zoom back to the fit. The run then shows the results panel,
        // which takes room from the view, and the zoom has to follow.
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QWidget* vue = form_->ScrollBox1->viewport();
        QVERIFY(imageSize().width() <= vue->width() && imageSize().height() <= vue->height());
    }

    void whatIsShownIsCurrent() {
        // Four measured teeth close together: no number covers another.
        std::string marge;
        for (int x = 0; x < 200; ++x) marge += (x ? "," : "") + ("[" + std::to_string(x) + ",50]");
        const std::string dents = R"({"largeur": 200, "hauteur": 100, "source": "détection", "marge": [)" + marge +
                                  R"(], "dents": [{"x": 20, "y": 50, "indice": 20}, {"x": 26, "y": 50, "indice": 26},
                                  {"x": 32, "y": 50, "indice": 32}, {"x": 38, "y": 50, "indice": 38}],
                                  "sinus": [{"x": 23, "y": 50, "indice": 23}, {"x": 29, "y": 50, "indice": 29},
                                  {"x": 35, "y": 50, "indice": 35}], "mesures": [{"ligne": 1, "dent": {"x": 20, "y": 50}},
                                  {"ligne": 2, "dent": {"x": 26, "y": 50}}, {"ligne": 3, "dent": {"x": 32, "y": 50}},
                                  {"ligne": 4, "dent": {"x": 38, "y": 50}}], "resolution_dpi": 600,
                                  "resolution_source": "option"})";
        // Also writes a short table in the user's folder. The table of sixty rows is written after
        // this call, so that it replaces the short one before the run copies it.
        prepareResolutionRun(dents);
        writeFile(ailleurs() / "results.csv", table(60));
        form_->ComboBox1->Text = "600";
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
        const auto cadres = form_->numberBoxes();
        QCOMPARE(cadres.size(), size_t(4));
        // The teeth are 6 picture pixels apart, less than a number needs, so the numbers must have
        // been moved away from each other. Every pair is tested.
        for (std::size_t i = 0; i < cadres.size(); ++i)
            for (std::size_t j = i + 1; j < cadres.size(); ++j)
                QVERIFY2(!cadres[i].second.intersects(cadres[j].second), qPrintable(QString("%1 %2").arg(i).arg(j)));

        // The box set back to 1200: the 600-dpi scale and table are marked as such.
        QCOMPARE(std::string(form_->Label6->Caption), std::string("Échelle : 600 dpi (donnée)"));
        // The scale and the table come from a run at 600 dpi. Once the box says something else
        // they no longer match it, so the table is disabled until the box agrees again or a new
        // run is made.
        form_->ComboBox1->Text = "1200";
        QCOMPARE(std::string(form_->Label6->Caption), std::string("Passage à 600 dpi : relancez"));
        QVERIFY(!form_->StringGrid1->Enabled);
        form_->ComboBox1->Text = "600";
        QCOMPARE(std::string(form_->Label6->Caption), std::string("Échelle : 600 dpi (donnée)"));
        QVERIFY(form_->StringGrid1->Enabled);

        // A new table is shown from its first row.
        form_->StringGrid1->verticalScrollBar()->setValue(form_->StringGrid1->verticalScrollBar()->maximum());
        // Sixty rows are more than the grid can show, so it really has been scrolled; otherwise
        // the check for 0 after the next run would hold without meaning anything.
        QVERIFY(form_->StringGrid1->verticalScrollBar()->value() > 0);
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QCOMPARE(form_->StringGrid1->verticalScrollBar()->value(), 0);

        // A run that fails leaves no mark of the earlier one without its number.
        fs::remove(direxe() / "Zeridori");
        // The link made by fakeRun() was taken away above, so this writes a new script in the
        // folder and does not touch the shared fake program.
        fakeZeridori("echo panne\nexit 1\n");
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(!form_->fichierDents());
        QVERIFY(!form_->Panel3->Visible);
    }

    void resolutionWithADecimalCommaAndTheFolderOfTheLastPicture() {
        prepareResolutionRun(teethFile(""));
        form_->ComboBox1->Text = "12,5";
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
        // The comma typed by the user is turned into a point before it goes on the command line,
        // and the box shows the value in that form too.
        QCOMPARE(readFile(direxe() / "arguments.txt"), std::string("--resolution\n12.5\n"));
        QCOMPARE(std::string(form_->ComboBox1->Text), std::string("12.5"));

        // After a restart, the Open dialog starts in the last picture's folder.
        TForm1 apres;
        // This second form is built while the settings written by the first are still there. It is
        // given the folder and not the picture itself.
        QCOMPARE(apres.OpenPictureDialog1->FileName, ailleurs().string());
    }

    void correctionsThatCannotBeSavedBesideThePictureGoWhereTheUserSays() {
        const fs::path feuille = sampleLeaf("feuille.jpg");
        // A folder under the expected name makes the save fail whatever rights the tests run with,
        // which a read-only folder would not do for the administrator.
        fs::create_directory(ailleurs() / "feuille.jpg.dents.json");  // that name cannot be a file
        analyseForReal(feuille);
        const auto detecte = *form_->fichierDents();
        QTest::mouseClick(form_->Button7, Qt::LeftButton);
        clickPicture(detecte.dents[0].x, detecte.dents[0].y);
        QCOMPARE(form_->correction().dents().size(), detecte.dents.size() - 1);

        // Cancelled: the clicks stay, and the user is told nothing was measured.
        int appels = 0;
        std::string propose;
        form_->SaveDialog2->chooseFile = [&](const TOpenDialog& d) {
            ++appels;
            propose = d.FileName;
            return std::optional<std::string>();
        };
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        QCOMPARE(appels, 1);
        // The dialog starts in a folder that takes files.
        QVERIFY2(access(fs::path(propose).parent_path().c_str(), W_OK) == 0, propose.c_str());
        // Two boxes with different jobs: the error says why the first name failed, and the message
        // says, after the cancel, that nothing was measured.
        QCOMPARE(erreurs_.size(), size_t(1));
        QVERIFY2(erreurs_[0].rfind("Impossible d'enregistrer les corrections sous " +
                                       (ailleurs() / "feuille.jpg.dents.json").string() + " : ", 0) == 0,
                 erreurs_[0].c_str());
        QCOMPARE(messages_.size(), size_t(1));
        // The click is still pending and the lists measured are still the detector's, so the user
        // can try again without correcting anew.
        QVERIFY(form_->correction().changedSinceRun());
        QCOMPARE(form_->fichierDents()->source, std::string("détection"));

        const fs::path ailleursEncore = ailleurs() / "corrections.json";
        answer(form_->SaveDialog2, ailleursEncore.string());
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        QVERIFY(fs::exists(ailleursEncore));
        QCOMPARE(form_->fichierDents()->source, std::string("corrections"));
        QCOMPARE(form_->fichierDents()->dents.size(), detecte.dents.size() - 1);
        QCOMPARE(form_->fichierCorrections(), ailleursEncore.string());
    }

    void refusedCorrectionsKeepTheClicksOnScreen() {
        writeJpeg(ailleurs() / "feuille.jpg", 200, 100, Qt::darkGreen);
        open(ailleurs() / "feuille.jpg");
        // A margin along y = 50; teeth at x = 20 and 60, a sinus at 40. With
        // the corrections option the stand-in refuses them, as Zeridori does.
        std::string marge;
        // A point for each column, so a margin index equals its x. That makes the places below
        // easy to follow: a click at x = 80 belongs to point 80.
        for (int x = 0; x < 200; ++x) marge += (x ? "," : "") + ("[" + std::to_string(x) + ",50]");
        writeFile(ailleurs() / "dents.json",
                  R"({"largeur": 200, "hauteur": 100, "source": "détection", "demi_tour": false, "marge": [)" + marge +
                      R"(], "dents": [{"x": 20, "y": 50, "indice": 20}, {"x": 60, "y": 50, "indice": 60}],
                      "sinus": [{"x": 40, "y": 50, "indice": 40}], "mesures": [{"ligne": 1, "dent": {"x": 60, "y": 50}}]})");
        writeJpeg(ailleurs() / "resultat.jpg", 200, 100, Qt::darkGreen);
        // The first argument decides: given corrections, the script refuses and stops before it
        // copies anything, so the files in the folder stay those of the first run.
        fakeZeridori("if [ \"$1\" = --dents ]; then echo \"Corrections refusées : $2 illisible\"; exit 1; fi\n"
                     "cp '" + (ailleurs() / "resultat.jpg").string() + "' drawing4.jpg\ncp '" +
                     (ailleurs() / "dents.json").string() + "' dents.json\n" + "printf 'Dent;\\r\\n1;2,00;\\r\\n' > results.csv\n");
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(form_->Panel3->Visible);
        QCOMPARE(form_->StringGrid1->cell(1, 1), std::string("2,00"));
        QTest::mouseClick(form_->Button7, Qt::LeftButton);
        // The clicks are 2 and 3 pixels off the margin and are brought onto it at (80, 50) and
        // (100, 50). A sinus and then a tooth keep the order right, so the form accepts the lists
        // and the refusal comes from the program.
        clickPicture(80, 52, Qt::ShiftModifier);
        clickPicture(100, 47);
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Correction : 1 dent ajoutée, 1 sinus ajouté"));

        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        QCOMPARE(erreurs_.size(), size_t(1));
        QVERIFY2(erreurs_[0].find("Corrections refusées : ") != std::string::npos, erreurs_[0].c_str());
        // The saved file is the lists on screen; they stay there, without the old numbers.
        const auto sauvee = nlohmann::json::parse(readFile(ailleurs() / "feuille.jpg.dents.json"));
        // Teeth at 20, 60 and 100 with sinuses at 40 and 80. The file was written before the run
        // was refused, and it is kept.
        QCOMPARE(sauvee.at("dents").size(), size_t(3));
        QCOMPARE(sauvee.at("sinus")[1].at("x").get<double>(), 80.0);
        QCOMPARE(form_->correction().dents().size(), size_t(3));
        QCOMPARE(std::string(form_->Label3->Caption), std::string("Correction : 1 dent ajoutée, 1 sinus ajouté"));
        // The numbers and the table described the lists before the change. They go, while the
        // panel with the correction buttons stays, so that work can continue.
        QVERIFY(form_->fichierDents()->mesures.empty());
        QCOMPARE(form_->StringGrid1->RowCount(), 0);
        QVERIFY(form_->Panel3->Visible);
        // The bar says the run was interrupted, not where it was.
        QCOMPARE(visibleConsole()->progressText(), QStringLiteral("Interrompue"));
    }

    void resolutionValuesAreCheckedAsTheAnalysisReadsThem() {
        // A number is digits with at most one point: no sign, exponent, space or unit. The value
        // of 400 nines has the right form but is beyond what a double can hold. The word "fichier"
        // is accepted in lower case alone.
        const std::vector<std::pair<std::string, bool>> cas = {
            {"fichier", true}, {"1200", true}, {"600.5", true}, {".5", true},  {"1.", true},     {"0001200", true},
            {"", false},       {"0", false},   {"0.0", false},  {".", false},  {"-600", false},  {"+600", false},
            {"1e3", false},    {"6,5", false}, {" 600", false}, {"600 ", false}, {"600dpi", false}, {"inf", false},
            {"nan", false},    {"Fichier", false}, {"1.2.3", false}, {std::string(400, '9'), false},
        };
        // Zeridori itself, on a picture that does not exist: a value it takes
        // gets as far as the picture (255), one it refuses stops before (1).
        QTemporaryDir dossier;
        QVERIFY(dossier.isValid());
        for (const auto& [valeur, accepte] : cas) {
            // Both sides get the same value. A change of the rule in just one of them would let
            // the window pass something that the program refuses, or the other way round.
            QVERIFY2(isResolution(valeur) == accepte, valeur.c_str());
            QProcess zeridori;
            zeridori.setWorkingDirectory(dossier.path());
            zeridori.start(ZERIDORI_PATH, {"absente.jpg", "--resolution", QString::fromStdString(valeur)});
            QVERIFY(zeridori.waitForFinished(60000));
            // A status reaches the shell as its low byte: -1 is 255.
            const int attendu = accepte ? revadivo::contrat::imageIllisible.statut & 0xFF
                                        : revadivo::contrat::resolutionRefusee.statut;
            QCOMPARE(zeridori.exitCode(), attendu);
        }
    }

    /// A leaf of 200 x 100 opened, and a stand-in that writes its arguments to
    /// "arguments.txt" and the result files, with the teeth file `dents` (none when empty).
    void prepareResolutionRun(const std::string& dents) {
        // It stands among the slots but takes a parameter, and Qt Test runs slots without
        // parameters, so it is not taken for a test. It may be called several times in one test:
        // the data files are written again each time.
        writeJpeg(ailleurs() / "feuille.jpg", 200, 100, Qt::darkGreen);
        writeJpeg(ailleurs() / "resultat.jpg", 200, 100, Qt::darkGreen);
        writeFile(ailleurs() / "results.csv", "Dent;\r\n1;2,00;\r\n");
        if (!dents.empty()) writeFile(ailleurs() / "dents.json", dents);
        // The scenario names the files in the user's folder, which it copies at the time of the
        // run. Later calls can therefore change the data without touching the program, whose link
        // can be made just once. A missing source is passed over in silence by the fake program.
        if (!fs::exists(direxe() / "Zeridori"))
            fakeRun("args arguments.txt\ncopy " + (ailleurs() / "resultat.jpg").string() + " drawing4.jpg\ncopy " +
                    (ailleurs() / "results.csv").string() + " results.csv\ncopy " +
                    (ailleurs() / "dents.json").string() + " dents.json\n");
        // Removed so that finding the file later proves that the program ran after this point,
        // with the arguments it holds.
        fs::remove(direxe() / "arguments.txt");
        open(ailleurs() / "feuille.jpg");
    }

    /// A teeth file of the leaf of 200 x 100: a margin along y = 50, teeth at
    /// x = 20 and 60, a sinus at 40; `resolution` added to its fields.
    static std::string teethFile(const std::string& resolution) {
        // `resolution` is put straight after the last field, so it has to bring its own comma in
        // front, or be empty. The margin has a point per column: point 20 is at x = 20.
        std::string marge;
        for (int x = 0; x < 200; ++x) marge += (x ? "," : "") + ("[" + std::to_string(x) + ",50]");
        return R"({"largeur": 200, "hauteur": 100, "source": "détection", "marge": [)" + marge +
               R"(], "dents": [{"x": 20, "y": 50, "indice": 20}, {"x": 60, "y": 50, "indice": 60}],
                  "sinus": [{"x": 40, "y": 50, "indice": 40}], "mesures": [{"ligne": 1, "dent": {"x": 60, "y": 50}}])" +
               resolution + "}";
    }

    void resolutionReachesTheProgramAndTheScaleIsShown() {
        struct Cas {
            std::string choisie;
            std::string dansLeFichier;  // what the teeth file says of the scale
            std::string echelle;        // the label then, "" when hidden
        };
        const std::vector<Cas> cas = {
            {"fichier", R"(, "resolution_dpi": 1200, "resolution_source": "absente du fichier")",
             "Échelle : 1200 dpi (absente de l'image)"},
            {"fichier", R"(, "resolution_dpi": 300, "resolution_source": "fichier")", "Échelle : 300 dpi (de l'image)"},
            {"600", R"(, "resolution_dpi": 600, "resolution_source": "option")", "Échelle : 600 dpi (donnée)"},
            {"450.5", R"(, "resolution_dpi": 450.5, "resolution_source": "option")", "Échelle : 450.5 dpi (donnée)"},
            {"1200", R"(, "resolution_dpi": 1200, "resolution_source": "défaut")", "Échelle : 1200 dpi (par défaut)"},
            // A teeth file of an older program says nothing of the scale.
            {"300", "", ""},
        };
        // The same form is used throughout, so a case also shows that nothing stays from the one
        // before it: the scale label has to be hidden again by the opening of the leaf.
        for (const Cas& c : cas) {
            prepareResolutionRun(teethFile(c.dansLeFichier));
            QVERIFY(!form_->Label6->Visible);  // a new leaf has no scale yet
            form_->ComboBox1->Text = c.choisie;
            QTest::mouseClick(form_->Button2, Qt::LeftButton);
            QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
            // 1200, the program's own, goes without the option.
            QCOMPARE(readFile(direxe() / "arguments.txt"),
                     c.choisie == "1200" ? std::string() : "--resolution\n" + c.choisie + "\n");
            // Without a scale in the teeth file the label stays hidden, though a resolution was
            // chosen: it tells what the program used and not what was asked for.
            QCOMPARE(bool(form_->Label6->Visible), !c.echelle.empty());
            if (!c.echelle.empty()) QCOMPARE(std::string(form_->Label6->Caption), c.echelle);
        }

        // Remesurer gives the same option after the corrections.
        form_->ComboBox1->Text = "300";
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
        const fs::path corrections = ailleurs() / ("feuille.jpg" + std::string(revadivo::contrat::suffixeCorrections));
        // The file name and the option keep this order, one argument per line. The corrections
        // file is written although no tooth was changed.
        QCOMPARE(readFile(direxe() / "arguments.txt"), "--dents\n" + corrections.string() + "\n--resolution\n300\n");

        // A run that writes no teeth file tells no scale, not the last one's.
        fs::remove(ailleurs() / "dents.json");
        // The copy of the teeth file now fails, so the folder keeps the one from the run before.
        // Reading it would show a scale that this run did not give.
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(fs::exists(direxe() / "arguments.txt"));
        QVERIFY(!form_->Label6->Visible);
    }

    void badResolutionIsRefusedBeforeAnyRun() {
        prepareResolutionRun(teethFile(""));
        // A good run first: it makes the re-measure button available, and it leaves results whose
        // survival is checked at the end.
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(form_->Button11->Enabled);
        fs::remove(direxe() / "arguments.txt");
        const fs::path corrections = ailleurs() / ("feuille.jpg" + std::string(revadivo::contrat::suffixeCorrections));
        for (const char* valeur : {"0", "", "600 dpi", "-300"}) {
            form_->ComboBox1->Text = valeur;
            for (TButton* bouton : {form_->Button2, form_->Button11}) {
                erreurs_.clear();
                QTest::mouseClick(bouton, Qt::LeftButton);
                QCOMPARE(erreurs_.size(), size_t(1));
                QCOMPARE(erreurs_[0], "Résolution refusée : " + quote(valeur) +
                                          ". Donnez un nombre de points par pouce supérieur à 0 (par exemple "
                                          "1200, 600 ou 12.5 : un point ou une virgule avant les décimales), ou "
                                          "fichier pour celle que déclare l'image.");
                // Nothing ran, and Remesurer saved no corrections either.
                QVERIFY(!fs::exists(direxe() / "arguments.txt"));
                QVERIFY(!fs::exists(corrections));
                // The console left by the good run is still up, so it is asked whether it is
                // running, not whether it exists.
                QVERIFY(!visibleConsole()->running());
            }
        }
        QCOMPARE(form_->StringGrid1->cell(1, 1), std::string("2,00"));  // the last run's results stay
    }

    void saveDialogsSuggestTheLeafsNamesAndAskBeforeReplacing() {
        writeJpeg(ailleurs() / "feuille 7.jpg", 400, 300, Qt::darkGreen);
        open(ailleurs() / "feuille 7.jpg");
        analyseWithFake();
        std::vector<std::string> proposes;
        const fs::path autre = ailleurs() / "autre";
        fs::create_directory(autre);
        // Installs an answer that also notes the name proposed. The target is copied into the
        // lambda, which lives on after this call, while the list is shared with the test.
        auto choisir = [&](TOpenDialog* d, const fs::path& cible) {
            d->chooseFile = [&proposes, cible](const TOpenDialog& dialogue) {
                proposes.push_back(dialogue.FileName);
                return std::optional<std::string>(cible.string());
            };
        };
        choisir(form_->SavePictureDialog1, ailleurs() / "a.jpg");
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
        choisir(form_->SavePictureDialog1, autre / "b.jpg");
        QTest::mouseClick(form_->Button4, Qt::LeftButton);
        choisir(form_->SaveDialog1, autre / "c.csv");
        QTest::mouseClick(form_->Button6, Qt::LeftButton);
        // The picture's folder first, then the last one used.
        QCOMPARE(proposes, (std::vector<std::string>{(ailleurs() / "feuille 7-dents.jpg").string(),
                                                     (ailleurs() / "feuille 7-angles.jpg").string(),
                                                     (autre / "feuille 7-resultats.csv").string()}));
        QVERIFY(questions_.empty());

        // An existing file: asked first; "no" leaves it and goes back to the
        // dialog, at that name, where the user cancels.
        writeFile(autre / "c.csv", "mien");
        reponse_ = false;
        proposes.clear();
        form_->SaveDialog1->chooseFile = [&proposes, autre](const TOpenDialog& dialogue) {
            proposes.push_back(dialogue.FileName);
            // The first call answers with the existing file and the second cancels. Without the
            // second answer a refusal would bring the dialog back endlessly.
            return proposes.size() == 1 ? std::optional<std::string>((autre / "c.csv").string()) : std::nullopt;
        };
        QTest::mouseClick(form_->Button6, Qt::LeftButton);
        QCOMPARE(questions_, (std::vector<std::string>{(autre / "c.csv").string() + " existe déjà. Le remplacer ?"}));
        // The dialog comes back with the name that was refused and not with the first suggestion,
        // so the user can change it slightly.
        QCOMPARE(proposes, (std::vector<std::string>{(autre / "feuille 7-resultats.csv").string(),
                                                     (autre / "c.csv").string()}));
        QCOMPARE(readFile(autre / "c.csv"), std::string("mien"));
        choisir(form_->SaveDialog1, autre / "c.csv");
        reponse_ = true;
        QTest::mouseClick(form_->Button6, Qt::LeftButton);
        QCOMPARE(readFile(autre / "c.csv"), readFile(direxe() / "results.csv"));
    }

    void shortcutsOpenRunAndZoom() {
        writeJpeg(ailleurs() / "feuille.jpg", 3000, 2000, Qt::darkGreen);
        int appels = 0;
        answer(form_->OpenPictureDialog1, (ailleurs() / "feuille.jpg").string(), &appels);
        QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(appels, 1);
        QCOMPARE(std::string(form_->Caption), std::string("Crenalyse — feuille.jpg"));
        // The fit depends on the size of the view, so the steps are checked relative to it and not
        // as fixed numbers.
        const int ajuste = form_->TrackBar1->Position;  // opened at the fit
        QTest::keyClick(form_.get(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(int(form_->TrackBar1->Position), ajuste - 10);
        QTest::keyClick(form_.get(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(int(form_->TrackBar1->Position), ajuste);
        // Ctrl and = is the + key without Shift on many keyboards. A step is 10 points of zoom.
        QTest::keyClick(form_.get(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(int(form_->TrackBar1->Position), ajuste + 10);
        // Fit to the window: the whole picture in view, and no more than needed.
        QTest::keyClick(form_.get(), Qt::Key_0, Qt::ControlModifier);
        const QSize vue = form_->ScrollBox1->viewport()->size();
        QVERIFY(imageSize().width() <= vue.width() && imageSize().height() <= vue.height());
        // One point more and the picture would be too wide or too high for the view: the fit is
        // the largest whole percentage that still shows everything.
        QVERIFY(zoomedSize(form_->TrackBar1->Position + 1, 3000) > vue.width() ||
                zoomedSize(form_->TrackBar1->Position + 1, 2000) > vue.height());
        fakeZeridori("echo table > results.csv\n");
        QTest::keyClick(form_.get(), Qt::Key_F5);
        // F5 did start a run: the form counts "results.csv" among the files which that run wrote.
        QVERIFY(form_->fichiersDuPassage().count("results.csv"));
    }

    void everyCaptionFitsItsButton() {
        // Eight pixels are kept for the button's borders. The width is measured with the button's
        // own font, so the check holds for the fonts of the machine that runs it.
        for (TButton* b : {form_->Button1, form_->Button2, form_->Button3, form_->Button4, form_->Button6, form_->Button7,
                           form_->Button8, form_->Button9, form_->Button10, form_->Button11, form_->Button12,
                           form_->Button13, form_->Button14})
            QVERIFY2(QFontMetrics(b->font()).horizontalAdvance(b->text()) <= b->width() - 8, qPrintable(b->text()));
    }

    void realAnalysisOfTheSampleLeaflet() {
        // The whole chain with nothing simulated except the dialogs: the real program, the sample
        // picture and the form. The counts expected here belong to that sample.
        fs::create_symlink(ZERIDORI_PATH, direxe() / "Zeridori");
        const fs::path feuille = SAMPLE_LEAF;
        QVERIFY2(fs::exists(feuille), feuille.c_str());
        open(feuille);
        QCOMPARE(QSize(form_->width_, form_->height_), QSize(1600, 1100));
        form_->TrackBar1->Position = 50;

        QString sortie;
        int progressionEnCours = 0;
        QString etatEnCours;
        // The text is kept up to date until the last look, while the progress and its status are
        // those of the first look at which the bar had moved.
        runWatching([&](TConsoleWindow* console) {
            sortie = console->text();
            if (progressionEnCours == 0 && console->progress() > 0) {
                progressionEnCours = console->progress();
                etatEnCours = console->statusText();
            }
        });

        QVERIFY2(erreurs_.empty(), erreurs_.empty() ? "" : erreurs_[0].c_str());
        QVERIFY(messages_.empty());
        QVERIFY2(sortie.startsWith(QLatin1String("opencv version : 4.")), qPrintable(sortie));
        // Seen moving while the program ran, short of the end.
        QVERIFY2(progressionEnCours > 0 && progressionEnCours < 1000, qPrintable(etatEnCours));
        QVERIFY2(etatEnCours.contains(QStringLiteral("temps écoulé")), qPrintable(etatEnCours));

        // The closing line counts what the program found and what its table holds.
        int lignesDeDents = 0;
        std::istringstream tableau(readFile(direxe() / "results.csv"));
        for (std::string ligne; std::getline(tableau, ligne);)
            if (!ligne.empty() && std::isdigit(static_cast<unsigned char>(ligne[0]))) ++lignesDeDents;
        QVERIFY(lignesDeDents > 0);
        TConsoleWindow* console = visibleConsole();
        QVERIFY(console);
        QVERIFY2(console->text().contains(QLatin1String("\nteeth found : 8\n")), qPrintable(console->text()));
        // The program went through every milestone the window follows, in order.
        std::vector<std::string> lignes;
        std::istringstream texte(console->text().toStdString());
        for (std::string ligne; std::getline(texte, ligne);) lignes.push_back(ligne);
        // The milestones are the contract's own list, so a marker renamed on one side alone is
        // caught here and not by a progress bar that stands still.
        QCOMPARE(revadivo::contrat::countMilestonesReached(lignes), std::size(revadivo::contrat::jalons));
        QVERIFY2(console->text().endsWith(QStringLiteral("\n\nAnalyse terminée : 8 dents trouvées, %1 dents mesurées.")
                                              .arg(lignesDeDents)),
                 qPrintable(console->text()));
        QCOMPARE(console->progress(), 1000);
        QVERIFY(form_->Panel2->Visible);
        QCOMPARE(std::string(form_->Label6->Caption), std::string("Échelle : 1200 dpi (par défaut)"));
        const QImage resultat(QString::fromStdString((direxe() / "drawing4.jpg").string()));
        QVERIFY(!resultat.isNull());
        QCOMPARE(form_->Image1->Picture->image(), resultat.convertToFormat(form_->Image1->Picture->image().format()));
        // Half of 1600 x 1100, the zoom set before the run.
        QCOMPARE(imageSize(), QSize(800, 550));

        const std::vector<std::pair<TButton*, std::string>> sauvegardes = {
            {form_->Button3, "drawing4.jpg"}, {form_->Button4, "drawing77.jpg"}, {form_->Button6, "results.csv"}};
        for (const auto& [bouton, source] : sauvegardes) {
            QVERIFY2(fs::exists(direxe() / source), source.c_str());
            const fs::path cible = ailleurs() / ("copie-" + source);
            // The target is given to both dialogs, because the CSV button uses another dialog than
            // the two picture buttons.
            answer(form_->SavePictureDialog1, cible.string());
            answer(form_->SaveDialog1, cible.string());
            QTest::mouseClick(bouton, Qt::LeftButton);
            QCOMPARE(readFile(cible), readFile(direxe() / source));
        }
    }
};

// Creates the graphical application that the widgets need, after calling initMain(). As the class
// with Q_OBJECT is defined in this .cpp, its generated .moc is included below.
QTEST_MAIN(FormTest)
#include "form_test.moc"
