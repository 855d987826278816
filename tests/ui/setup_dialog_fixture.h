// The real frame with one of its setup dialogs answered by the modal runner: the operator's work
// on the dialog, the beeps and message boxes it gives, what TARVIX.INI then holds, and raw FTP
// clients that meet the result.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/owl/beep.h"
#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/message_box.h"
#include "server/manager_clients.h"
#include "ui/frame_fixture.h"
#include "ui/picture.h"

class SetupDialogFixture : public FrameFixture {
 public:
  void StartSetup(const std::string& iniText) {
    Start(iniText);
    SetBeepHook([this](UINT) { ++beeps; });
    SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
      boxes.push_back(call);
      return answer;
    });
  }
  void TearDown() override {
    inner = nullptr;
    SetBeepHook(nullptr);
    SetMessageBoxAnswerer(nullptr);
    beeps = 0;
    boxes.clear();
    FrameFixture::TearDown();
  }

  // Runs the menu command with `work` as the operator of its dialog of type Dialog.
  template <typename Dialog>
  void RunSetup(int command, const std::function<void(Dialog&)>& work) {
    bool ran = false;
    SetModalRunner([&](TDialog& dialog) {
      if (auto* setup = dynamic_cast<Dialog*>(&dialog)) {
        ran = true;
        work(*setup);
      } else if (inner) {
        inner(dialog);
      }
    });
    frame->EvCommand(command, nullptr, 0);
    SetModalRunner(nullptr);
    EXPECT_TRUE(ran);
  }

  static TEdit* Edit(TDialog& dialog, int id) { return dynamic_cast<TEdit*>(dialog.ControlWithId(id)); }
  static void Click(TDialog& dialog, int id) { dialog.EvCommand(id, nullptr, BN_CLICKED); }

  // The key's value as the file on disk holds it now.
  std::string Value(const char* section, const char* key) {
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    char value[600];
    GetPrivateProfileString(section, key, "<missing>", value, sizeof value,
                            drive->IniPath().c_str());
    return value;
  }

  // Photographed as the operator sees it, with no text cut off.
  static void Photograph(TDialog& dialog, const char* name) {
    EXPECT_TRUE(SavePicture(dialog.GetWidget(), name));
    EXPECT_EQ(CutOffTexts(dialog.GetWidget()), std::vector<std::string>()) << name;
  }

  std::function<void(TDialog&)> inner;  // answers the dialogs the setup opens
  int beeps = 0;
  int answer = IDOK;  // what every message box is answered
  std::vector<TMessageBoxCall> boxes;
};
