// The program's pictures: the icon TarvixIcon and the About box's two bitmaps, our own drawings,
// as device-independent bitmaps with a colour table.
#pragma once

#include <cstdint>
#include <vector>

enum {
  PICTURE_TARVIX_ICON = 1,  // the icon resource TarvixIcon, 32 by 32
  PICTURE_ABOUT_LOGO = 1102,
  PICTURE_ABOUT_MARK = 1105,
};

struct PictureResource {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Colours;  // 0xRRGGBB
  std::vector<uint8_t> Pixels;    // Width * Height indices into Colours, top row first
};

// False for an id that is not a picture of the program.
bool LoadPictureResource(int id, PictureResource* picture);
