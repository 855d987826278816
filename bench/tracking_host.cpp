// The real program as ui/main.cpp starts it, with File > User Info... chosen at start when
// --user-info is given: the tracking benchmark measures the server with that window open (and
// tracking the first session that arrives) against the same program with it closed.
//
//   build/bench/bench_tracking_host [--user-info] [switches]   (run by bench/tracking_bench.py)
#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "ui/close_signals.h"
#include "ui/ftps_logger.h"
#include "ui/ftps_window.h"
#include "ui/switches.h"
#include "ui/tarvix_app.h"

int main(int argc, char* argv[]) {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  bool userInfo = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--user-info") == 0) userInfo = true;
    else argv[kept++] = argv[i];
  }
  argc = kept;
  QApplication qt(argc, argv);
  InstallCloseSignals();
  ReadSwitches(argc, argv);
  RTarvixApp application;
  if (!application.CreateMainWindow()) return 1;
  if (userInfo) application.GetFrame()->CmUserInfo();
  return application.Loop();
}
