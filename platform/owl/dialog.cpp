/*
 * Builds dialogs out of id-bound controls and runs them modally or modeless. Each control makes
 * the Qt widget for its kind, keeps its own copy of text and check state, and reports clicks to
 * its parent as WM_COMMAND. A dialog sets up its children, links label mnemonics and fills the
 * controls from the transfer buffer; CmOk reads them back before the dialog ends. Running, set by
 * Execute before the window is made, decides between modal and modeless, and EndDialog is where
 * both kinds finish.
 */
#include "platform/owl/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/owl/button.h"
#include "platform/owl/static.h"
#include "platform/owl/widgets.h"

namespace {

// One runner serves the whole program. While it is empty, Execute uses Qt's own dialog loop.
TModalRunner& Runner() {
  static TModalRunner runner;
  return runner;
}

class OwnerDrawWidget : public QWidget {
 public:
  OwnerDrawWidget(TControl* owner, QWidget* parent) : QWidget(parent), Owner(owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    Owner->ODADrawEntire(painter);
  }

 private:
  TControl* Owner;
};

// Arrow keys move within the button's group, the others go to the button itself. A change of
// its enabling is told, since the group's Tab stop may have to move.
class RadioWidget : public QRadioButton {
 public:
  RadioWidget(const QString& text, QWidget* parent, std::function<bool(int)> moveInGroup,
              std::function<void()> enablingChanged)
      : QRadioButton(text, parent), MoveInGroup(std::move(moveInGroup)),
        EnablingChanged(std::move(enablingChanged)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int step = event->key() == Qt::Key_Up || event->key() == Qt::Key_Left     ? -1
                     : event->key() == Qt::Key_Down || event->key() == Qt::Key_Right ? 1
                                                                                     : 0;
    // A plain arrow that finds no other enabled button, or an arrow with a modifier, falls through
    // to Qt's handling.
    if (step != 0 && event->modifiers() == Qt::NoModifier && MoveInGroup(step)) return;
    QRadioButton::keyPressEvent(event);
  }
  void changeEvent(QEvent* event) override {
    QRadioButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) EnablingChanged();
  }

 private:
  std::function<bool(int)> MoveInGroup;
  std::function<void()> EnablingChanged;
};

}  // namespace

void SetModalRunner(TModalRunner runner) { Runner() = std::move(runner); }

// Dialog units: a quarter of the font's average character width across, an eighth of its height
// down; 8-point text is about 6 by 13 pixels.
int DialogUnitsX(int units, int fontPoints) { return units * 6 * fontPoints / (4 * 8); }
// Multiplying before the one division loses less to rounding: 14 units at 8 points are 14 * 13 * 8
// / 64 = 22 pixels, cut down from 22.75.
int DialogUnitsY(int units, int fontPoints) { return units * 13 * fontPoints / (8 * 8); }

// Qt calls this for the Escape key. Going through CmCancel keeps Running and Result right, and
// lets a derived dialog's own CmCancel have its say.
void DialogWidget::reject() {
  if (Owner && !Owner->IsDestroyed()) Owner->CmCancel();
}

void DialogWidget::closeEvent(QCloseEvent* event) {
  // Qt must not close the widget by itself; CmCancel decides. A dialog that is neither running nor
  // modeless has nothing to cancel, so the request ends here.
  event->ignore();
  if (Owner && !Owner->IsDestroyed() && (Owner->IsRunning() || Owner->IsModeless()))
    Owner->CmCancel();
}

TControl::TControl(TWindow* parent, int id, TKind kind, const char* text, int x, int y,
                   int width, int height)
    : TWindow(parent), Id(id), Kind(kind), Text(text ? text : ""), X(x), Y(y), Width(width),
      Height(height) {}

