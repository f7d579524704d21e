#pragma once
/// The console of a program started from the window: shows what the program
/// writes while it runs, how far it has got and for how long, and a button
/// that stops it. While the program runs the console keeps input away from
/// the application's other windows; once it has ended the console stays,
/// with the whole output and a closing line, until the user closes it, and
/// holds nothing back any more.

#include <QDialog>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QTimer>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace toolkit {

class TConsoleWindow : public QDialog {
public:
    /// A console over `proprietaire`, titled with the program's path.
    TConsoleWindow(QWidget* proprietaire, const std::string& programme);

    /// The program has started: shows the console, modal, and starts its clock.
    void start();

    /// Adds what the program wrote on its standard output, or on its
    /// standard error (UTF-8; a character may be split between two calls),
    /// at the end, and keeps the end in view. Whole lines are shown as they
    /// complete, so that the two streams never cut into each other's lines;
    /// an unfinished last line shows when the program ends.
    void append(const std::string& octets);
    void appendErrors(const std::string& octets);

    /// Shows how far the program has got, in thousandths, and its stage;
    /// `inconnue` shows a busy bar instead, for a stretch of unknown length.
    void setProgress(int pourMille, const std::string& etape, bool inconnue = false);

    /// Asked for by the stop button, and by closing the console while the
    /// program runs (as closing a terminal ends its program).
    std::function<void()> onStop;

    /// The program has ended: adds `ligneFinale` under the output, turns the
    /// stop button into a close button and lets the other windows be used.
    /// `complet` fills the progress bar; else it is emptied and reads
    /// "Interrompue" instead of a percentage.
    void finish(const std::string& ligneFinale, bool complet);

    bool running() const { return programmeEnCours_; }
    /// Everything shown so far in the output area (no-break spaces read as spaces).
    QString text() const;
    /// The line under the progress bar: stage and time, or the closing line and time.
    QString statusText() const;
    int progress() const;
    /// What the bar reads.
    QString progressText() const;
    /// True while the bar shows only that the program is busy.
    bool progressUnknown() const;
    QPushButton* button() const { return bouton_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void appendLines(QString& enAttente, const QString& morceau);
    void appendText(const QString& morceau);
    void showStatus();

    QPlainTextEdit* texte_;
    QProgressBar* barre_;
    QLabel* etat_;
    QPushButton* bouton_;
    QStringDecoder decodeurSortie_{QStringDecoder::Utf8};
    QStringDecoder decodeurErreurs_{QStringDecoder::Utf8};
    QString sortieEnAttente_;
    QString erreursEnAttente_;
    QElapsedTimer chrono_;
    QTimer horloge_;
    QString etape_;
    long long dureeFinale_ = 0;
    bool programmeEnCours_ = false;
};

/// A duration as a clock shows it: "0:07", "12:45", "1:02:03".
std::string formatDuration(long long millisecondes);

}  // namespace toolkit
