#include "Unit1.h"

#include "platform/files.h"
#include "platform/process.h"
#include "toolkit/console.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <optional>

using namespace toolkit;

TForm1::TForm1() : TForm(nullptr), cheminExecutable(platform::executablePath) {
    Caption = "Crenalyse";
    ClientWidth = 1461;
    ClientHeight = 920;
    Position = poScreenCenter;
    Color = clBtnFace;
    // Widgets always paint through a back buffer here: no double-buffering switch to set.
    Font->Name = "Tahoma";
    Font->Height = -11;
    OnActivate = [this](TObject* Sender) { FormActivate(Sender); };

    Panel1 = new TPanel(this);
    Panel1->Parent = this;
    Panel1->SetBounds(0, 0, 1461, 113);
    Panel1->Align = alTop;

    Label1 = new TLabel(this);
    Label1->Parent = Panel1;
    Label1->SetBounds(56, 24, 217, 13);
    Label1->Caption = "Crenalyse version 1.0";

    Button1 = new TButton(this);
    Button1->Parent = Panel1;
    Button1->SetBounds(336, 19, 75, 25);
    Button1->Caption = "Ouvrir";
    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };

    TrackBar1 = new TTrackBar(this);
    TrackBar1->Parent = Panel1;
    TrackBar1->SetBounds(0, 80, 721, 45);
    TrackBar1->Max = 100;
    TrackBar1->Position = 100;
    TrackBar1->OnChange = [this](TObject* Sender) { TrackBar1Change(Sender); };

    Button2 = new TButton(this);
    Button2->Parent = Panel1;
    Button2->SetBounds(616, 19, 105, 25);
    Button2->Caption = "Lancer programme";
    Button2->Visible = false;
    Button2->OnClick = [this](TObject* Sender) { Button2Click(Sender); };

    Panel2 = new TPanel(this);
    Panel2->Parent = Panel1;
    Panel2->SetBounds(752, 16, 489, 82);
    Panel2->Visible = false;

    Button3 = new TButton(this);
    Button3->Parent = Panel2;
    Button3->SetBounds(32, 16, 209, 25);
    Button3->Caption = "Enregistrer l'image des dents et sinus";
    Button3->OnClick = [this](TObject* Sender) { Button3Click(Sender); };

    Button4 = new TButton(this);
    Button4->Parent = Panel2;
    Button4->SetBounds(32, 47, 209, 25);
    Button4->Caption = "Enregistrer l'image des angles apicaux";
    Button4->OnClick = [this](TObject* Sender) { Button4Click(Sender); };

    Button6 = new TButton(this);
    Button6->Parent = Panel2;
    Button6->SetBounds(247, 13, 162, 60);
    Button6->Caption = "Enregistrer les résultats CSV";
    Button6->OnClick = [this](TObject* Sender) { Button6Click(Sender); };

    ScrollBox1 = new TScrollBox(this);
    ScrollBox1->Parent = this;
    ScrollBox1->SetBounds(0, 113, 1461, 807);
    ScrollBox1->Align = alClient;

    Image1 = new TImage(this);
    Image1->Parent = ScrollBox1;
    Image1->SetBounds(-2, -2, 105, 105);
    Image1->AutoSize = true;
    Image1->Stretch = true;

    OpenPictureDialog1 = new TOpenPictureDialog(this);
    OpenPictureDialog1->Filter = "Image JPEG|*.jpg;*.jpeg";

    SavePictureDialog1 = new TSavePictureDialog(this);
    SavePictureDialog1->Filter = "Image JPEG|*.jpg;*.jpeg";
    SavePictureDialog1->DefaultExt = ".jpg";

    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->Filter = "Fichier CSV|*.csv";
    SaveDialog1->DefaultExt = ".csv";

    updateZoomHint();
}

void TForm1::FormActivate(TObject* /*Sender*/) { direxe = platform::folderOf(cheminExecutable()); }

