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
// A text as a control with a mnemonic shows it: the marking "&" left out, "&&" shown as "&".
inline QString WithoutMnemonic(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

inline std::vector<std::string> CutOffTexts(QWidget* window) {
  std::vector<std::string> cut;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->text().isEmpty() || label->text().contains(u'\n')) continue;
    // Only a label that gives the focus to a buddy reads "&" as a mnemonic.
    const QString shown = label->buddy() ? WithoutMnemonic(label->text()) : label->text();
    const int width = label->contentsRect().width();
    if (label->fontMetrics().horizontalAdvance(shown) <= width) continue;
    // A text that wraps fits when its lines do and every word fits across.
    bool fits = label->wordWrap() && label->heightForWidth(label->width()) <= label->height();
    for (const QString& word : shown.split(u' '))
      fits = fits && label->fontMetrics().horizontalAdvance(word) <= width;
    if (!fits) cut.push_back(label->text().toStdString());
  }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    // A push button's hint holds the style's least width; its text is what must fit.
    int needed = button->isCheckable()
                     ? button->sizeHint().width()
                     : button->fontMetrics().horizontalAdvance(WithoutMnemonic(button->text())) + 6;
    if (needed > button->width())
      cut.push_back(button->text().toStdString() + " " + std::to_string(needed) + ">" +
                    std::to_string(button->width()));
  }
  return cut;
}
