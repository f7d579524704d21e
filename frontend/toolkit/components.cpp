/*
 * Wraps Qt widgets in controls whose assignable properties read and write the widget itself
 * through getter and setter lambdas. A control has an Owner, which first hosts its widget, and a
 * Parent, which shows it and lays it out. Changes to bounds, alignment or visibility go up to the
 * parent's AlignControls(), which places the aligned children and then descends into those that
 * are containers. User input travels the other way: Qt signals and event overrides are turned into
 * optional handlers, tested before each call, and loading a picture reports its failures through
 * the form found along the Owner chain.
 */
#include "components.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QPainter>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace toolkit {

namespace {

// Text crosses in UTF-8 both ways, which is what fromStdString() and toStdString() assume.
QString texteQt(const std::string& texte) { return QString::fromStdString(texte); }

// A null owner gives a null Qt parent, so the constructors below can pass AOwner straight on.
QWidget* widgetOf(TComponent* composant) { return composant ? composant->handle() : nullptr; }

}  // namespace

// Climbs the Owner links, not Parent, starting with the component itself: a form returns itself,
// and a chain without a form gives null, which callers must test.
TForm* TComponent::owningForm() {
    for (TComponent* c = this; c; c = c->Owner)
        if (auto* forme = dynamic_cast<TForm*>(c)) return forme;
    return nullptr;
}

// ---------------------------------------------------------------- TControl

TControl::TControl(QWidget* widget, TComponent* AOwner)
    : TComponent(AOwner),
      Parent([this] { return parent_; }, [this](TWinControl* p) { placeIn(p); }),
      Left([this] { return widget_->geometry().x(); },
           [this](int v) { SetBounds(v, Top, Width, Height); }),
      Top([this] { return widget_->geometry().y(); },
          [this](int v) { SetBounds(Left, v, Width, Height); }),
      Width([this] { return widget_->geometry().width(); },
            [this](int v) { SetBounds(Left, Top, v, Height); }),
      Height([this] { return widget_->geometry().height(); },
             [this](int v) { SetBounds(Left, Top, Width, v); }),
      Visible([this] { return widget_->isWindow() ? widget_->isVisible() : visible_; },
              [this](bool v) {
                  // The wish is remembered even when it cannot be applied yet: a control without a
                  // parent stays hidden, and placeIn() applies visible_ once it gets one.
                  visible_ = v;
                  if (widget_->isWindow() || parent_) widget_->setVisible(v);
                  // An aligned control that appears or disappears takes or frees room, so its
                  // siblings must be placed again.
                  if (parent_ && align_ != alNone) parent_->AlignControls();
              }),
      Align([this] { return align_; },
            [this](TAlign a) {
                // Going back to alNone leaves the control where it stands, while the siblings
                // still aligned share the room it gives up.
                align_ = a;
                if (parent_) parent_->AlignControls();
            }),
      Hint([this] { return widget_->toolTip().toStdString(); },
           [this](const std::string& h) { widget_->setToolTip(texteQt(h)); }),
      Enabled([this] { return widget_->isEnabled(); }, [this](bool v) { widget_->setEnabled(v); }),
      widget_(widget) {
    // Like any control, it stays unseen until it is given a parent.
    if (!widget_->isWindow()) widget_->setVisible(false);
}

// Every bound set through a property ends here. Negative sizes become 0. For an aligned control
// the parent has the last word: on an alTop bar a new Height lasts and pushes down what lies
// below, but a new Width is at once replaced by the parent's. The inside is laid out last, from
// the final geometry.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    widget_->setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
    if (parent_ && align_ != alNone) parent_->AlignControls();
    realignInside();
}

// Goes only downwards, from a container to its children, so AlignControls() can call it on each
// child it places without coming back to itself.
void TControl::realignInside() {
    // A hidden widget gets its resize event only when shown: lay out at once instead.
    if (auto* conteneur = dynamic_cast<TWinControl*>(this)) conteneur->AlignControls();
}

