#include "resources/pictures.h"

#include <cmath>

namespace {

struct Canvas {
  PictureResource& Picture;
  void Fill(int x0, int y0, int x1, int y1, uint8_t colour) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (x >= 0 && y >= 0 && x < Picture.Width && y < Picture.Height)
          Picture.Pixels[y * Picture.Width + x] = colour;
  }
  void Disc(double cx, double cy, double r, uint8_t colour) {
    for (int y = 0; y < Picture.Height; ++y)
      for (int x = 0; x < Picture.Width; ++x)
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) Picture.Pixels[y * Picture.Width + x] = colour;
  }
  void Ring(double cx, double cy, double r, double width, uint8_t colour) {
    for (int y = 0; y < Picture.Height; ++y)
      for (int x = 0; x < Picture.Width; ++x) {
        double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d <= r && d > r - width) Picture.Pixels[y * Picture.Width + x] = colour;
      }
  }
};

void Start(PictureResource* picture, int width, int height, std::vector<uint32_t> colours) {
  picture->Width = width;
  picture->Height = height;
  picture->Colours = std::move(colours);
  picture->Pixels.assign(static_cast<size_t>(width) * height, 0);
}

// A globe with an arrow going up and one going down: files travelling.
void DrawIcon(PictureResource* picture) {
  Start(picture, 32, 32, {0xC0C0C0, 0x000080, 0x3070D0, 0x40A040, 0xFFFFFF, 0xD02020, 0x000000});
  Canvas canvas{*picture};
  canvas.Disc(16, 16, 13, 2);
  canvas.Fill(8, 9, 15, 14, 3);
  canvas.Fill(17, 17, 24, 23, 3);
  canvas.Ring(16, 16, 13, 1.5, 1);
  canvas.Fill(5, 3, 8, 13, 5);
  canvas.Fill(3, 3, 10, 5, 5);
  canvas.Fill(24, 19, 27, 29, 6);
  canvas.Fill(22, 27, 29, 29, 6);
}

// The logo of the About box: a disk drive with a cable to the network, on light grey, which the
// box treats as transparent.
void DrawLogo(PictureResource* picture) {
  Start(picture, 52, 34, {0xC0C0C0, 0x404040, 0x808080, 0xFFFFFF, 0x008000, 0x000080, 0xC0C0C0});
  Canvas canvas{*picture};
  canvas.Fill(2, 6, 30, 28, 1);
  canvas.Fill(3, 7, 29, 27, 2);
  canvas.Fill(6, 10, 26, 14, 1);
  canvas.Fill(22, 22, 26, 24, 4);
  canvas.Fill(30, 16, 44, 18, 5);
  canvas.Fill(42, 8, 44, 26, 5);
  canvas.Fill(44, 8, 50, 12, 3);
  canvas.Fill(44, 22, 50, 26, 3);
  canvas.Fill(46, 14, 50, 20, 6);  // a second entry of the same grey shows through as well
}

// A small mark: three stacked pages on teal, which the box treats as transparent.
void DrawMark(PictureResource* picture) {
  Start(picture, 24, 21, {0x008080, 0x000000, 0xFFFFFF, 0xFFFF00});
  Canvas canvas{*picture};
  for (int i = 0; i < 3; ++i) {
    canvas.Fill(3 + i * 4, 2 + i * 3, 14 + i * 4, 12 + i * 3, 1);
    canvas.Fill(4 + i * 4, 3 + i * 3, 13 + i * 4, 11 + i * 3, i == 2 ? 3 : 2);
  }
}

}  // namespace

bool LoadPictureResource(int id, PictureResource* picture) {
  switch (id) {
    case PICTURE_TARVIX_ICON: DrawIcon(picture); return true;
    case PICTURE_ABOUT_LOGO: DrawLogo(picture); return true;
    case PICTURE_ABOUT_MARK: DrawMark(picture); return true;
    default: return false;
  }
}