void TForm1::Button1Click(TObject* Sender) {
    if (!OpenPictureDialog1->Execute()) return;
    const std::string choisi = OpenPictureDialog1->FileName;

    // The previous run's files go. The chosen picture itself never does: a user
    // reopening "leaflet.jpg" or a result from this folder would lose it.
    for (const char* nom : {"drawing4.jpg", "draxing5.jpg", "results2.csv", "results.csv", "leaflet.jpg"}) {
        const std::string fichier = direxe + "/" + nom;
        if (!platform::sameFile(fichier, choisi)) platform::deleteFile(fichier);
    }
    // Reopening the working copy itself leaves it as it is.
    const std::string copie = direxe + "/leaflet.jpg";
    std::string raison;
    const bool copiee = platform::sameFile(choisi, copie) || platform::copyFile(choisi, copie, &raison);
    fichiersDuPassage_.clear();
    // The last run's console speaks of the leaf being replaced.
    if (console_) console_->close();

    Image1->Visible = false;
    if (!copiee)
        showError("Impossible de copier " + choisi + " sous " + quote("leaflet.jpg") + " dans " + direxe + " : " +
                  raison + ".");
    // An unreadable picture says so itself.
    if (!copiee || !Image1->Picture->LoadFromFile(choisi)) {
        // "leaflet.jpg" now holds an unreadable file, or nothing: no earlier
        // leaf may come back on screen as if it were the one to analyse, and
        // there is nothing to run the analysis on.
        Image1->Picture->Clear();
        height_ = 0;
        width_ = 0;
        Button2->Visible = false;
        Panel2->Visible = false;
        updateZoomHint();
        return;
    }
    Image1->AutoSize = true;
    Image1->Stretch = false;
    height_ = Image1->Height;
    width_ = Image1->Width;
    TrackBar1Change(Sender);
    Button2->Visible = true;
    Panel2->Visible = false;
}

void TForm1::TrackBar1Change(TObject* /*Sender*/) {
    Image1->AutoSize = false;
    Image1->Stretch = true;
    Image1->Visible = true;
    Image1->Height = zoomedSize(TrackBar1->Position, height_);
    Image1->Width = zoomedSize(TrackBar1->Position, width_);
    updateZoomHint();
}

void TForm1::updateZoomHint() {
    // The layout has no room for a figure: the slider tells it when pointed at or dragged.
    std::string hint = "Zoom : " + std::to_string(TrackBar1->Position) + " %";
    if (width_ > 0 && height_ > 0)
        hint += " (" + std::to_string(Image1->Width) + " × " + std::to_string(Image1->Height) + " pixels, image de " +
                std::to_string(width_) + " × " + std::to_string(height_) + ")";
    TrackBar1->Hint = hint;
}

void TForm1::Button2Click(TObject* /*Sender*/) {
    const std::string programme = direxe + "/Zeridori";
    LanceAppliAttenteFin(programme, false);
    if (!issue_.fin.demarre) {
        showError("Impossible de lancer " + programme + " : " + issue_.fin.erreur);
        return;
    }
    const bool complet = isComplete(issue_);
    // Only this run's picture is shown: an older one would pass another run off
    // as this one. A picture that cannot be read says so itself.
    const bool ecrite = fichiersDuPassage_.count("drawing4.jpg") != 0;
    const bool image = ecrite && Image1->Picture->LoadFromFile(direxe + "/drawing4.jpg");
    if (image) {
        Panel2->Visible = true;
    } else if (Panel2->Visible) {
        // An earlier run's result is on screen: back to the leaf as opened.
        Panel2->Visible = false;
        if (!Image1->Picture->LoadFromFile(direxe + "/leaflet.jpg")) Image1->Picture->Clear();
    }
    // A stop is the user's own doing: the console says it, no box needs to.
    if (issue_.arreteeParUtilisateur || (ecrite && !image)) return;
    if (!complet)
        showError(describeOutcome(issue_));
    else if (!image)
        showError("Analyse terminée sans image de résultat ; " + quoteLastLine(issue_.derniereLigne) + ".");
    else if (!issue_.dentsMesurees)
        showError(describeOutcome(issue_));
    else if (*issue_.dentsMesurees == 0)
        showMessage("Aucune dent n'a pu être mesurée sur cette feuille" +
                    (issue_.dentsTrouvees ? " (" + describeCount(*issue_.dentsTrouvees, "dent", "trouvée") + ")"
                                          : std::string()) +
                    " : la table de résultats ne contient aucune ligne de dent.");
}