QWidget* TControl::CreateWidget(QWidget* parentWidget) {
  QString text = QString::fromUtf8(Text.c_str());
  QWidget* widget = nullptr;
  switch (Kind) {
    case Static:
    case CenteredStatic:
    case RightStatic: {
      auto* label = new QLabel(parentWidget);
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
      label->setWordWrap(true);
      const Qt::Alignment across = Kind == CenteredStatic ? Qt::AlignHCenter
                                   : Kind == RightStatic  ? Qt::AlignRight
                                                          : Qt::AlignLeft;
      label->setAlignment(across | Qt::AlignTop);
      widget = label;
      break;
    }
    case CheckBox: {
      auto* box = new QCheckBox(text, parentWidget);
      box->setChecked(Check != 0);
      QObject::connect(box, &QCheckBox::clicked, box, [this](bool on) {
        // The state is stored before the parent is told, so a handler that calls GetCheck sees the
        // new one.
        Check = on ? 1 : 0;
        Notify(BN_CLICKED);
      });
      widget = box;
      break;
    }
    case RadioButton: {
      // Grouped by hand: Qt's exclusive groups would also refuse the program's own unchecking.
      auto* button = new RadioWidget(
          text, parentWidget, [this](int step) { return MoveInGroup(step); },
          [this] { UpdateGroupTabStop(); });
      button->setAutoExclusive(false);
      button->setChecked(Check != 0);
      QObject::connect(button, &QRadioButton::clicked, button, [this] { ClickRadio(); });
      widget = button;
      break;
    }
    case PushButton:
    case DefPushButton: {
      auto* button = new QPushButton(text, parentWidget);
      button->setDefault(Kind == DefPushButton);
      // A push button with the focus is the default while it keeps it, so Enter presses it.
      button->setAutoDefault(true);
      QObject::connect(button, &QPushButton::clicked, button, [this] { Notify(BN_CLICKED); });
      widget = button;
      break;
    }
    case GroupBox:
      widget = new QGroupBox(text, parentWidget);
      break;
    case OwnerDraw:
      widget = new OwnerDrawWidget(this, parentWidget);
      break;
    case Icon: {
      auto* label = new QLabel(parentWidget);
      QIcon icon = QApplication::windowIcon();
      // An application without a window icon gets the style's computer icon, so the control is not
      // left blank.
      if (icon.isNull()) icon = parentWidget->style()->standardIcon(QStyle::SP_ComputerIcon);
      label->setPixmap(icon.pixmap(32, 32));
      widget = label;
      break;
    }
    case Custom:
      widget = new QWidget(parentWidget);
      break;
  }
  PlaceWidget(widget);
  // At the bottom of the stacking order the box cannot cover the controls inside its frame or take
  // their clicks, even those made before it.
  if (Kind == GroupBox) widget->lower();
  // Each new button settles the group's Tab stop afresh: the first enabled one holds it until a
  // checked one is made.
  if (Kind == RadioButton) UpdateGroupTabStop(widget);
  return widget;
}

// A parent that is not a dialog counts as having an 8-point font. There, a place of 10, 20, 40, 14
// in units becomes 15, 32, 60, 22 in pixels.
void TControl::PlaceWidget(QWidget* widget) const {
  auto* dialog = dynamic_cast<TDialog*>(Parent);
  int points = dialog ? dialog->FontPoints : 8;
  widget->setGeometry(DialogUnitsX(X, points), DialogUnitsY(Y, points), DialogUnitsX(Width, points),
                      DialogUnitsY(Height, points));
}

// The id travels in the low word and the code in the high word. Nothing is sent once either side
// is destroyed.
void TControl::Notify(UINT code) {
  if (Parent && !Parent->IsDestroyed() && !IsDestroyed())
    SendMessage(Parent->GetHandle(), WM_COMMAND, MAKELONG(Id, code),
                reinterpret_cast<LPARAM>(HWindow));
}

// With Qt's exclusivity off, a click on a checked button unchecks it on the screen. SetCheck puts
// the check back, so a group cannot be emptied by clicking.
void TControl::ClickRadio() {
  // An automatic radio button: the click checks it and unchecks the others of its group.
  SetCheck(BF_CHECKED);
  if (Parent) {
    for (TWindow* child : std::vector<TWindow*>(Parent->GetChildren())) {
      auto* other = dynamic_cast<TControl*>(child);
      if (other && other != this && other->Kind == RadioButton && other->Group == Group)
        other->SetCheck(BF_UNCHECKED);
    }
  }
  // Told last, so that the parent's handler finds the whole group already settled.
  Notify(BN_CLICKED);
}

TRadioButton::TRadioButton(TWindow* parent, int id, const char* text, int x, int y, int width,
                           int height, TGroupBox* group)
    : TCheckBox(parent, id, RadioButton, text, x, y, width, height) {
  Group = group;
}

// The result includes this button itself, which MoveInGroup relies on to find its own place. A
// null Group matches the other buttons with a null Group.
std::vector<TControl*> TControl::GroupButtons() const {
  std::vector<TControl*> group;
  if (!Parent) return group;
  for (TWindow* child : Parent->GetChildren()) {
    auto* other = dynamic_cast<TControl*>(child);
    if (other && other->Kind == RadioButton && other->Group == Group) group.push_back(other);
  }
  return group;
}

