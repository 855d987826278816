// A list box of a dialog: lines by index (list_control.h), sorted (LBS_SORT, ASCII case-blind)
// or in the order given, one selected line or none. With LBS_NOTIFY the parent hears
// LBN_SELCHANGE and LBN_DBLCLK, and only for what the operator does: the program's own
// selection changes never notify. It takes no room in a transfer buffer. Texts are bytes; the
// screen shows them as UTF-8.
#pragma once

#include <QPointer>

#include "platform/owl/list_control.h"

class QListWidget;

#define LBS_NOTIFY 0x0001
#define LBS_SORT 0x0002
#define LB_ERR (-1)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
// DirectoryList's attributes.
#define DDL_READWRITE 0x0000
#define DDL_DIRECTORY 0x0010
#define DDL_DRIVES 0x4000
#define DDL_EXCLUSIVE 0x8000

class TListBox : public TListControl {
 public:
  TListBox(TWindow* parent, int id, int x, int y, int width, int height,
           DWORD style = LBS_NOTIFY | LBS_SORT);

  // Adds what a directory search finds, as the list box's own directory fill does: with
  // DDL_DRIVES a line "[-x-]" per drive (drives.h's DriveLetters); unless DDL_EXCLUSIVE, the
  // files matching fileSpec, and with DDL_DIRECTORY its directories as "[name]". The number of
  // lines added.
  int DirectoryList(UINT attributes, const char* fileSpec);

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  void ShowInserted(int index, const std::string& text) override;
  void ShowRemoved(int index) override;
  void ShowCleared() override;
  void ShowSelection() override;

 private:
  DWORD Style;
  QPointer<QListWidget> View;
};
