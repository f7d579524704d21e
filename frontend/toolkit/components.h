#pragma once
/// Our small component layer over Qt Widgets: the component kinds, settings
/// and events that the main window needs, under the names window code is
/// written with (Caption, Visible, Align, AutoSize, Stretch, OnClick...).
/// Each visual component is its Qt widget, so tests can drive it with Qt Test.
/// Components are owned the Qt way: a component's widget (or, for dialogs,
/// the object) is a child of its owner's widget and goes away with it.

#include "property.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTableWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

class TObject {
public:
    virtual ~TObject() = default;
};

/// Handler of a plain event; `Sender` is the component that fired it.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TForm;

/// Something with an owner, which destroys it.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner) : Owner(AOwner) {}
    TComponent* const Owner;

    /// The widget that holds what this component owns; null for non-visual components.
    virtual QWidget* handle() const { return nullptr; }

    /// The form this component belongs to (itself for a form), or null.
    TForm* owningForm();
};

/// How a control follows its parent's size.
enum TAlign { alNone, alTop, alBottom, alClient };

class TWinControl;

/// A visual component: position and size relative to its parent's client
/// area, own visibility, alignment.
class TControl : public TComponent {
public:
    TControl(QWidget* widget, TComponent* AOwner);

    Property<TWinControl*> Parent;
    Property<int> Left;
    Property<int> Top;
    Property<int> Width;
    Property<int> Height;
    /// The control's own flag; a hidden parent may still keep a visible control unseen.
    Property<bool> Visible;
    Property<TAlign> Align;
    /// The hint shown when the mouse rests on the control (a tooltip).
    Property<std::string> Hint;
    /// Whether the control takes input; a disabled one is drawn greyed.
    Property<bool> Enabled;

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    QWidget* handle() const override { return widget_; }

private:
    friend class TWinControl;
    void placeIn(TWinControl* nouveauParent);
    void realignInside();

    QWidget* const widget_;
    TWinControl* parent_ = nullptr;
    bool visible_ = true;
    TAlign align_ = alNone;
};

/// A control that holds other controls and lays out the aligned ones.
class TWinControl : public TControl {
public:
    using TControl::TControl;

    /// Widget in which child controls are placed.
    virtual QWidget* clientWidget() const { return handle(); }

    /// Places alTop children one under another from the top, in order of
    /// their Top, alBottom ones from the bottom up, then gives the rest of
    /// the client area to alClient ones.
    void AlignControls();

protected:
    virtual QRect clientRect() const { return clientWidget()->rect(); }
};

/// The colours the window uses, after the system's own palette.
enum TColor { clBtnFace, clWindow };

/// Where a form appears when first shown.
enum TPosition { poDesigned, poScreenCenter };

/// Font of a control: family name and height in pixels (negative = height of
/// the characters alone, as given by the form designer).
class TFont {
public:
    explicit TFont(QWidget* widget);
    Property<std::string> Name;
    Property<int> Height;

private:
    QWidget* const widget_;
};

/// A top-level window. Its Width and Height are those of the client area.
class TForm : public QWidget, public TWinControl {
public:
    explicit TForm(TComponent* AOwner = nullptr);

    Property<std::string> Caption;
    Property<int> ClientWidth;
    Property<int> ClientHeight;
    Property<TPosition> Position;
    Property<TColor> Color;
    const std::unique_ptr<TFont> Font;

    /// Fired each time the window becomes the active window.
    TNotifyEvent OnActivate;

    /// Shows the toolkit's standard error message for a failed operation.
    /// Tests replace it to collect the messages instead of opening a box.
    std::function<void(const std::string& message)> showError;
    /// Shows a message to the user (a box with an OK button). Tests replace it too.
    std::function<void(const std::string& message)> showMessage;
    /// Asks the user a yes-or-no question; true for yes. Tests replace it too.
    std::function<bool(const std::string& question)> askQuestion;
    /// What the user says to keeping unsaved work before going on.
    enum class Choix { enregistrer, abandonner, annuler };
    /// Asks whether to save unsaved work before going on, to drop it, or to
    /// stay (buttons "Enregistrer", "Ne pas enregistrer", "Annuler"). Tests replace it too.
    std::function<Choix(const std::string& question)> askSaveDiscardCancel;
    /// Fired when the user closes the window; setting `CanClose` false keeps it open.
    std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    TPosition position_ = poDesigned;
    TColor color_ = clBtnFace;
    bool dejaMontree_ = false;
};

/// A raised panel that groups controls.
class TPanel : public QFrame, public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);

protected:
    void resizeEvent(QResizeEvent* e) override;
    QRect clientRect() const override { return contentsRect(); }
};

class TLabel : public QLabel, public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    Property<std::string> Caption;
};