void TControl::UpdateGroupTabStop(QWidget* made) {
  // While the widget is being made, GetWidget does not give it yet.
  auto widgetOf = [this, made](TControl* button) { return button == this && made ? made : button->GetWidget(); };
  const std::vector<TControl*> group = GroupButtons();
  QWidget* stop = nullptr;
  // The first enabled button is only provisional; an enabled checked one replaces it and ends the
  // search. With A disabled, B enabled and C checked, the stop goes to B and then to C. If no
  // button is enabled, none is a Tab stop.
  for (TControl* button : group) {
    QWidget* widget = widgetOf(button);
    if (!widget || !widget->isEnabled()) continue;
    if (button->Check) {
      stop = widget;
      break;
    }
    if (!stop) stop = widget;
  }
  for (TControl* button : group)
    if (QWidget* widget = widgetOf(button))
      widget->setFocusPolicy(widget == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TControl::MoveInGroup(int step) {
  const std::vector<TControl*> group = GroupButtons();
  const int count = static_cast<int>(group.size());
  const int at = static_cast<int>(std::find(group.begin(), group.end(), this) - group.begin());
  for (int tried = 1; tried < count; ++tried) {
    // Adding count before the second remainder brings a negative one back into range: from button
    // 0 of 4 with step -1, -1 becomes 3. Trying fewer than count steps keeps the search from
    // coming back to this button.
    TControl* next = group[static_cast<size_t>(((at + step * tried) % count + count) % count)];
    QWidget* widget = next->GetWidget();
    if (!widget || !widget->isEnabled()) continue;
    // As an automatic radio button of a group does: the focus and the check go together.
    next->SetFocus();
    next->ClickRadio();
    return true;
  }
  return false;
}

// The size is returned for each direction, so tdSizeData measures without touching the buffer. The
// value is copied with memcpy because a piece may start at an offset not aligned for its type.
UINT TControl::Transfer(void* buffer, TTransferDirection direction) {
  if (Kind != CheckBox && Kind != RadioButton) return 0;
  if (direction == tdGetData) {
    NativeUInt state = static_cast<NativeUInt>(GetCheck());
    std::memcpy(buffer, &state, sizeof state);
  } else if (direction == tdSetData) {
    NativeUInt state;
    std::memcpy(&state, buffer, sizeof state);
    SetCheck(state);
  }
  return sizeof(NativeUInt);
}

// Text keeps the string exactly as given, so GetText returns it unchanged; only the copy for the
// screen has its line breaks converted.
void TControl::SetText(const char* text) {
  Text = text ? text : "";
  // The string table's line break is LF CR.
  QString shown = QString::fromUtf8(Text.c_str()).replace(QLatin1String("\n\r"), QLatin1String("\n"));
  if (auto* label = qobject_cast<QLabel*>(GetWidget())) label->setText(shown);
  else if (auto* button = qobject_cast<QAbstractButton*>(GetWidget())) button->setText(shown);
  else if (auto* box = qobject_cast<QGroupBox*>(GetWidget())) box->setTitle(shown);
}

std::string TControl::GetText() const { return Text; }

// A state other than 0 counts as checked. Qt's setChecked does not emit clicked, the signal the
// notifications hang on, so the parent hears nothing.
void TControl::SetCheck(int state) {
  const int was = Check;
  Check = state ? 1 : 0;
  if (auto* button = qobject_cast<QAbstractButton*>(GetWidget()); button && button->isCheckable())
    button->setChecked(Check != 0);
  if (Kind == RadioButton && Check != was && GetWidget()) UpdateGroupTabStop();
}

int TControl::GetCheck() const { return Check; }

// Only the widget changes. The size in dialog units stays as constructed, and without a widget the
// call does nothing.
void TControl::Resize(int width, int height) {
  if (GetWidget()) GetWidget()->resize(width, height);
}

void TControl::ODADrawEntire(QPainter&) {}

TDialog::TDialog(TWindow* parent, const char* templateName, HINSTANCE module)
    : TWindow(parent, nullptr, module), TemplateName(templateName ? templateName : "") {}

TDialog::~TDialog() {
  if (auto* widget = dynamic_cast<DialogWidget*>(GetWidget())) widget->Forget();
}

// Has to come before the window is created: CreateWidget reads the font and size, and the controls
// scale their places by the same font.
void TDialog::SetTemplate(const char* caption, int fontPoints, int x, int y, int width,
                          int height) {
  Caption = caption ? caption : "";
  Title = Caption;
  FontPoints = fontPoints;
  Place[0] = x;
  Place[1] = y;
  Place[2] = width;
  Place[3] = height;
}

// Looks at direct children only. If two share an id, the one earlier in the list is found.
TControl* TDialog::ControlWithId(int id) const {
  for (TWindow* child : Children)
    if (auto* control = dynamic_cast<TControl*>(child); control && control->GetId() == id)
      return control;
  return nullptr;
}

QWidget* TDialog::CreateWidget(QWidget* parentWidget) {
  auto* dialog = new DialogWidget(this, parentWidget ? parentWidget->window() : nullptr);
  // Execute sets Running before it calls Create, so a dialog made while Running is false was made
  // by Create alone.
  Modeless = !Running;
  dialog->setModal(!Modeless);
  QFont font = dialog->font();
  font.setPointSize(FontPoints);
  dialog->setFont(font);
  dialog->setFixedSize(DialogUnitsX(Place[2], FontPoints), DialogUnitsY(Place[3], FontPoints));
  return dialog;
}

void TDialog::SetupWindow() {
  // The children's widgets have to exist before labels can be linked to them. The buffer is
  // applied last, to controls that are already set up.
  TWindow::SetupWindow();
  LinkLabels();
  if (TransferBuffer) TransferData(tdSetData);
}

void TDialog::LinkLabels() {
  for (size_t i = 0; i < Children.size(); ++i) {
    auto* label = dynamic_cast<TStatic*>(Children[i]);
    auto* shown = label ? qobject_cast<QLabel*>(label->GetWidget()) : nullptr;
    if (!shown || QKeySequence::mnemonic(shown->text()).isEmpty()) continue;
    for (size_t next = i + 1; next < Children.size(); ++next) {
      QWidget* widget = Children[next]->GetWidget();
      // Requiring TabFocus passes over radio buttons that are not their group's Tab stop, so a
      // label in front of a group leads to the button that is.
      if (dynamic_cast<TControl*>(Children[next]) && widget && (widget->focusPolicy() & Qt::TabFocus)) {
        shown->setBuddy(widget);
        break;
      }
    }
  }
}

// Each control's returned size moves the pointer to the next piece, so the buffer's layout must
// follow the order of the children. With a 16-bit NativeUInt, a check box, a push button and a
// radio button take 2, 0 and 2 bytes, which puts the radio button's piece at offset 2.
void TDialog::TransferData(TTransferDirection direction) {
  if (!TransferBuffer) return;
  auto* piece = static_cast<char*>(TransferBuffer);
  for (TWindow* child : Children)
    if (auto* control = dynamic_cast<TControl*>(child)) piece += control->Transfer(piece, direction);
}

// Links neighbouring pairs: ids 3, 1, 2 give 3 to 1, then 1 to 2. An id without a control or
// widget is skipped and its neighbours are joined, so call this once the widgets exist.
void TDialog::SetTabOrder(const std::vector<int>& ids) {
  QWidget* previous = nullptr;
  for (int id : ids) {
    TControl* control = ControlWithId(id);
    QWidget* widget = control ? control->GetWidget() : nullptr;
    if (!widget) continue;
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

int TDialog::Execute() {
  Result = IDCANCEL;
  Running = true;
  Create();
  // Set-up may already have ended the dialog through EndDialog. Running is then false, the loop is
  // skipped and the result given there is returned.
  if (Running) {
    if (Runner()) {
      // Shown, so that focus and painting behave as on the screen.
      GetWidget()->show();
      Runner()(*this);
      if (Running) EndDialog(IDCANCEL);
    } else if (auto* dialog = static_cast<QDialog*>(GetWidget())) {
      dialog->exec();
      if (Running) EndDialog(IDCANCEL);
    }
  }
  Destroy();
  return Result;
}

void TDialog::EndDialog(int result) {
  if (Modeless) {
    Result = result;
    CloseWindow(result);
    return;
  }
  // The first result stands: after EndDialog(IDOK), a later EndDialog(IDCANCEL) changes nothing.
  // Running is cleared before done, so Execute does not cancel on top of it when the loop returns.
  if (!Running) return;
  Running = false;
  Result = result;
  if (auto* dialog = static_cast<QDialog*>(GetWidget())) dialog->done(result);
}

void TDialog::CmOk() {
  if (!CanClose()) return;
  // Read back before EndDialog, which closes the window of a modeless dialog.
  TransferData(tdGetData);
  EndDialog(IDOK);
}
void TDialog::CmCancel() { EndDialog(IDCANCEL); }

void TDialog::EvCommand(UINT id, HWND, UINT) {
  if (id == IDOK) CmOk();
  else if (id == IDCANCEL) CmCancel();
}
