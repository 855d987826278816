// What the edit controls' widgets share: internal to the stand-in.
#pragma once

#include <QFocusEvent>
#include <QString>
#include <functional>
#include <string>

// The control's bytes (UTF-8, lines separated by CR LF) as the widget's text, with LF breaks.
QString EditScreenText(const std::string& text);

// A Qt edit widget that tells its control when it gets the focus (EN_SETFOCUS).
template <typename Widget>
class FocusTellingWidget : public Widget {
 public:
  FocusTellingWidget(QWidget* parent, std::function<void()> focused)
      : Widget(parent), Focused(std::move(focused)) {}

 protected:
  void focusInEvent(QFocusEvent* event) override {
    Widget::focusInEvent(event);
    Focused();
  }

 private:
  std::function<void()> Focused;
};
