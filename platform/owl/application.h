// The application object: it makes the main window, shows it with the initial show state and
// runs Qt's loop, which hosts the message core through one descriptor, until the main window is
// destroyed. It owns the main window and deletes it last.
#pragma once

#include <string>

#include "platform/non_copyable.h"
#include "platform/windows.h"

class TWindow;

class TApplication : private NonCopyable {
 public:
  TApplication(const char* name, HINSTANCE module = nullptr);
  virtual ~TApplication();

  // Makes the main window (InitMainWindow), creates and shows it, then loops. Returns the exit
  // code.
  int Run();
  // Makes the main window; the derived application sets it with SetMainWindow.
  virtual void InitMainWindow();
  void SetMainWindow(TWindow* window) { MainWindow = window; }
  TWindow* GetMainWindow() const { return MainWindow; }
  HINSTANCE GetInstance() const { return Module; }
  const std::string& GetName() const { return Name; }

  int nCmdShow = 1;  // SW_SHOWNORMAL

  // Steps of Run, for tests that drive the loop themselves.
  bool CreateMainWindow();
  int Loop();
  static TApplication* Current();

 private:
  std::string Name;
  HINSTANCE Module;
  TWindow* MainWindow = nullptr;
};

// Hosts the message core inside Qt's loop: while it exists, a readable loop descriptor runs
// DispatchPendingMessagesFor, also inside modal dialogs and message boxes.
class TMessagePump : private NonCopyable {
 public:
  TMessagePump();
  ~TMessagePump();

 private:
  class QSocketNotifier* Notifier;
};
