// Photographs a window into test-artifacts/ in the build folder: STEM.png for tarvix32,
// STEM-TARVIX20.png for TARVIX20.
#pragma once

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

inline bool SavePicture(const QPixmap& picture, const std::string& stem) {
  const char* build = getenv("TARVIX_BUILD_DIR");
  std::string folder = std::string(build ? build : ".") + "/test-artifacts";
  mkdir(folder.c_str(), 0755);
#ifdef TARVIX20
  std::string path = folder + "/" + stem + "-TARVIX20.png";
#else
  std::string path = folder + "/" + stem + ".png";
#endif
  return !picture.isNull() && picture.save(QString::fromStdString(path), "PNG");
}

inline bool SavePicture(QWidget* widget, const std::string& stem) {
  QApplication::processEvents();
  return SavePicture(widget->grab(), stem);
}

// The texts of labels and buttons in the window that are wider than their widgets (cut off).
inline std::vector<std::string> CutOffTexts(QWidget* window) {
  std::vector<std::string> cut;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->text().isEmpty() || label->text().contains(u'\n')) continue;
    if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
      cut.push_back(label->text().toStdString());
  }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    // A push button's hint holds the style's least width; its text is what must fit.
    int needed = button->isCheckable()
                     ? button->sizeHint().width()
                     : button->fontMetrics().horizontalAdvance(button->text()) + 6;
    if (needed > button->width())
      cut.push_back(button->text().toStdString() + " " + std::to_string(needed) + ">" +
                    std::to_string(button->width()));
  }
  return cut;
}
