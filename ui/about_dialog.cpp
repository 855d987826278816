/*
 * Lays out the about box in code and completes it once the window is set up. The constructor
 * creates the controls and keeps pointers to the version line and both pictures; SetupWindow then
 * replaces the "x.xx" text and moves the pictures into place.
 */
#include "ui/about_dialog.h"

#include "resources/pictures.h"
#include "ui/bitmap.h"
#include "ui/version.h"

RFTPAbout::RFTPAbout(TWindow* parent) : TDialog(parent, "About") {
  SetTemplate("About FTP Tarvix", 10, 40, 40, 199, 202);
  new TControl(this, -1, TControl::GroupBox, "", 8, 2, 183, 50);
  new TControl(this, -1, TControl::GroupBox, "", 8, 54, 183, 117);
  new TControl(this, -1, TControl::Icon, nullptr, 12, 12, 20, 20);
  new TControl(this, -1, TControl::CenteredStatic, "FTP-Server Daemon for WinSock's", 38, 36, 122,
               12);
  VersionText = new TControl(this, 105, TControl::CenteredStatic, "Version x.xx", 43, 62, 112, 11);
  new TControl(this, -1, TControl::CenteredStatic,
               "Tarvix for Linux: one program, one thread, many clients.", 11, 75, 177, 19);
  new TControl(this, -1, TControl::CenteredStatic,
               "Free to use and to pass on. Pictures drawn for this edition.", 13, 96, 174, 30);
  // RBitmap is given no position or size here: it sizes itself to its image, and SetupWindow below
  // places it.
  Picture1 = new RBitmap(this, 106, PICTURE_ABOUT_LOGO);
  Picture2 = new RBitmap(this, 108, PICTURE_ABOUT_MARK);
  new TControl(this, IDOK, TControl::DefPushButton, "OK", 81, 179, 40, 16);
  Picture1->SetTransparentColor(0xC0C0C0);
  // The bytes run blue, green, red from the high end, so 0x808000 keys out red 0, green 128, blue
  // 128.
  Picture2->SetTransparentColor(0x808000);
}

void RFTPAbout::SetupWindow() {
  TDialog::SetupWindow();
  // The pictures stand where their owner-draw buttons are.
  if (QWidget* widget = Picture1->GetWidget()) widget->move(DialogUnitsX(44, 10), DialogUnitsY(12, 10));
  if (QWidget* widget = Picture2->GetWidget()) widget->move(DialogUnitsX(162, 10), DialogUnitsY(12, 10));
  VersionText->SetText(TARVIX_VERSION_TEXT);
}