// Moves the control to another parent, or to none. parent_ is changed first because
// AlignControls() recognises its children by it; the old parent is laid out again to close the
// gap, then the new one to make room.
void TControl::placeIn(TWinControl* nouveauParent) {
    TWinControl* ancien = parent_;
    parent_ = nouveauParent;
    // Read before setParent(), which moves the widget to (0, 0) of its new host; the bounds set
    // earlier are put back afterwards.
    const QRect geometrie = widget_->geometry();
    // Without a parent the widget goes back to its owner's, hidden but still in the Qt tree. With
    // neither, it stays in its present host.
    QWidget* hote = nouveauParent ? nouveauParent->clientWidget() : widgetOf(Owner);
    if (hote && widget_->parentWidget() != hote) {
        widget_->setParent(hote);
        widget_->setGeometry(geometrie);
    }
    // setParent() also hides the widget, so visibility has to be applied again after it.
    widget_->setVisible(nouveauParent != nullptr && visible_);
    if (ancien && ancien != nouveauParent) ancien->AlignControls();
    if (nouveauParent) nouveauParent->AlignControls();
}

// Shares the client area out: bottom bars first, then top bars, then alClient controls in what is
// left. In an area 300 high, a bottom bar of 40 goes to y = 260, a top bar of 30 to y = 0, and the
// client control gets y = 30 and a height of 230.
void TWinControl::AlignControls() {
    std::vector<TControl*> enHaut;
    std::vector<TControl*> enBas;
    std::vector<TControl*> remplissant;
    for (QObject* enfant : clientWidget()->children()) {
        auto* controle = dynamic_cast<TControl*>(enfant);
        // A control is first built inside its owner's widget, so a Qt child may have another
        // Parent or none yet. Visible gives the remembered wish here, not what is on screen, so a
        // form can be laid out before it is shown.
        if (!controle || controle->Parent.get() != this || !controle->Visible) continue;
        // A control with none of these three alignments joins no list and keeps its own bounds.
        if (controle->Align == alTop) enHaut.push_back(controle);
        if (controle->Align == alBottom) enBas.push_back(controle);
        if (controle->Align == alClient) remplissant.push_back(controle);
    }
    // Top decides the stacking order: of two bars at 0 and 30, giving the second a Top of -1 puts
    // it first. Equal values keep the order of the children, hence the stable sort.
    std::stable_sort(enHaut.begin(), enHaut.end(),
                     [](TControl* a, TControl* b) { return a->Top < b->Top; });
    // Geometry is set on the widgets directly: going through SetBounds would align again.
    QRect reste = clientRect();
    // Bottom bars are not sorted: the first child lies lowest and the next ones pile up above it.
    for (TControl* c : enBas) {
        const int hauteur = c->Height;
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the + 1.
        c->handle()->setGeometry(reste.left(), reste.bottom() + 1 - hauteur, reste.width(), hauteur);
        c->realignInside();
        reste.setBottom(reste.bottom() - hauteur);
    }
    for (TControl* c : enHaut) {
        const int hauteur = c->Height;
        c->handle()->setGeometry(reste.left(), reste.top(), reste.width(), hauteur);
        c->realignInside();
        reste.setTop(reste.top() + hauteur);
    }
    // The bars may have used up all the room, so the size is held at 0 or more. Several alClient
    // controls get the same rectangle and lie over one another.
    for (TControl* c : remplissant) {
        c->handle()->setGeometry(reste.left(), reste.top(), std::max(0, reste.width()),
                                 std::max(0, reste.height()));
        c->realignInside();
    }
}

// ---------------------------------------------------------------- TFont

TFont::TFont(QWidget* widget)
    : Name([this] { return widget_->font().family().toStdString(); },
           [this](const std::string& nom) {
               QFont f = widget_->font();
               f.setFamily(texteQt(nom));
               widget_->setFont(f);
           }),
      Height([this] { return -widget_->font().pixelSize(); },
             [this](int hauteur) {
                 QFont f = widget_->font();
                 // The sign is dropped, so -13 and 13 both ask for 13 pixels, and the getter reads
                 // back -13. Zero becomes 1, because Qt refuses a pixel size of 0.
                 f.setPixelSize(std::max(1, std::abs(hauteur)));
                 widget_->setFont(f);
             }),
      widget_(widget) {}

