#include "ui/close_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/owl/application.h"
#include "ui/ftps_window.h"

namespace {

int SignalPipe[2] = {-1, -1};

void OnCloseSignal(int) {
  char byte = 1;
  // Nothing to do when the pipe is full: a close is already on its way.
  (void)!::write(SignalPipe[1], &byte, 1);
}

void CloseNow() {
  char bytes[16];
  while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
  }
  TApplication* application = TApplication::Current();
  auto* frame = application ? dynamic_cast<RFTPSWindow*>(application->GetMainWindow()) : nullptr;
  if (frame && !frame->IsDestroyed()) frame->CloseStopNow();
}

}  // namespace

void InstallCloseSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  // Under an administrator's file-size limit a write past it then fails (EFBIG) and is told as
  // any failed write, instead of the signal's default ending the program.
  ::signal(SIGXFSZ, SIG_IGN);
  if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { CloseNow(); });
  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}
