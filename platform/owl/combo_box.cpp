/*
 * Keeps the lines and the selection in Items and mirrors them into a QComboBox once that widget
 * exists. Typed matters only while no line is selected, because GetText prefers the selected line.
 * Operator actions arrive through Qt signals, update Items and Typed, then notify the parent.
 */
#include "platform/owl/combo_box.h"

#include <QComboBox>
#include <QLineEdit>

TComboBox::TComboBox(TWindow* parent, int id, int x, int y, int width, int height, DWORD style)
    : TListControl(parent, id, x, y, width, height, (style & CBS_SORT) != 0), Style(style) {}

QWidget* TComboBox::CreateWidget(QWidget* parentWidget) {
  View = new QComboBox(parentWidget);
  View->setEditable(!IsDropDownList());
  View->setInsertPolicy(QComboBox::NoInsert);
  for (int i = 0; i < Items.Count(); ++i) View->addItem(ScreenLine(*Items.At(i)));
  ShowSelection();
  PlaceWidget(View);
  // The closed box is one line high; the template's height is that of the open list.
  View->resize(View->width(), View->sizeHint().height());
  QObject::connect(View, &QComboBox::activated, View, [this](int index) {
    if (Programmatic) return;
    Items.Select(index);
    Typed.clear();
    Notify(CBN_SELCHANGE);
  });
  if (QLineEdit* line = View->lineEdit()) {
    QObject::connect(line, &QLineEdit::textEdited, line, [this](const QString& text) {
      if (Programmatic) return;
      std::string typed = text.toUtf8().toStdString();
      // Cuts at the first CR or LF, so "ab\ncd" becomes "ab"; without one, npos keeps the whole
      // text.
      Typed = typed.substr(0, typed.find_first_of("\r\n"));
      Items.Select(-1);
      Notify(CBN_EDITCHANGE);
    });
  }
  return View;
}

void TComboBox::ShowInserted(int index, const std::string& text) {
  if (View) ShowChange([&] { View->insertItem(index, ScreenLine(text)); });
}

void TComboBox::ShowRemoved(int index) {
  if (View) ShowChange([&] { View->removeItem(index); });
}

void TComboBox::ShowCleared() {
  Typed.clear();
  if (View) ShowChange([&] { View->clear(); });
}

void TComboBox::ShowSelection() {
  if (!View) return;
  // While this is set, both signal handlers return early, so refreshing the view neither changes
  // Items nor notifies the parent.
  Programmatic = true;
  if (Items.Selected() >= 0) Typed.clear();
  View->setCurrentIndex(Items.Selected());
  if (Items.Selected() < 0 && View->isEditable())
    View->setEditText(QString::fromUtf8(Typed.c_str()));
  Programmatic = false;
}

std::string TComboBox::GetText() const {
  const std::string* line = Items.At(Items.Selected());
  return line ? *line : Typed;
}

void TComboBox::SetText(const char* text) {
  std::string wanted = text ? text : "";
  int index = wanted.empty() ? -1 : Items.FindExact(wanted, -1);
  Items.Select(index);
  // Without a match, an editable box keeps the wanted text, while a drop-down list ends up empty.
  Typed = index < 0 && !IsDropDownList() ? wanted : std::string();
  ShowSelection();
}