// ---------------------------------------------------------------- TForm

TForm::TForm(TComponent* AOwner)
    : QWidget(nullptr),
      TWinControl(this, AOwner),
      Caption([this] { return windowTitle().toStdString(); },
              [this](const std::string& c) { setWindowTitle(texteQt(c)); }),
      ClientWidth([this] { return width(); },
                  [this](int v) {
                      resize(std::max(0, v), height());
                      // Done here and not left to resizeEvent(), which a form still hidden
                      // receives only when it is shown.
                      AlignControls();
                  }),
      ClientHeight([this] { return height(); },
                   [this](int v) {
                       resize(width(), std::max(0, v));
                       AlignControls();
                   }),
      Position([this] { return position_; }, [this](TPosition p) { position_ = p; }),
      Color([this] { return color_; },
            [this](TColor c) {
                color_ = c;
                // Only two looks exist: clBtnFace takes the palette's button colour, any other
                // value its base colour. The getter still returns the exact value that was set.
                setBackgroundRole(c == clBtnFace ? QPalette::Button : QPalette::Base);
            }),
      Font(std::make_unique<TFont>(this)) {
    setAutoFillBackground(true);
    Color = clBtnFace;
    showError = [this](const std::string& message) {
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), texteQt(message));
    };
    showMessage = [this](const std::string& message) {
        QMessageBox::information(this, QGuiApplication::applicationDisplayName(), texteQt(message));
    };
    askQuestion = [this](const std::string& question) {
        return QMessageBox::question(this, QGuiApplication::applicationDisplayName(), texteQt(question)) ==
               QMessageBox::Yes;
    };
    askSaveDiscardCancel = [this](const std::string& question) {
        QMessageBox boite(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), texteQt(question),
                          QMessageBox::NoButton, this);
        QPushButton* garder = boite.addButton(QStringLiteral("Enregistrer"), QMessageBox::AcceptRole);
        QPushButton* jeter = boite.addButton(QStringLiteral("Ne pas enregistrer"), QMessageBox::DestructiveRole);
        QPushButton* rester = boite.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
        boite.setDefaultButton(garder);
        // Escape and the window's close box count as this button, so leaving the question
        // unanswered cancels and neither saves nor discards.
        boite.setEscapeButton(rester);
        boite.exec();
        return boite.clickedButton() == garder  ? Choix::enregistrer
               : boite.clickedButton() == jeter ? Choix::abandonner
                                                : Choix::annuler;
    };
}

void TForm::closeEvent(QCloseEvent* e) {
    // A form without a handler closes; a handler keeps it open by setting the flag to false.
    bool fermer = true;
    if (OnCloseQuery) OnCloseQuery(this, fermer);
    if (fermer)
        e->accept();
    else
        e->ignore();
}

bool TForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && OnActivate) OnActivate(this);
    return QWidget::event(e);
}

// Centres the form on its first showing only, so a window the user has moved stays there when
// hidden and shown again. On a free area of 1920 x 1040, a frame of 800 x 600 gets its corner at
// (560, 220).
void TForm::showEvent(QShowEvent* e) {
    // Placed before the window is mapped, so it never appears elsewhere first.
    if (!dejaMontree_ && position_ == poScreenCenter) {
        if (QScreen* ecran = screen()) {
            // The whole window, frame included, is centred; move() places the frame.
            const QMargins bords = windowHandle() ? windowHandle()->frameMargins() : QMargins();
            QRect cadre(QPoint(0, 0), size().grownBy(bords));
            cadre.moveCenter(ecran->availableGeometry().center());
            move(cadre.topLeft());
        }
    }
    dejaMontree_ = true;
    QWidget::showEvent(e);
}

void TForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    AlignControls();
}

// ---------------------------------------------------------------- simple controls

TPanel::TPanel(TComponent* AOwner) : QFrame(widgetOf(AOwner)), TWinControl(this, AOwner) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void TPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    AlignControls();
}

