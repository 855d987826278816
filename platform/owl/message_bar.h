// The decorated frame's message bar: a message area on the left and text gadgets after it, each
// with a width in characters, a recessed border and centred text.
#pragma once

#include <QLabel>
#include <QPointer>
#include <string>
#include <vector>

#include "platform/owl/window.h"

class TTextGadget {
 public:
  enum TBorderStyle { None, Recessed };
  enum TAlign { Left, Center, Right };
  TTextGadget(int id, TBorderStyle border, TAlign align, unsigned numChars, const char* text);

  int GetId() const { return Id; }
  void SetText(const char* text);
  const std::string& GetText() const { return Text; }
  unsigned GetNumChars() const { return NumChars; }

 private:
  friend class TMessageBar;
  int Id;
  TBorderStyle Border;
  TAlign Align;
  unsigned NumChars;
  std::string Text;
  QPointer<QLabel> Label;
};

class TMessageBar : public TWindow {
 public:
  // fontPoints: the bar font's size; margins in layout units.
  TMessageBar(TWindow* parent, int fontPoints = 9);
  ~TMessageBar() override;

  void SetMargins(int left, int right, int top, int bottom);
  // The bar owns the gadget.
  void Insert(TTextGadget* gadget);
  TTextGadget* GadgetWithId(int id) const;
  void SetText(const char* text);  // the message area
  std::string GetText() const;

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;

 private:
  void MakeLabel(QWidget* bar, TTextGadget& gadget);
  int FontPoints;
  int Margins[4] = {0, 0, 0, 0};
  std::vector<TTextGadget*> Gadgets;
  std::string Message;
  QPointer<QLabel> MessageLabel;
};
