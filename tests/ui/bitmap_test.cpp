// The About box's picture control: one colour of the colour table shows the background through.
#include <gtest/gtest.h>

#include <QPainter>

#include "owl/qt_test_app.h"
#include "resources/pictures.h"
#include "ui/bitmap.h"

namespace {

// The About dialog over its owner window: where the pictures stand.
class Bitmap : public ::testing::Test {
 protected:
  void SetUp() override {
    TestQtApplication();
    owner.Create();
  }
  TWindow owner;
  // Built with the address of owner, so owner has to be declared before it.
  TDialog dialog{&owner, "About"};
};

TEST_F(Bitmap, EveryEntryOfTheTransparentColourShowsTheBackground) {
  auto* picture = new RBitmap(&dialog, 106, PICTURE_ABOUT_LOGO);
  PictureResource resource;
  ASSERT_TRUE(LoadPictureResource(PICTURE_ABOUT_LOGO, &resource));
  int grey = 0;
  for (uint32_t colour : resource.Colours) grey += colour == 0xC0C0C0;
  // With a single matching entry the test could not tell a mask that covers every match from one
  // that covers the first alone.
  ASSERT_GE(grey, 2);  // the drawing holds light grey in two entries

  picture->SetTransparentColor(0xC0C0C0);
  ASSERT_TRUE(picture->IsTransparent());
  const QImage& mask = picture->GetMaskDib();
  const QImage& dib = picture->GetDib();
  for (int i = 0; i < static_cast<int>(resource.Colours.size()); ++i) {
    bool key = resource.Colours[i] == 0xC0C0C0;
    // The & drops the alpha byte that QImage::color returns. A white mask entry with a black
    // picture entry lets a background through when it is ANDed with the mask and ORed with the
    // picture: 0xFF0000 & 0xFFFFFF | 0 is 0xFF0000.
    EXPECT_EQ(mask.color(i) & 0xFFFFFF, key ? 0xFFFFFFu : 0u) << i;
    if (key) {
      EXPECT_EQ(dib.color(i) & 0xFFFFFF, 0u) << i;
    }
  }

  QImage screen(resource.Width, resource.Height, QImage::Format_ARGB32);
  screen.fill(qRgb(255, 0, 0));
  {
    // The block ends the painter before the pixels are read back.
    QPainter painter(&screen);
    picture->ODADrawEntire(painter);
  }
  for (int y = 0; y < resource.Height; ++y)
    for (int x = 0; x < resource.Width; ++x) {
      // Pixels holds one table index per pixel, row after row with no padding; the table's colours
      // are 0xRRGGBB.
      uint32_t colour = resource.Colours[resource.Pixels[y * resource.Width + x]];
      QRgb expected = colour == 0xC0C0C0 ? qRgb(255, 0, 0)
                                         : qRgb(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF);
      ASSERT_EQ(screen.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
    }
}

TEST_F(Bitmap, WithoutTransparencyThePictureIsDrawnAsItIs) {
  auto* picture = new RBitmap(&dialog, 108, PICTURE_ABOUT_MARK);
  QImage screen(picture->GetDib().size(), QImage::Format_ARGB32);
  screen.fill(qRgb(255, 0, 0));
  {
    QPainter painter(&screen);
    picture->ODADrawEntire(painter);
  }
  // No transparent colour was set, so the red must be covered here.
  EXPECT_EQ(screen.pixel(0, 0) & 0xFFFFFF, 0x008080u);  // teal stays
}

}  // namespace
