/*
 * Draws a picture resource with one colour left see-through. The constructor loads an indexed
 * image, SetTransparentColor derives a mask from its colour table, and ODADrawEntire combines the
 * two at each paint. With no key colour set the picture is painted whole; if loading failed,
 * nothing is painted.
 */
#include "ui/bitmap.h"

#include <QPainter>

#include "resources/pictures.h"

namespace {

QImage LoadDib(int resourceId) {
  PictureResource picture;
  if (!LoadPictureResource(resourceId, &picture)) return QImage();
  QImage image(picture.Width, picture.Height, QImage::Format_Indexed8);
  QList<QRgb> table;
  // The resource holds red in bits 16 to 23, the reverse of the colour SetTransparentColor takes.
  for (uint32_t colour : picture.Colours) table.push_back(qRgb(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF));
  image.setColorTable(table);
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x)
      image.setPixel(x, y, picture.Pixels[y * picture.Width + x]);
  return image;
}

}  // namespace

// The zero rectangle is only a start: SetupWindow takes the size from the loaded image.
RBitmap::RBitmap(TDialog* parent, int id, int resourceId)
    : TControl(parent, id, TControl::OwnerDraw, nullptr, 0, 0, 0, 0), Dib(LoadDib(resourceId)),
      Transparent(0) {}

RBitmap::~RBitmap() = default;

void RBitmap::SetupWindow() {
  TControl::SetupWindow();
  DrawRect = TRect{0, 0, Dib.width(), Dib.height()};
  Resize(Dib.width(), Dib.height());
}

void RBitmap::SetTransparentColor(DWORD colour) {
  // Windows colours hold blue in the high byte.
  QRgb key = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  Transparent = 1;
  // The mask keeps the picture's pixel indexes, so changing entry i of its colour table recolours
  // each pixel that uses it.
  MaskDib = Dib;
  QList<QRgb> mask = MaskDib.colorTable();
  QList<QRgb> table = Dib.colorTable();
  for (int i = 0; i < table.size(); ++i) {
    bool matches = (table[i] & 0xFFFFFF) == (key & 0xFFFFFF);
    mask[i] = matches ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    if (matches) table[i] = qRgb(0, 0, 0);
  }
  MaskDib.setColorTable(mask);
  Dib.setColorTable(table);
}

void RBitmap::ODADrawEntire(QPainter& painter) {
  if (Dib.isNull()) return;
  if (!Transparent) {
    painter.drawImage(DrawRect.left, DrawRect.top, Dib);
    return;
  }
  // AND with the mask, then OR with the picture: where the mask is white the background stays.
  QImage shown(Dib.size(), QImage::Format_ARGB32);
  // The mask decides, not the picture: keyed entries are black in Dib, so testing Dib for black
  // would also drop pixels that are black in their own right.
  for (int y = 0; y < Dib.height(); ++y)
    for (int x = 0; x < Dib.width(); ++x)
      shown.setPixel(x, y, (MaskDib.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? qRgba(0, 0, 0, 0)
                                                                       : Dib.pixel(x, y) | 0xFF000000);
  painter.drawImage(DrawRect.left, DrawRect.top, shown);
}
