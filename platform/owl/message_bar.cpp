/*
 * Lays out a status line: one message label that takes the spare width, then fixed-width text
 * gadgets in the order they were inserted. Texts are kept in the bar and its gadgets, so they can
 * be set before any label exists; CreateWidget then makes the labels from them. Once the labels
 * exist, SetText changes them directly and Insert adds a new one at the end.
 */
#include "platform/owl/message_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

TTextGadget::TTextGadget(int id, TBorderStyle border, TAlign align, unsigned numChars,
                         const char* text)
    : Id(id), Border(border), Align(align), NumChars(numChars), Text(text ? text : "") {}

void TTextGadget::SetText(const char* text) {
  Text = text ? text : "";
  if (!Label) return;
  QString shown = QString::fromUtf8(Text.c_str());
  Label->setText(shown);
  // A text wider than the gadget's characters widens it rather than being cut.
  int needed = Label->fontMetrics().horizontalAdvance(shown) + 8;
  // The width only grows: a shorter text later leaves it as it is, so the neighbours do not move
  // back and forth.
  if (needed > Label->width()) Label->setFixedWidth(needed);
}

TMessageBar::TMessageBar(TWindow* parent, int fontPoints)
    : TWindow(parent), FontPoints(fontPoints) {}

// The bar owns its gadgets from Insert on, so each must come from new and be inserted only once.
TMessageBar::~TMessageBar() {
  for (TTextGadget* gadget : Gadgets) delete gadget;
}

// Counted in layout units, not pixels, and read only when the widget is created, so they must be
// set before that.
void TMessageBar::SetMargins(int left, int right, int top, int bottom) {
  Margins[0] = left;
  Margins[1] = right;
  Margins[2] = top;
  Margins[3] = bottom;
}

QWidget* TMessageBar::CreateWidget(QWidget* parentWidget) {
  QWidget* bar = TWindow::CreateWidget(parentWidget);
  QFont font = bar->font();
  font.setPointSize(FontPoints);
  font.setBold(false);
  font.setItalic(false);
  bar->setFont(font);
  auto* layout = new QHBoxLayout(bar);
  // Layout units are about a quarter of the font's height.
  int unit = QFontMetrics(font).height() / 4;
  // Qt takes left, top, right, bottom while Margins holds left, right, top, bottom, hence the
  // indices 0, 2, 1, 3.
  layout->setContentsMargins(Margins[0] * unit + 2, Margins[2] * unit + 1, Margins[1] * unit + 2,
                             Margins[3] * unit + 1);
  layout->setSpacing(2);
  MessageLabel = new QLabel(QString::fromUtf8(Message.c_str()), bar);
  // The stretch of 1 gives the message all the width left over and so pushes the gadgets to the
  // right edge.
  layout->addWidget(MessageLabel, 1);
  for (TTextGadget* gadget : Gadgets) MakeLabel(bar, *gadget);
  return bar;
}

void TMessageBar::MakeLabel(QWidget* bar, TTextGadget& gadget) {
  auto* label = new QLabel(QString::fromUtf8(gadget.Text.c_str()), bar);
  if (gadget.Border == TTextGadget::Recessed) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Qt::Alignment align = gadget.Align == TTextGadget::Center ? Qt::AlignHCenter
                        : gadget.Align == TTextGadget::Right ? Qt::AlignRight
                                                            : Qt::AlignLeft;
  label->setAlignment(align | Qt::AlignVCenter);
  QFontMetrics metrics(bar->font());
  // Wide enough for NumChars average characters or for the text, whichever is more, plus 8 pixels.
  // With an average of 7, NumChars 10 and a text 50 wide this is 70 + 8 = 78.
  label->setFixedWidth(std::max(metrics.averageCharWidth() * static_cast<int>(gadget.NumChars),
                                metrics.horizontalAdvance(label->text())) + 8);
  // The cast relies on CreateWidget having given the bar its QHBoxLayout before any label is made.
  static_cast<QHBoxLayout*>(bar->layout())->addWidget(label);
  gadget.Label = label;
}

void TMessageBar::Insert(TTextGadget* gadget) {
  Gadgets.push_back(gadget);
  // Before the widget exists the gadget is only remembered, and CreateWidget makes its label.
  if (GetWidget()) MakeLabel(GetWidget(), *gadget);
}

// Gives the first gadget with the id, or null when there is none, which callers have to check.
TTextGadget* TMessageBar::GadgetWithId(int id) const {
  for (TTextGadget* gadget : Gadgets)
    if (gadget->GetId() == id) return gadget;
  return nullptr;
}

void TMessageBar::SetText(const char* text) {
  Message = text ? text : "";
  if (MessageLabel) MessageLabel->setText(QString::fromUtf8(Message.c_str()));
}

std::string TMessageBar::GetText() const { return Message; }
