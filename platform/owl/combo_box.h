// A combo box of a dialog: a line of text over a drop-down list of lines (list_control.h),
// sorted (CBS_SORT, ASCII case-blind) or in the order given. CBS_DROPDOWNLIST shows only lines
// of the list (its text is the selected line's, or empty); CBS_DROPDOWN lets the operator type a
// text of his own (up to a line break). CBN_SELCHANGE tells the parent that the operator chose a
// line, CBN_EDITCHANGE that he typed: the program's own changes never notify. It takes no room
// in a transfer buffer.
#pragma once

#include <QPointer>
#include <string>

#include "platform/owl/list_control.h"

class QComboBox;

#define CBS_DROPDOWN 0x0002
#define CBS_DROPDOWNLIST 0x0003
#define CBS_SORT 0x0100
#define CB_ERR (-1)
#define CBN_SELCHANGE 1
#define CBN_EDITCHANGE 5

class TComboBox : public TListControl {
 public:
  TComboBox(TWindow* parent, int id, int x, int y, int width, int height, DWORD style);

  // The text shown. A drop-down list shows the line equal to the text (ASCII case-blind),
  // selected, or nothing when no line is.
  std::string GetText() const override;
  void SetText(const char* text) override;

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void ShowInserted(int index, const std::string& text) override;
  void ShowRemoved(int index) override;
  void ShowCleared() override;
  void ShowSelection() override;

 private:
  bool IsDropDownList() const { return (Style & CBS_DROPDOWNLIST) == CBS_DROPDOWNLIST; }
  DWORD Style;
  std::string Typed;  // CBS_DROPDOWN: the text while no line is selected
  QPointer<QComboBox> View;
};
