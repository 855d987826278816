// The program's entry: Qt first (it takes its own options from the command line), then the
// switches and the application.
#include <cstdlib>

#include <QApplication>

#include "ui/close_signals.h"
#include "ui/owl_main.h"

int main(int argc, char* argv[]) {
  // Without a display the window lives offscreen, so the server runs on a machine with no screen.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qt(argc, argv);
  InstallCloseSignals();
  return OwlMain(argc, argv);
}
