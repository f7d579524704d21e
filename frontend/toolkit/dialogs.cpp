#include "dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>

#include <filesystem>

namespace toolkit {

namespace {

/// The toolkit's own dialog, with a picture preview beside the file list when asked.
std::optional<std::string> showFileDialog(const TOpenDialog& dialogue) {
    QFileDialog boite(dialogue.Owner ? dialogue.Owner->handle() : nullptr);
    // Qt's own dialog everywhere: the same look on every desktop, and room for the preview.
    boite.setOption(QFileDialog::DontUseNativeDialog);
    boite.setOption(QFileDialog::DontConfirmOverwrite);
    boite.setAcceptMode(dialogue.savesFile() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    boite.setFileMode(dialogue.savesFile() ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    boite.setNameFilter(QString::fromStdString(qtNameFilter(dialogue.Filter)));
    // A folder is where the dialog starts; a file is chosen in its own.
    if (std::filesystem::is_directory(dialogue.FileName))
        boite.setDirectory(QString::fromStdString(dialogue.FileName));
    else if (!dialogue.FileName.empty())
        boite.selectFile(QString::fromStdString(dialogue.FileName));

    if (dialogue.showsPreview()) {
        auto* apercu = new QLabel(&boite);
        apercu->setFixedSize(200, 200);
        apercu->setAlignment(Qt::AlignCenter);
        apercu->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        if (auto* grille = qobject_cast<QGridLayout*>(boite.layout()))
            grille->addWidget(apercu, 1, grille->columnCount(), 1, 1);
        apercu->setObjectName(QStringLiteral("apercu"));
        auto montrer = [apercu](const QString& chemin) {
            QImageReader lecteur(chemin);
            lecteur.setAutoTransform(true);
            const QSize taille = lecteur.size();
            // JPEG readers decode straight at the reduced size: cheap even for a large scan.
            if (taille.isValid()) lecteur.setScaledSize(taille.scaled(apercu->size(), Qt::KeepAspectRatio));
            const QImage image = lecteur.read();
            apercu->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
        };
        QObject::connect(&boite, &QFileDialog::currentChanged, apercu, montrer);
        // A name typed or completed in the name field selects a file without making it current.
        if (auto* nom = boite.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            QObject::connect(nom, &QLineEdit::textChanged, apercu, [&boite, montrer] {
                const QStringList choisis = boite.selectedFiles();
                montrer(choisis.size() == 1 ? choisis.first() : QString());
            });
    }

    if (boite.exec() != QDialog::Accepted || boite.selectedFiles().isEmpty()) return std::nullopt;
    return boite.selectedFiles().first().toStdString();
}

}  // namespace

TOpenDialog::TOpenDialog(TComponent* AOwner)
    : QObject(AOwner ? AOwner->handle() : nullptr), TComponent(AOwner), chooseFile(showFileDialog) {}

bool TOpenDialog::Execute() {
    const std::optional<std::string> choix = chooseFile ? chooseFile(*this) : std::nullopt;
    if (!choix || choix->empty()) return false;
    FileName = withDefaultExtension(*choix, DefaultExt);
    return true;
}

std::string qtNameFilter(const std::string& filtre) {
    std::string resultat;
    size_t debut = 0;
    while (debut <= filtre.size()) {
        const size_t barre1 = filtre.find('|', debut);
        if (barre1 == std::string::npos) break;
        size_t barre2 = filtre.find('|', barre1 + 1);
        if (barre2 == std::string::npos) barre2 = filtre.size();
        std::string motifs = filtre.substr(barre1 + 1, barre2 - barre1 - 1);
        for (char& c : motifs)
            if (c == ';') c = ' ';
        if (!resultat.empty()) resultat += ";;";
        resultat += filtre.substr(debut, barre1 - debut) + " (" + motifs + ")";
        debut = barre2 + 1;
    }
    return resultat;
}

std::string withDefaultExtension(const std::string& nom, const std::string& extensionParDefaut) {
    if (extensionParDefaut.empty() || std::filesystem::path(nom).has_extension()) return nom;
    const bool avecPoint = extensionParDefaut.front() == '.';
    return nom + (avecPoint ? "" : ".") + extensionParDefaut;
}

}  // namespace toolkit
