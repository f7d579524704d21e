#pragma once
/// File dialogs as components: set Filter, DefaultExt (and FileName), call
/// Execute(), read FileName. The dialogs never ask before overwriting a file.

#include "components.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

class TOpenDialog : public QObject, public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner);

    /// Pairs "description|patterns" joined by '|'; patterns joined by ';'.
    std::string Filter;
    /// Added (with its dot) to a chosen name that has no extension.
    std::string DefaultExt;
    /// The chosen path after Execute(); where the dialog starts otherwise
    /// (a file, chosen in its folder, or a folder).
    std::string FileName;

    /// Lets the user choose a file. Returns false when they cancel, leaving
    /// FileName as it was.
    bool Execute();

    /// Asks for a path; nullopt means cancelled. Shows the real dialog unless
    /// tests put a scripted choice here.
    std::function<std::optional<std::string>(const TOpenDialog&)> chooseFile;

    virtual bool savesFile() const { return false; }
    virtual bool showsPreview() const { return false; }
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;
    bool savesFile() const override { return true; }
};

/// An open dialog with a preview of the selected picture.
class TOpenPictureDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;
    bool showsPreview() const override { return true; }
};

/// A save dialog with a preview of the selected picture.
class TSavePictureDialog : public TOpenPictureDialog {
public:
    using TOpenPictureDialog::TOpenPictureDialog;
    bool savesFile() const override { return true; }
};

/// The Qt name filter for a Filter: "Image JPEG|*.jpg;*.jpeg" gives
/// "Image JPEG (*.jpg *.jpeg)"; several pairs are joined by ";;".
std::string qtNameFilter(const std::string& filtre);

/// `nom` with `extensionParDefaut` added when its last component has no
/// extension; a leading dot on the extension is optional.
std::string withDefaultExtension(const std::string& nom, const std::string& extensionParDefaut);

}  // namespace toolkit
