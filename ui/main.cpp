// The program's entry: Qt first (it takes its own options from the command line), then the
// switches and the application.
#include <cstdlib>

#include <QApplication>

#include "ui/close_signals.h"
#include "ui/ftps_logger.h"
#include "ui/owl_main.h"

int main(int argc, char* argv[]) {
  // Without a display the window lives offscreen, so the server runs on a machine with no screen.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qt(argc, argv);
  // Nobody sees an offscreen window: its log goes to the standard output as well.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) RFTPSLogger::SetEcho(stdout);
  InstallCloseSignals();
  return OwlMain(argc, argv);
}
