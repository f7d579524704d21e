/*
 * Shows a running program's output in a terminal-like dialog, above a progress bar, a stop/close
 * button and a status line. The caller runs start(), feeds raw bytes to append() and
 * appendErrors() and figures to setProgress(), then calls finish() once the program has ended.
 * Output reaches the screen by whole lines, each stream holding back its unfinished one until
 * finish() flushes it. The flag programmeEnCours_ decides what the button, the window's close and
 * Escape do, and which status text is shown.
 */
#include "console.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace toolkit {

namespace {

const char* const texteArreter = "Arrêter";
const char* const texteFermer = "Fermer";

}  // namespace

TConsoleWindow::TConsoleWindow(QWidget* proprietaire, const std::string& programme)
    : QDialog(proprietaire),
      texte_(new QPlainTextEdit(this)),
      barre_(new QProgressBar(this)),
      etat_(new QLabel(this)),
      bouton_(new QPushButton(QString::fromUtf8(texteArreter), this)) {
    setObjectName(QStringLiteral("console"));
    setWindowTitle(QString::fromStdString(programme));
    texte_->setReadOnly(true);
    texte_->setLineWrapMode(QPlainTextEdit::NoWrap);
    texte_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette couleurs = texte_->palette();
    couleurs.setColor(QPalette::Base, Qt::black);
    couleurs.setColor(QPalette::Text, QColor(192, 192, 192));
    texte_->setPalette(couleurs);

    barre_->setObjectName(QStringLiteral("progression"));
    // Thousandths, while the text shows whole percents: a value of 425 reads "42 %".
    barre_->setRange(0, 1000);
    barre_->setValue(0);
    barre_->setFormat(QStringLiteral("%p %"));
    etat_->setObjectName(QStringLiteral("etat"));
    // Program-supplied step names may contain angle brackets, which must not be read as markup.
    etat_->setTextFormat(Qt::PlainText);
    // A long closing line wraps rather than widening the console.
    etat_->setWordWrap(true);
    // Ignored lets the layout disregard the label's own width, so a long step name cannot push the
    // window wider.
    etat_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bouton_->setObjectName(QStringLiteral("arreter"));
    // Enter must not stop a long run by accident.
    bouton_->setAutoDefault(false);
    bouton_->setDefault(false);
    QObject::connect(bouton_, &QPushButton::clicked, this, [this] {
        if (!programmeEnCours_)
            close();
        else if (onStop)
            onStop();
    });

    auto* disposition = new QVBoxLayout(this);
    disposition->setContentsMargins(0, 0, 0, 6);
    disposition->addWidget(texte_, 1);
    auto* ligne = new QHBoxLayout;
    ligne->setContentsMargins(6, 0, 6, 0);
    ligne->addWidget(barre_, 1);
    ligne->addWidget(bouton_);
    disposition->addLayout(ligne);
    auto* ligneEtat = new QHBoxLayout;
    ligneEtat->setContentsMargins(6, 0, 6, 0);
    ligneEtat->addWidget(etat_, 1);
    disposition->addLayout(ligneEtat);

    // Keeps the elapsed time moving while the program reports nothing.
    horloge_.setInterval(250);
    QObject::connect(&horloge_, &QTimer::timeout, this, [this] { showStatus(); });

    // Room for 80 columns and 25 lines, like a terminal, and the progress below.
    const QFontMetrics mesures(texte_->font());
    // The difference between the two size hints is the height of all but the text area, so the
    // layout must be filled before this line.
    resize(mesures.horizontalAdvance(QLatin1Char('M')) * 80 + 40,
           mesures.lineSpacing() * 25 + 20 + sizeHint().height() - texte_->sizeHint().height());
}

void TConsoleWindow::start() {
    programmeEnCours_ = true;
    etape_.clear();
    chrono_.start();
    horloge_.start();
    showStatus();
    setWindowModality(Qt::ApplicationModal);
    show();
}

void TConsoleWindow::append(const std::string& octets) {
    // Each stream has its own decoder and pending text, so interleaved chunks of output and errors
    // cannot mix within a line.
    appendLines(sortieEnAttente_,
                decodeurSortie_.decode(QByteArrayView(octets.data(), static_cast<qsizetype>(octets.size()))));
}

void TConsoleWindow::appendErrors(const std::string& octets) {
    appendLines(erreursEnAttente_,
                decodeurErreurs_.decode(QByteArrayView(octets.data(), static_cast<qsizetype>(octets.size()))));
}

// Shows everything up to the last newline and keeps the rest. With "ab\ncd" then "e\n", the first
// call shows "ab\n" and holds "cd"; the second shows "cde\n".
void TConsoleWindow::appendLines(QString& enAttente, const QString& morceau) {
    enAttente += morceau;
    const qsizetype fin = enAttente.lastIndexOf(QLatin1Char('\n'));
    if (fin < 0) return;
    appendText(enAttente.left(fin + 1));
    enAttente.remove(0, fin + 1);
}