TLabel::TLabel(TComponent* AOwner)
    : QLabel(widgetOf(AOwner)),
      TControl(this, AOwner),
      Caption([this] { return text().toStdString(); }, [this](const std::string& c) { setText(texteQt(c)); }) {
    // Otherwise Qt guesses the format, and a caption that looks like HTML would be shown as rich
    // text.
    setTextFormat(Qt::PlainText);
}

// AllowAllUp must be set before Down: Qt ignores setChecked() on a button that is not checkable.
TButton::TButton(TComponent* AOwner)
    : QPushButton(widgetOf(AOwner)),
      TControl(this, AOwner),
      Caption([this] { return text().toStdString(); },
              [this](const std::string& c) {
                  setText(texteQt(c));
                  fitCaption();
              }),
      AllowAllUp([this] { return isCheckable(); }, [this](bool v) { setCheckable(v); }),
      Down([this] { return isChecked(); }, [this](bool v) { setChecked(v); }) {
    // clicked() is not sent by setChecked(), so setting Down from code does not call OnClick.
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick) OnClick(this);
    });
}

void TButton::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    fitCaption();
}

namespace {

/// The designed widths assume a narrow font: where the system's is wider,
/// the parent's font narrowed (then shrunk) until `texte` fits in `place`
/// pixels, rather than the caption cut.
QFont fittingFont(const QWidget& controle, const QString& texte, int place) {
    // Starts from the parent's font, not the control's own, which an earlier call may have
    // narrowed: a control made wider gets its normal letters back.
    QFont police = controle.parentWidget() ? controle.parentWidget()->font() : QFont();
    // Stops at the first stretch that fits: with 100 pixels of room and widths of 120, 104 and 90,
    // the third is kept.
    for (int etirement : {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed}) {
        police.setStretch(etirement);
        if (QFontMetrics(police).horizontalAdvance(texte) <= place) break;
    }
    // Reached with the narrowest stretch when none was enough. Goes down to 8 pixels and no
    // further; a font sized in points reports -1 here and is not shrunk.
    while (QFontMetrics(police).horizontalAdvance(texte) > place && police.pixelSize() > 8)
        police.setPixelSize(police.pixelSize() - 1);
    return police;
}

}  // namespace

// Keeps 8 pixels of the width out of reach of the text: a button 75 wide leaves 67 for its
// caption.
void TButton::fitCaption() { setFont(fittingFont(*this, text(), width() - 8)); }

TCheckBox::TCheckBox(TComponent* AOwner)
    : QCheckBox(widgetOf(AOwner)),
      TControl(this, AOwner),
      Caption([this] { return text().toStdString(); },
              [this](const std::string& c) {
                  setText(texteQt(c));
                  fitCaption();
              }),
      // A box in its third state (grey) is not ticked.
      Checked([this] { return checkState() == Qt::Checked; }, [this](bool v) { setChecked(v); }) {
    QObject::connect(this, &QCheckBox::clicked, this, [this] {
        if (OnClick) OnClick(this);
    });
}

void TCheckBox::resizeEvent(QResizeEvent* e) {
    QCheckBox::resizeEvent(e);
    fitCaption();
}

void TCheckBox::fitCaption() {
    // The box and the room around the caption, whatever its font.
    const int autour = sizeHint().width() - QFontMetrics(font()).horizontalAdvance(text());
    setFont(fittingFont(*this, text(), width() - autour));
}

TComboBox::TComboBox(TComponent* AOwner)
    : QComboBox(widgetOf(AOwner)),
      TControl(this, AOwner),
      Text([this] { return currentText().toStdString(); }, [this](const std::string& t) { setCurrentText(texteQt(t)); }),
      Items(
          [this] {
              std::vector<std::string> elements;
              for (int i = 0; i < count(); ++i) elements.push_back(itemText(i).toStdString());
              return elements;
          },
          [this](const std::vector<std::string>& elements) {
              // Kept aside because clear() empties the edit field and the first item added becomes
              // the current one; the user's text is put back even if the new list lacks it.
              const QString texte = currentText();
              clear();
              for (const std::string& e : elements) addItem(texteQt(e));
              setCurrentText(texte);
          }) {
    // Needed for Text to accept a value that is not in the list: on a box that cannot be edited,
    // setCurrentText() only selects an existing entry.
    setEditable(true);
    // A typed value is the box's text, not a new entry of its list.
    setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(this, &QComboBox::currentTextChanged, this, [this] {
        if (OnChange) OnChange(this);
    });
}

