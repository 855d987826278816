// A picture control of a dialog: draws a bitmap resource, with one colour of its colour table
// treated as transparent.
#pragma once

#include <QImage>

#include "platform/owl/dialog.h"

class RBitmap : public TControl {
 public:
  RBitmap(TDialog* parent, int id, int resourceId);
  ~RBitmap() override;

  void SetupWindow() override;
  // colour as 0x00BBGGRR.
  void SetTransparentColor(DWORD colour);
  void ODADrawEntire(QPainter& painter) override;

  const QImage& GetDib() const { return Dib; }
  const QImage& GetMaskDib() const { return MaskDib; }
  int IsTransparent() const { return Transparent; }

 private:
  QImage Dib;
  QImage MaskDib;
  int Transparent;
  TRect DrawRect;
};
