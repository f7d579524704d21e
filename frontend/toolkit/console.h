#pragma once
/// The console of a program started from the window: shows what the program
/// writes while it runs. Shown, it keeps input away from the other windows
/// of the application; it cannot be closed by the user while the program runs.

#include <QDialog>
#include <QStringDecoder>

#include <string>

class QPlainTextEdit;

namespace toolkit {

class TConsoleWindow : public QDialog {
public:
    /// A console over `proprietaire`, titled with the program's path.
    TConsoleWindow(QWidget* proprietaire, const std::string& programme);

    /// Adds output as the program wrote it (UTF-8; a character may be split
    /// between two calls) at the end and keeps the end in view.
    void append(const std::string& octets);

    /// The program has ended: the console may close, and closes.
    void finish();

    /// Everything shown so far.
    QString text() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    QPlainTextEdit* texte_;
    QStringDecoder decodeur_{QStringDecoder::Utf8};
    bool programmeEnCours_ = true;
};

}  // namespace toolkit
