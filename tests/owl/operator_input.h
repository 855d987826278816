// What the operator does to a widget, as Qt's own input events: clicks, double clicks, keys,
// typing and pasting.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

namespace operator_input {

inline void Mouse(QWidget* widget, QEvent::Type type, QPoint at) {
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

inline void Click(QWidget* widget, QPoint at) {
  Mouse(widget, QEvent::MouseButtonPress, at);
  Mouse(widget, QEvent::MouseButtonRelease, at);
}
// Near the left edge, where a check box or radio button has its mark.
inline void Click(QWidget* widget) {
  Click(widget, QPoint(std::min(8, widget->width() / 2), widget->height() / 2));
}

// A double click on a row of a list view, as Qt delivers one: press, release, double click,
// release.
inline void DoubleClickRow(QAbstractItemView* view, int row) {
  QPoint at = view->visualRect(view->model()->index(row, 0)).center();
  QWidget* viewport = view->viewport();
  Click(viewport, at);
  Mouse(viewport, QEvent::MouseButtonDblClick, at);
  Mouse(viewport, QEvent::MouseButtonRelease, at);
}
inline void ClickRow(QAbstractItemView* view, int row) {
  Click(view->viewport(), view->visualRect(view->model()->index(row, 0)).center());
}

inline void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

// Types the text one character (code point) at a time.
inline void Type(QWidget* widget, const QString& text) {
  for (int i = 0; i < text.size(); ++i) {
    int length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    Key(widget, 0, Qt::NoModifier, text.mid(i, length));
    i += length - 1;
  }
}

// Ctrl+V with the text on the clipboard.
inline void Paste(QLineEdit* line, const QString& text) {
  QApplication::clipboard()->setText(text);
  Key(line, Qt::Key_V, Qt::ControlModifier);
}

}  // namespace operator_input
