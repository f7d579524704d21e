#include "Unit1.h"

#include "platform/files.h"
#include "platform/process.h"
#include "toolkit/console.h"

#include <algorithm>
#include <climits>
#include <cmath>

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
    platform::copyFile(choisi, direxe + "/leaflet.jpg");

    Image1->Visible = false;
    if (!Image1->Picture->LoadFromFile(choisi)) return;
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
}

void TForm1::Button2Click(TObject* /*Sender*/) {
    LanceAppliAttenteFin(direxe + "/Zeridori", false);
    if (!Image1->Picture->LoadFromFile(direxe + "/drawing4.jpg")) return;
    Panel2->Visible = true;
}

void TForm1::Button3Click(TObject* /*Sender*/) {
    if (SavePictureDialog1->Execute()) platform::copyFile(direxe + "/drawing4.jpg", SavePictureDialog1->FileName);
}

void TForm1::Button4Click(TObject* /*Sender*/) {
    if (SavePictureDialog1->Execute()) platform::copyFile(direxe + "/drawing77.jpg", SavePictureDialog1->FileName);
}

void TForm1::Button6Click(TObject* /*Sender*/) {
    if (SaveDialog1->Execute()) platform::copyFile(direxe + "/results.csv", SaveDialog1->FileName);
}

bool TForm1::LanceAppliAttenteFin(const std::string& NomFichier, bool cacherFenetre) {
    if (cacherFenetre) return platform::startAndWait(NomFichier, direxe);

    // A console program gets no window of its own here: show its output in ours.
    TConsoleWindow console(this, NomFichier);
    const bool demarre = platform::startAndWait(
        NomFichier, direxe, [&console](const std::string& sortie) { console.append(sortie); },
        [&console] { console.show(); });
    console.finish();
    return demarre;
}

int zoomedSize(int position, int tailleNaturelle) {
    const double taille = std::nearbyint(static_cast<double>(position) * tailleNaturelle / 100.0);
    return static_cast<int>(std::clamp(taille, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}