TTrackBar::TTrackBar(TComponent* AOwner)
    : QSlider(Qt::Horizontal, widgetOf(AOwner)),
      TControl(this, AOwner),
      Min([this] { return minimum(); }, [this](int v) { setMinimum(v); }),
      Max([this] { return maximum(); }, [this](int v) { setMaximum(v); }),
      Position([this] { return value(); }, [this](int v) { setValue(v); }) {
    // Qt clamps the value to the range, so Max has to be raised before Position: setting 20 while
    // the maximum is 10 gives 10.
    setRange(0, 10);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setPageStep(2);
    // Sent for changes made by code as well as by the user, but not when the value stays the same.
    QObject::connect(this, &QSlider::valueChanged, this, [this] {
        if (OnChange) OnChange(this);
        // Tested after OnChange, so a handler that updates Hint sees its new text shown beside the
        // thumb during the drag.
        if (isSliderDown() && !toolTip().isEmpty()) {
            // The user looks at the thumb, not at where the mouse rested before.
            QStyleOptionSlider options;
            initStyleOption(&options);
            const QRect pouce = style()->subControlRect(QStyle::CC_Slider, &options, QStyle::SC_SliderHandle, this);
            QToolTip::showText(mapToGlobal(pouce.topLeft()), toolTip(), this);
        }
    });
}

// ---------------------------------------------------------------- TScrollBox

namespace {

/// The scrolled content: always just large enough for the controls in it,
/// plus the room asked for beyond them.
class ContenuDefilant : public QWidget {
public:
    ContenuDefilant() { resize(0, 0); }
    void setEdgeRoom(int pixels) {
        marge_ = std::max(0, pixels);
        ajusterTaille();
    }

protected:
    void childEvent(QChildEvent* e) override {
        // A child being added is not fully built yet: only watch it for now.
        if (e->added()) e->child()->installEventFilter(this);
        if (e->removed()) {
            e->child()->removeEventFilter(this);
            ajusterTaille();
        }
        QWidget::childEvent(e);
    }

    bool eventFilter(QObject* objet, QEvent* e) override {
        switch (e->type()) {
        // The two ToParent events follow the child's own shown or hidden state, the one isHidden()
        // reads below, and not that of the whole window.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            ajusterTaille();
            break;
        default:
            break;
        }
        // The base class returns false, so the child still receives the event; returning true
        // would swallow it.
        return QWidget::eventFilter(objet, e);
    }

private:
    // Takes the furthest right and bottom edges of the children not hidden. With a margin of 50
    // and a view 400 wide, a child ending at 510 gives a width of 560, while one ending at 310
    // gives 310. Each direction is judged separately.
    void ajusterTaille() {
        int droite = 0;
        int bas = 0;
        for (QObject* o : children()) {
            if (!o->isWidgetType()) continue;
            auto* w = static_cast<QWidget*>(o);
            if (w->isHidden()) continue;
            droite = std::max(droite, w->geometry().x() + w->geometry().width());
            bas = std::max(bas, w->geometry().y() + w->geometry().height());
        }
        // Only where the content outgrows the visible part: a picture that fits needs no scrolling.
        const QSize vue = parentWidget() ? parentWidget()->size() : QSize();
        if (droite > vue.width()) droite += marge_;
        if (bas > vue.height()) bas += marge_;
        if (size() != QSize(droite, bas)) resize(droite, bas);
    }

    int marge_ = 0;
};

}  // namespace

TScrollBox::TScrollBox(TComponent* AOwner)
    : QScrollArea(widgetOf(AOwner)), TWinControl(this, AOwner), contenu_(new ContenuDefilant) {
    // The content sets its own size; a resizable one would be stretched by the scroll area
    // instead.
    setWidgetResizable(false);
    setWidget(contenu_);
    contenu_->show();
}