void TForm1::Button3Click(TObject* /*Sender*/) { saveRunFile(SavePictureDialog1, "drawing4.jpg"); }

void TForm1::Button4Click(TObject* /*Sender*/) { saveRunFile(SavePictureDialog1, "drawing77.jpg"); }

void TForm1::Button6Click(TObject* /*Sender*/) { saveRunFile(SaveDialog1, "results.csv"); }

void TForm1::saveRunFile(TOpenDialog* dialogue, const std::string& nom) {
    // Asked before the dialog: there is no point choosing where to put nothing.
    if (fichiersDuPassage_.count(nom) == 0) {
        showMessage("Rien à enregistrer : le dernier passage de l'analyse n'a pas écrit " + quote(nom) + ".");
        return;
    }
    if (!dialogue->Execute()) return;
    std::string raison;
    if (!platform::copyFile(direxe + "/" + nom, dialogue->FileName, &raison))
        showError("Impossible d'enregistrer " + quote(nom) + " sous " + dialogue->FileName + " : " + raison + ".");
}

bool TForm1::LanceAppliAttenteFin(const std::string& NomFichier, bool cacherFenetre) {
    // A result file is this run's when the run wrote it, whatever an earlier
    // run left under that name: compared by their stamps before and after.
    static const char* const resultats[] = {"drawing4.jpg", "drawing77.jpg", "results.csv"};
    std::optional<platform::EmpreinteFichier> avant[std::size(resultats)];
    for (std::size_t i = 0; i < std::size(resultats); ++i) avant[i] = platform::stampOf(direxe + "/" + resultats[i]);
    fichiersDuPassage_.clear();
    issue_ = IssueAnalyse();

    SuiviAnalyse suivi;
    TConsoleWindow* console = nullptr;
    if (cacherFenetre) {
        issue_.fin.demarre = platform::startAndWait(NomFichier, direxe);
    } else {
        // A console program gets no window of its own here: show its output in ours.
        delete console_;
        console = console_ = new TConsoleWindow(this, NomFichier);
        pid_ = 0;
        arretDemande_ = false;
        console->onStop = [this] {
            if (pid_ <= 0 || arretDemande_) return;
            arretDemande_ = true;
            platform::stopProgram(pid_);
        };
        platform::SuiviProgramme rappels;
        rappels.surDemarrage = [this, console](long long pid) {
            pid_ = pid;
            setCursor(Qt::WaitCursor);
            console->start();
        };
        auto montrerProgression = [&suivi, console] {
            console->setProgress(suivi.progression(), suivi.etape(), suivi.progressionInconnue());
        };
        rappels.surSortie = [&suivi, console, montrerProgression](const std::string& morceau) {
            console->append(morceau);
            suivi.readOutput(morceau);
            montrerProgression();
        };
        rappels.surErreurs = [&suivi, console, montrerProgression](const std::string& morceau) {
            console->appendErrors(morceau);
            suivi.readErrors(morceau);
            montrerProgression();
        };
        issue_.fin = platform::runAndWatch(NomFichier, direxe, rappels);
        pid_ = 0;
        unsetCursor();
        suivi.finish();
        // A stop asked for just as the program ended on its own does not undo its end.
        issue_.arreteeParUtilisateur = arretDemande_ && issue_.fin.signale;
        issue_.derniereLigne = suivi.derniereLigne();
        issue_.dentsTrouvees = suivi.dentsTrouvees();
    }

    for (std::size_t i = 0; i < std::size(resultats); ++i) {
        const auto apres = platform::stampOf(direxe + "/" + resultats[i]);
        if (apres && apres != avant[i]) fichiersDuPassage_.insert(resultats[i]);
    }
    if (fichiersDuPassage_.count("results.csv"))
        issue_.dentsMesurees = countMeasuredTeeth(platform::readWholeFile(direxe + "/results.csv"));

    if (console) {
        if (issue_.fin.demarre)
            console->finish(describeOutcome(issue_), isComplete(issue_));
        else
            delete console;  // never shown
    }
    return issue_.fin.demarre;
}

int zoomedSize(int position, int tailleNaturelle) {
    const double taille = std::nearbyint(static_cast<double>(position) * tailleNaturelle / 100.0);
    return static_cast<int>(std::clamp(taille, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}
