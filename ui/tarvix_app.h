// The application object: makes the main frame and its status bar.
#pragma once

#include "platform/owl/application.h"

class RStatusBar;
class RFTPSWindow;

class RTarvixApp : public TApplication {
 public:
  RTarvixApp();
  ~RTarvixApp() override;
  void InitMainWindow() override;

  RStatusBar* StatusBar = nullptr;
  RFTPSWindow* GetFrame() const;
};
