// Help > About...: the dialog shows the build's version beside its two pictures, nothing cut off.
#include <QLabel>

#include "ui/about_dialog.h"
#include "ui/frame_fixture.h"
#include "ui/menu_ids.h"
#include "ui/picture.h"
#include "ui/version.h"

namespace {

struct About : FrameFixture {};

TEST_F(About, ShowsTheVersionAndIsPhotographed) {
  Start();
  // Set only inside the runner: if the command opened no dialog, none of the checks in there would
  // run, and the check of this flag after the command is what fails the test.
  bool shown = false;
  SetModalRunner([&](TDialog& dialog) {
    shown = dynamic_cast<RFTPAbout*>(&dialog) != nullptr;
    EXPECT_EQ(dialog.GetCaption(), "About FTP Tarvix");
    EXPECT_EQ(dialog.ControlWithId(105)->GetText(), TARVIX_VERSION_TEXT);
    for (int picture : {106, 108}) EXPECT_TRUE(dialog.ControlWithId(picture)->GetWidget()->isVisible());
    EXPECT_TRUE(SavePicture(dialog.GetWidget(), "about"));
    // Compared with an empty list rather than counted, so that a failure prints the texts found.
    EXPECT_EQ(CutOffTexts(dialog.GetWidget()), std::vector<std::string>());
  });
  frame->EvCommand(CM_ABOUT, nullptr, 0);
  EXPECT_TRUE(shown);
}

}  // namespace
