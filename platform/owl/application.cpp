#include "platform/owl/application.h"

#include <QApplication>
#include <QSocketNotifier>

#include "platform/message_loop.h"
#include "platform/owl/beep.h"
#include "platform/owl/window.h"

namespace {
TApplication* CurrentApplication = nullptr;
// How long one wake-up of the notifier may keep serving the queue before Qt's own events get
// their turn: long enough that a busy transfer rarely comes back through Qt's poll, short
// enough that the window never feels it.
constexpr unsigned kPumpMicroseconds = 2000;
}

TApplication::TApplication(const char* name, HINSTANCE module)
    : Name(name ? name : ""), Module(module) {
  CurrentApplication = this;
  UseScreenBeep();
}

TApplication::~TApplication() {
  delete MainWindow;
  MainWindow = nullptr;
  if (CurrentApplication == this) CurrentApplication = nullptr;
}

TApplication* TApplication::Current() { return CurrentApplication; }

void TApplication::InitMainWindow() {}

bool TApplication::CreateMainWindow() {
  if (!MainWindow) InitMainWindow();
  if (!MainWindow) return false;
  if (!MainWindow->Create()) return false;
  MainWindow->Show(nCmdShow);
  return true;
}

int TApplication::Loop() {
  if (!MainWindow || MainWindow->IsDestroyed()) return 0;
  TMessagePump pump;
  return QApplication::exec();
}

int TApplication::Run() {
  if (!CreateMainWindow()) return 1;
  return Loop();
}

TMessagePump::TMessagePump()
    : Notifier(new QSocketNotifier(platform::MessageLoopDescriptor(), QSocketNotifier::Read)) {
  QObject::connect(Notifier, &QSocketNotifier::activated, Notifier,
                   [] { platform::DispatchPendingMessagesFor(kPumpMicroseconds); });
}

TMessagePump::~TMessagePump() { delete Notifier; }
