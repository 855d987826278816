/*
 * Sets the application icon, makes the main frame with its status bar and takes the bar down again
 * at the end. The frame only borrows the bar through SetStatusBar, while this object deletes it.
 */
#include "ui/tarvix_app.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "resources/pictures.h"
#include "server/ftp_manager.h"
#include "ui/ftps_window.h"
#include "ui/status_bar.h"

namespace {

QIcon TarvixIcon() {
  PictureResource picture;
  if (!LoadPictureResource(PICTURE_TARVIX_ICON, &picture)) return QIcon();
  QImage image(picture.Width, picture.Height, QImage::Format_ARGB32);
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x) {
      // Pixels are one byte each, row after row, and index the colour table.
      uint8_t index = picture.Pixels[y * picture.Width + x];
      uint32_t colour = picture.Colours[index];
      // Entry 0 is the icon's transparent background.
      image.setPixel(x, y, index == 0 ? qRgba(0, 0, 0, 0) : (0xFF000000u | colour));
    }
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

RTarvixApp::RTarvixApp() : TApplication(CaptionFormat) {
  // The initial show state is the one the process was started with: normal.
  nCmdShow = SW_SHOWNORMAL;
  // Building the icon needs a QPixmap, which Qt allows only once the application object exists.
  if (qApp) QApplication::setWindowIcon(TarvixIcon());
}

RTarvixApp::~RTarvixApp() {
  // The frame must drop its pointer before the bar is deleted, or it would hold a dangling one.
  if (RFTPSWindow* frame = GetFrame()) frame->SetStatusBar(nullptr);
  delete StatusBar;
  StatusBar = nullptr;
}

void RTarvixApp::InitMainWindow() {
  auto* frame = new RFTPSWindow(GetInstance());
  SetMainWindow(frame);
  StatusBar = new RStatusBar(frame);
  frame->SetStatusBar(StatusBar);
}

RFTPSWindow* RTarvixApp::GetFrame() const { return static_cast<RFTPSWindow*>(GetMainWindow()); }
