#pragma once
/// The application object: set-up, form creation, the event loop.

#include "components.h"

#include <QApplication>

#include <memory>
#include <vector>

namespace toolkit {

class TApplication {
public:
    TApplication(int& argc, char** argv);

    /// Toolkit-wide set-up: French texts in the standard dialogs and messages
    /// when the translations are installed, no size cap on the pictures read.
    void Initialize();

    /// The main window owns the task-bar entry. Desktops here always give a
    /// top-level window its own entry, so this is only remembered.
    bool MainFormOnTaskBar = false;

    /// Creates a form owned by the application; the first one is the main form.
    template <typename F>
    void CreateForm(F*& Reference) {
        auto forme = std::make_unique<F>();
        Reference = forme.get();
        formes_.push_back(std::move(forme));
    }

    /// Shows the main form and runs the event loop until it closes.
    int Run();

private:
    QApplication application_;
    std::vector<std::unique_ptr<TForm>> formes_;
};

}  // namespace toolkit