// The cast holds because the constructor makes contenu_ a ContenuDefilant; a change of type there
// must be followed here.
void TScrollBox::setEdgeRoom(int pixels) { static_cast<ContenuDefilant*>(contenu_)->setEdgeRoom(pixels); }

void TScrollBox::wheelEvent(QWheelEvent* e) {
    TShiftState touches;
    touches.shift = e->modifiers() & Qt::ShiftModifier;
    touches.ctrl = e->modifiers() & Qt::ControlModifier;
    // Delivered through the visible part, in its own pixels.
    const QPoint ici = e->position().toPoint();
    // A handler that returns true has used the turn, and nothing scrolls. False, no handler or a
    // purely horizontal turn leaves it to normal scrolling.
    if (OnMouseWheel && e->angleDelta().y() != 0 && OnMouseWheel(touches, e->angleDelta().y(), ici)) {
        e->accept();
        return;
    }
    QScrollArea::wheelEvent(e);
}

// ---------------------------------------------------------------- TPicture, TImage

bool TPicture::LoadFromFile(const std::string& FileName) {
    QImageReader lecteur(texteQt(FileName));
    // The analysis reads pictures upright as their camera tagged them; show them the same way.
    lecteur.setAutoTransform(true);
    // Read into a local image first, so that a failure leaves the picture already shown in place.
    QImage lue = lecteur.read();
    if (lue.isNull()) {
        // Both values go into a single arg() call, so a "%2" within the file name is not taken for
        // the second marker.
        const QString message = QStringLiteral("Impossible de charger %1 : %2")
                                    .arg(QDir::toNativeSeparators(texteQt(FileName)), lecteur.errorString());
        if (TForm* forme = controle_->owningForm(); forme && forme->showError)
            forme->showError(message.toStdString());
        return false;
    }
    image_ = std::move(lue);
    // Must follow the assignment: the control takes its new size from the stored image.
    controle_->pictureChanged();
    return true;
}

// The control keeps its size, even with AutoSize, as an empty picture has none to give.
void TPicture::Clear() {
    image_ = QImage();
    controle_->update();
}

TImage::TImage(TComponent* AOwner)
    : QWidget(widgetOf(AOwner)),
      TControl(this, AOwner),
      Picture(new TPicture(this)),
      AutoSize([this] { return autoSize_; },
               [this](bool v) {
                   autoSize_ = v;
                   fitToPicture();
               }),
      Stretch([this] { return stretch_; },
              [this](bool v) {
                  stretch_ = v;
                  update();
              }) {}

void TImage::pictureChanged() {
    fitToPicture();
    update();
}

void TImage::fitToPicture() {
    if (autoSize_ && !Picture->image().isNull())
        SetBounds(Left, Top, Picture->Width(), Picture->Height());
}

void TImage::mousePressEvent(QMouseEvent* e) {
    // Without a handler the event goes to Qt's default handling, which lets it pass on to the
    // parent widget.
    if (!OnMouseDown) return QWidget::mousePressEvent(e);
    const TMouseButton bouton = e->button() == Qt::RightButton    ? mbRight
                                : e->button() == Qt::MiddleButton ? mbMiddle
                                                                  : mbLeft;
    TShiftState touches;
    touches.shift = e->modifiers() & Qt::ShiftModifier;
    touches.ctrl = e->modifiers() & Qt::ControlModifier;
    OnMouseDown(this, bouton, touches, e->position().toPoint().x(), e->position().toPoint().y());
}

namespace {

// Takes a set, since several buttons may be held during a move: the left one wins over the right,
// then the middle. Any other button counts as left.
TMouseButton buttonOf(Qt::MouseButtons boutons) {
    return boutons & Qt::LeftButton    ? mbLeft
           : boutons & Qt::RightButton ? mbRight
           : boutons & Qt::MiddleButton ? mbMiddle
                                        : mbLeft;
}

TShiftState keysOf(const QMouseEvent* e) {
    TShiftState touches;
    touches.shift = e->modifiers() & Qt::ShiftModifier;
    touches.ctrl = e->modifiers() & Qt::ControlModifier;
    return touches;
}

}  // namespace

