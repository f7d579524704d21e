#pragma once
/// The main window of Serrago: open a leaflet picture, zoom it, run the
/// analysis program that sits beside this one, show its annotated picture
/// and save what it wrote. The two programs meet only through files in the
/// folder of this program's executable.

#include "analysis_progress.h"
#include "toolkit/components.h"
#include "toolkit/console.h"
#include "toolkit/dialogs.h"

#include <QPointer>

#include <functional>
#include <set>
#include <string>

class TForm1 : public toolkit::TForm {
public:  // components, laid out by the constructor
    toolkit::TPanel* Panel1;
    toolkit::TLabel* Label1;
    toolkit::TButton* Button1;
    toolkit::TTrackBar* TrackBar1;
    toolkit::TButton* Button2;
    toolkit::TPanel* Panel2;
    toolkit::TButton* Button3;
    toolkit::TButton* Button4;
    toolkit::TButton* Button6;
    toolkit::TScrollBox* ScrollBox1;
    toolkit::TImage* Image1;
    toolkit::TOpenPictureDialog* OpenPictureDialog1;
    toolkit::TSavePictureDialog* SavePictureDialog1;
    toolkit::TSaveDialog* SaveDialog1;

public:  // event handlers
    /// Remembers the executable's folder in `direxe`.
    void FormActivate(toolkit::TObject* Sender);
    /// "Ouvrir": clears the previous run's files, copies the chosen picture to
    /// "leaflet.jpg" beside the executable and shows it at the current zoom.
    /// A failed copy is reported and leaves no picture to analyse.
    void Button1Click(toolkit::TObject* Sender);
    /// Slider: scales the picture to Position percent of its natural size.
    void TrackBar1Change(toolkit::TObject* Sender);
    /// "Lancer programme": runs the analysis and shows its annotated picture;
    /// says so when the run did not end well or measured no tooth.
    void Button2Click(toolkit::TObject* Sender);
    /// The three save buttons: copy a file of the last run where the user
    /// says; a file that run did not write is not offered.
    void Button3Click(toolkit::TObject* Sender);
    void Button4Click(toolkit::TObject* Sender);
    void Button6Click(toolkit::TObject* Sender);

public:
    TForm1();

    /// Starts the program file `NomFichier` in `direxe` and waits for its end.
    /// Unless `cacherFenetre`, a console window shows its output, progress and
    /// time meanwhile, with a button that stops it, while the main window
    /// takes no input and shows a busy cursor; the console then stays with
    /// the run's closing line. False when it could not be started.
    bool LanceAppliAttenteFin(const std::string& NomFichier, bool cacherFenetre);

    /// Folder of the executable, without a trailing separator.
    std::string direxe;
    /// Natural size of the picture last opened.
    int height_ = 0;
    int width_ = 0;

    /// Gives the executable's path to FormActivate; tests point it into a scratch folder.
    std::function<std::string()> cheminExecutable;

    /// How the last run ended.
    const IssueAnalyse& issue() const { return issue_; }
    /// The result files ("drawing4.jpg", "drawing77.jpg", "results.csv")
    /// that the last run wrote; emptied when a picture is opened.
    const std::set<std::string>& fichiersDuPassage() const { return fichiersDuPassage_; }
    /// The console of the last run, or null.
    toolkit::TConsoleWindow* console() const { return console_; }

private:
    void saveRunFile(toolkit::TOpenDialog* dialogue, const std::string& nom);
    void updateZoomHint();

    IssueAnalyse issue_;
    std::set<std::string> fichiersDuPassage_;
    QPointer<toolkit::TConsoleWindow> console_;
    long long pid_ = 0;
    bool arretDemande_ = false;
};

/// `position` percent of `tailleNaturelle`: the product divided by 100 in
/// floating point and rounded to the nearest integer, halves to even
/// (50 % of 1001 gives 500, 50 % of 1003 gives 502).
int zoomedSize(int position, int tailleNaturelle);