void TConsoleWindow::appendText(const QString& morceau) {
    if (morceau.isEmpty()) return;
    // Insertion happens at the cursor, which the user may have moved by clicking in the text.
    texte_->moveCursor(QTextCursor::End);
    texte_->insertPlainText(morceau);
    texte_->verticalScrollBar()->setValue(texte_->verticalScrollBar()->maximum());
}

void TConsoleWindow::setProgress(int pourMille, const std::string& etape, bool inconnue) {
    // A bar without range moves to and fro: the program is alive, how far it is nobody knows.
    barre_->setRange(0, inconnue ? 0 : 1000);
    // QProgressBar ignores a value outside its range, so 1200 is brought down to 1000 rather than
    // lost.
    barre_->setValue(std::clamp(pourMille, 0, 1000));
    etape_ = QString::fromStdString(etape);
    showStatus();
}

void TConsoleWindow::finish(const std::string& ligneFinale, bool complet) {
    programmeEnCours_ = false;
    // Frozen here because showStatus() reads it from now on; a run that was never started counts
    // as 0.
    dureeFinale_ = chrono_.isValid() ? chrono_.elapsed() : 0;
    horloge_.stop();
    // Leaves the to-and-fro mode, in which no final value would show.
    barre_->setRange(0, 1000);
    // An interrupted run keeps no stale percentage: the bar says it ended so.
    if (complet) {
        barre_->setValue(1000);
    } else {
        barre_->setValue(0);
        barre_->setFormat(QString::fromUtf8("Interrompue"));
    }
    etape_ = QString::fromStdString(ligneFinale);
    // Flushes last lines that had no newline, each on a line of its own: pending "ab" and "cd"
    // give "ab\ncd".
    for (QString* reste : {&sortieEnAttente_, &erreursEnAttente_}) {
        if (reste->isEmpty()) continue;
        const QString sortie = texte_->toPlainText();
        appendText((sortie.isEmpty() || sortie.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + *reste);
        reste->clear();
    }
    const QString sortie = texte_->toPlainText();
    // Ends an open line if there is one, then leaves a blank line before the closing message: "ab"
    // becomes "ab\n\n" plus the message.
    appendText(QString(sortie.isEmpty() || sortie.endsWith(QLatin1Char('\n')) ? "" : "\n") + "\n" + etape_);
    bouton_->setText(QString::fromUtf8(texteFermer));
    showStatus();
    // Modality cannot change while a window is shown: show it again, in place.
    if (isVisible()) {
        const QPoint place = pos();
        hide();
        setWindowModality(Qt::NonModal);
        move(place);
        show();
    } else {
        setWindowModality(Qt::NonModal);
    }
}

QString TConsoleWindow::text() const { return texte_->toPlainText(); }

QString TConsoleWindow::statusText() const { return etat_->text(); }

int TConsoleWindow::progress() const { return barre_->value(); }

QString TConsoleWindow::progressText() const { return barre_->text(); }

// A zero maximum marks the unknown state set by setProgress(); finish() clears it.
bool TConsoleWindow::progressUnknown() const { return barre_->maximum() == 0; }

void TConsoleWindow::showStatus() {
    if (programmeEnCours_) {
        const QString duree = QString::fromStdString(formatDuration(chrono_.elapsed()));
        etat_->setText((etape_.isEmpty() ? QString() : etape_ + QStringLiteral(" — ")) +
                       QStringLiteral("temps écoulé %1").arg(duree));
    } else {
        // arg() applies to the literal alone, so a "%1" inside the closing line stays as it is.
        etat_->setText(etape_ + QStringLiteral(" (durée %1)").arg(QString::fromStdString(formatDuration(dureeFinale_))));
    }
}

void TConsoleWindow::closeEvent(QCloseEvent* e) {
    if (!programmeEnCours_) {
        QDialog::closeEvent(e);
        return;
    }
    // The console goes when its program has gone.
    e->ignore();
    // Only asks for the stop; the window stays open until finish() has run and it is closed again.
    if (onStop) onStop();
}

void TConsoleWindow::reject() {
    // Escape would otherwise close the console, or stop a long run by accident.
    if (!programmeEnCours_) QDialog::reject();
}

// Drops the fraction of a second and shows hours only from 3600 s: 59999 gives "0:59", 3725000
// gives "1:02:05", and a negative duration "0:00".
std::string formatDuration(long long millisecondes) {
    const long long secondes = millisecondes < 0 ? 0 : millisecondes / 1000;
    char texte[32];
    if (secondes >= 3600)
        std::snprintf(texte, sizeof texte, "%lld:%02lld:%02lld", secondes / 3600, secondes / 60 % 60, secondes % 60);
    else
        std::snprintf(texte, sizeof texte, "%lld:%02lld", secondes / 60, secondes % 60);
    return texte;
}

}  // namespace toolkit
