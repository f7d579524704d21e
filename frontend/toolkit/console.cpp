#include "console.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace toolkit {

TConsoleWindow::TConsoleWindow(QWidget* proprietaire, const std::string& programme)
    : QDialog(proprietaire), texte_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("console"));
    setWindowTitle(QString::fromStdString(programme));
    setModal(true);
    texte_->setReadOnly(true);
    texte_->setLineWrapMode(QPlainTextEdit::NoWrap);
    texte_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette couleurs = texte_->palette();
    couleurs.setColor(QPalette::Base, Qt::black);
    couleurs.setColor(QPalette::Text, QColor(192, 192, 192));
    texte_->setPalette(couleurs);
    auto* disposition = new QVBoxLayout(this);
    disposition->setContentsMargins(0, 0, 0, 0);
    disposition->addWidget(texte_);
    // Room for 80 columns and 25 lines, like a terminal.
    const QFontMetrics mesures(texte_->font());
    resize(mesures.horizontalAdvance(QLatin1Char('M')) * 80 + 40, mesures.lineSpacing() * 25 + 20);
}

void TConsoleWindow::append(const std::string& octets) {
    const QString morceau = decodeur_.decode(QByteArrayView(octets.data(), static_cast<qsizetype>(octets.size())));
    if (morceau.isEmpty()) return;
    texte_->moveCursor(QTextCursor::End);
    texte_->insertPlainText(morceau);
    texte_->verticalScrollBar()->setValue(texte_->verticalScrollBar()->maximum());
}

void TConsoleWindow::finish() {
    programmeEnCours_ = false;
    close();
}

QString TConsoleWindow::text() const { return texte_->toPlainText(); }

void TConsoleWindow::closeEvent(QCloseEvent* e) {
    if (programmeEnCours_)
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void TConsoleWindow::reject() {
    // Escape would otherwise close the console under a running program.
    if (!programmeEnCours_) QDialog::reject();
}

}  // namespace toolkit
