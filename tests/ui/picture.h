// Photographs a window into test-artifacts/ in the build folder: STEM.png for tarvix32,
// STEM-TARVIX20.png for TARVIX20.
#pragma once

#include <sys/stat.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <string>

inline bool SavePicture(QWidget* widget, const std::string& stem) {
  const char* build = getenv("TARVIX_BUILD_DIR");
  std::string folder = std::string(build ? build : ".") + "/test-artifacts";
  mkdir(folder.c_str(), 0755);
#ifdef TARVIX20
  std::string path = folder + "/" + stem + "-TARVIX20.png";
#else
  std::string path = folder + "/" + stem + ".png";
#endif
  QApplication::processEvents();
  QPixmap picture = widget->grab();
  return !picture.isNull() && picture.save(QString::fromStdString(path), "PNG");
}
