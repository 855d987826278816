// Help > About...: the icon, description, version and two pictures.
#pragma once

#include "platform/owl/dialog.h"

class RBitmap;

class RFTPAbout : public TDialog {
 public:
  explicit RFTPAbout(TWindow* parent);
  void SetupWindow() override;

 private:
  TControl* VersionText;
  RBitmap* Picture1;
  RBitmap* Picture2;
};
