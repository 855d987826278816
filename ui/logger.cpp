#include "ui/logger.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cstring>

namespace {
int LastWidth = 0;
int LastHeight = 0;
}  // namespace

void RLogger::LastFittedSize(int& width, int& height) {
  width = LastWidth;
  height = LastHeight;
}

void RLogger::ForgetFittedSize() { LastWidth = LastHeight = 0; }

RLogger::RLogger(TWindow* parent, int id, int capacity, const RLogFont* font)
    : Id(id), Capacity(capacity), FontGiven(font ? 1 : 0), Instance(parent->GetModule()),
      Edit(nullptr), Font{"Arial", 11, 500}, PixelsPerPoint(1.0f), LineHeight(1), Parent(parent) {
  Edit = new TEdit(parent, id);
  Edit->Create();
  QScreen* screen = QApplication::primaryScreen();
  PixelsPerPoint = static_cast<float>((screen ? screen->logicalDotsPerInchY() : 96.0) / 72.0);
  if (font) {
    Font = *font;
  } else {
    // 8.5 points, at least 11 pixels.
    float size = PixelsPerPoint * 8.5f;
    if (size < 11) size = 11;
    Font = RLogFont{"Arial", static_cast<int>(size), 500};
  }
  QFont measured(Font.Face);
  measured.setPixelSize(Font.PixelHeight);
  LineHeight = std::max(1, QFontMetrics(measured).height());
  Show();
}

// The edit control is destroyed with its parent window.
RLogger::~RLogger() = default;

void RLogger::Show() {
  if (QWidget* widget = Edit->GetWidget()) {
    widget->show();
    widget->raise();
  }
  Edit->SetTextLimit(0);
#ifndef TARVIX20
  // The parent colours the read-only text like an ordinary edit field; the 16-bit edition's
  // parents don't.
  Edit->SetWindowColours(true);
#endif
  Edit->SetFont(Font.Face, Font.PixelHeight, Font.Weight);
  Fit(true);
}

void RLogger::Fit(bool force) {
  TRect client = Parent->GetClientRect();
  int width = client.Width();
  int height = client.Height();
  if (!force) {
    if (width <= 40 && height <= 40) return;
    if (width == LastWidth && height == LastHeight) return;
  }
  LastWidth = width;
  LastHeight = height;
  Edit->MoveWindow(3, 3, width - 5, height - 5, true);
  // Scroll so that the last line stands at the bottom of the control.
  Edit->SetSelection(Edit->GetTextLen(), Edit->GetTextLen());
  Edit->ScrollCaret();
  int visible = std::max(0, height - 8) / LineHeight;
  Edit->Scroll(Edit->GetNumLines() + visible);
  Edit->Scroll(-(visible - 1));
}

void RLogger::AddLine(const char* text) {
  int needed = static_cast<int>(std::strlen(text)) + 10;
  if (needed >= Capacity) return;
  while (needed + Edit->GetTextLen() >= Capacity && Edit->GetTextLen() > 0) {
    Edit->SetSelection(0, Edit->GetLineIndex(1));
    Edit->Insert("");
    Edit->SetSelection(0, Edit->GetLineIndex(9));
    Edit->Insert("");
  }
  Edit->SetSelection(Edit->GetTextLen(), Edit->GetTextLen());
  Edit->Insert(text);
  Edit->Insert("\r\n");
}

void RLogger::Clear() { Edit->Clear(); }

void RLogger::Copy() { Edit->Copy(); }

void RLogger::DeleteFirstHalf() {
  int lines = Edit->GetNumLines();
  Edit->SetSelection(0, Edit->GetLineIndex(lines / 2));
  Edit->Insert("");
}