/// A push button. A caption wider than the button is drawn in a narrower
/// font rather than cut. With AllowAllUp on, it stays down until clicked
/// again (Down tells which).
class TButton : public QPushButton, public TControl {
public:
    explicit TButton(TComponent* AOwner);
    Property<std::string> Caption;
    Property<bool> AllowAllUp;
    Property<bool> Down;
    TNotifyEvent OnClick;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitCaption();
};

/// A check box: Checked says whether it is ticked; OnClick fires when the
/// user ticks or unticks it (not when Checked is set by the program).
class TCheckBox : public QCheckBox, public TControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    Property<std::string> Caption;
    Property<bool> Checked;
    TNotifyEvent OnClick;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    /// As a button's: a caption wider than its place is drawn narrower rather than cut.
    void fitCaption();
};

/// A box whose text the user types or picks from a list (Items); Text is
/// what it holds now, picked or typed.
class TComboBox : public QComboBox, public TControl {
public:
    explicit TComboBox(TComponent* AOwner);
    Property<std::string> Text;
    Property<std::vector<std::string>> Items;
    /// Fired whenever Text changes, typed or picked.
    TNotifyEvent OnChange;
};

/// A horizontal slider; OnChange fires whenever Position changes. While the
/// user drags it, its Hint (as OnChange leaves it) follows the thumb.
class TTrackBar : public QSlider, public TControl {
public:
    explicit TTrackBar(TComponent* AOwner);
    Property<int> Min;
    Property<int> Max;
    Property<int> Position;
    TNotifyEvent OnChange;
};

/// The mouse button and the keys held with it.
enum TMouseButton { mbLeft, mbRight, mbMiddle };
struct TShiftState {
    bool shift = false;
    bool ctrl = false;
};

/// A scrollable area: its content spans the controls inside it, and scroll
/// bars appear when that is larger than the visible part.
class TScrollBox : public QScrollArea, public TWinControl {
public:
    explicit TScrollBox(TComponent* AOwner);
    QWidget* clientWidget() const override { return contenu_; }
    /// Room left beyond the controls, right and below where they outgrow
    /// the visible part, so that their far edges can be scrolled clear of
    /// the scroll bars.
    void setEdgeRoom(int pixels);
    /// Turns of the mouse wheel over the box: given the keys held, the turn
    /// (120 a notch, positive away from the user) and the mouse's place in the
    /// visible part; returns true when it took the turn, else the box scrolls.
    std::function<bool(TShiftState Shift, int WheelDelta, QPoint MousePos)> OnMouseWheel;

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    QWidget* contenu_;
};

/// Handler of a click at (X, Y) in the control's own pixels.
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

/// The picture of an image control, read from a file.
class TPicture {
public:
    /// Reads the picture from `FileName`. On failure the picture stays as it
    /// was, the form shows the toolkit's error message with the reader's own
    /// reason, and false is returned so that the caller stops there.
    bool LoadFromFile(const std::string& FileName);
    /// Drops the picture: the control shows nothing until the next load.
    void Clear();

    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    const QImage& image() const { return image_; }

private:
    friend class TImage;
    explicit TPicture(class TImage* controle) : controle_(controle) {}
    class TImage* const controle_;
    QImage image_;
};

/// Shows a picture. With AutoSize on it takes the picture's natural size;
/// with Stretch on the picture is scaled to fill the control; with both off
/// the picture is drawn at natural size from the top-left corner.
class TImage : public QWidget, public TControl {
public:
    explicit TImage(TComponent* AOwner);

    const std::unique_ptr<TPicture> Picture;
    Property<bool> AutoSize;
    Property<bool> Stretch;
    /// Draws over the picture as shown, after it; never into the picture.
    std::function<void(QPainter& peintre)> OnPaint;
    TMouseEvent OnMouseDown;
    /// The mouse moved over the control with a button down (Button is the first held).
    TMouseEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    friend class TPicture;
    void pictureChanged();
    void fitToPicture();

    bool autoSize_ = false;
    bool stretch_ = false;
};

/// A read-only grid of text cells, a whole row selected at a time; the
/// first row holds the column titles. OnSelectCell fires when the user
/// selects a row (Row, from 1; 0 when none).
class TStringGrid : public QTableWidget, public TControl {
public:
    explicit TStringGrid(TComponent* AOwner);
    /// Replaces every cell: `lignes[0]` titles the columns, the others are rows.
    void setCells(const std::vector<std::vector<std::string>>& lignes);
    /// The cell text of row `ligne` (from 1) and column `colonne` (from 0).
    std::string cell(int ligne, int colonne) const;
    /// Rows, the titles included (none for an empty grid).
    int RowCount() const { return columnCount() ? rowCount() + 1 : 0; }
    Property<int> Row;
    TNotifyEvent OnSelectCell;
};

}  // namespace toolkit
