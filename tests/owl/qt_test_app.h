// One QApplication for a test binary, offscreen, made at the first use.
#pragma once

#include <QApplication>
#include <cstdlib>

inline QApplication* TestQtApplication() {
  static int argc = 1;
  static char name[] = "tarvix-test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return application;
}
