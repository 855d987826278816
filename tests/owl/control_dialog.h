// A dialog for control tests: made and set up (shown offscreen), it records every notification
// its controls send as (id, code).
#pragma once

#include <utility>
#include <vector>

#include "owl/qt_test_app.h"
#include "platform/owl/dialog.h"

struct ControlDialog : TDialog {
  ControlDialog() : TDialog(nullptr, "Controls") { SetTemplate("Controls", 8, 0, 0, 200, 160); }
  void EvCommand(UINT id, HWND control, UINT code) override {
    Notices.emplace_back(id, code);
    TDialog::EvCommand(id, control, code);
  }
  // Makes the window and its controls and shows it.
  void Open() {
    TestQtApplication();
    Create();
    GetWidget()->show();
    QApplication::processEvents();
  }
  // How many notifications with this code came from this control; forgets them all.
  int Take(int id, UINT code) {
    int count = 0;
    for (auto& notice : Notices) count += notice.first == static_cast<UINT>(id) && notice.second == code;
    Notices.clear();
    return count;
  }
  std::vector<std::pair<UINT, UINT>> Notices;
};