void TImage::mouseMoveEvent(QMouseEvent* e) {
    // Only drags are reported; moves with no button held are left to Qt.
    if (!OnMouseMove || e->buttons() == Qt::NoButton) return QWidget::mouseMoveEvent(e);
    OnMouseMove(this, buttonOf(e->buttons()), keysOf(e), e->position().toPoint().x(), e->position().toPoint().y());
}

void TImage::mouseReleaseEvent(QMouseEvent* e) {
    if (!OnMouseUp) return QWidget::mouseReleaseEvent(e);
    // Uses button(), the one just released, because buttons() no longer contains it at this point.
    OnMouseUp(this, buttonOf(e->button()), keysOf(e), e->position().toPoint().x(), e->position().toPoint().y());
}

void TImage::paintEvent(QPaintEvent*) {
    const QImage& image = Picture->image();
    if (image.isNull()) return;
    QPainter peintre(this);
    // Only the exposed part is scaled, so a large scan stays cheap to show at any zoom.
    if (stretch_) {
        peintre.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture fills the whole control, whose proportions it takes: keeping the picture's
        // own is up to whoever sets the bounds.
        peintre.drawImage(rect(), image);
    } else {
        peintre.drawImage(QPoint(0, 0), image);
    }
    // Comes after the picture, so the handler draws on top of it, in the control's pixels and not
    // the picture's. With no picture it is not called.
    if (OnPaint) OnPaint(peintre);
}

// ---------------------------------------------------------------- TStringGrid

TStringGrid::TStringGrid(TComponent* AOwner)
    : QTableWidget(widgetOf(AOwner)),
      TControl(this, AOwner),
      Row([this] { return currentRow() + 1; },
          [this](int r) {
              if (r <= 0) {
                  clearSelection();
                  // clearSelection() leaves the current cell alone, and Row is read from it: -1
                  // here makes Row read 0, meaning no line.
                  setCurrentCell(-1, -1);
              } else {
                  selectRow(r - 1);
                  scrollToItem(item(r - 1, 0));
              }
          }) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->hide();
    // Rows as tall as the text, so that a table of a dozen lines shows at once.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // Answers mouse clicks only: setting Row from code does not call OnSelectCell.
    QObject::connect(this, &QTableWidget::cellClicked, this, [this](int, int) {
        if (OnSelectCell) OnSelectCell(this);
    });
}

// The first line becomes the header and the others the rows. Lines may differ in length: four
// lines of 3, 5, 5 and 2 texts make 5 columns and 3 rows, and the places left over hold no item.
// The counts are set before the items, since setItem() needs an existing place.
void TStringGrid::setCells(const std::vector<std::vector<std::string>>& lignes) {
    clear();
    // A new table is read from its first row and column, whatever the last one showed.
    scrollToTop();
    horizontalScrollBar()->setValue(0);
    std::size_t colonnes = 0;
    for (const auto& l : lignes) colonnes = std::max(colonnes, l.size());
    setColumnCount(static_cast<int>(colonnes));
    // The empty case is apart because size() is unsigned, and 0 - 1 would wrap round to a huge
    // number.
    setRowCount(lignes.empty() ? 0 : static_cast<int>(lignes.size() - 1));
    for (std::size_t c = 0; !lignes.empty() && c < lignes[0].size(); ++c)
        setHorizontalHeaderItem(static_cast<int>(c), new QTableWidgetItem(texteQt(lignes[0][c])));
    for (std::size_t l = 1; l < lignes.size(); ++l)
        for (std::size_t c = 0; c < lignes[l].size(); ++c)
            setItem(static_cast<int>(l - 1), static_cast<int>(c), new QTableWidgetItem(texteQt(lignes[l][c])));
    resizeColumnsToContents();
}

std::string TStringGrid::cell(int ligne, int colonne) const {
    const QTableWidgetItem* i = item(ligne - 1, colonne);
    return i ? i->text().toStdString() : std::string();
}

}  // namespace toolkit
