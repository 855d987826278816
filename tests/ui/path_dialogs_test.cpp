// The rule-path, directory-browse and new-name dialogs, answered by the modal runner as the
// operator would, on a temporary drive C: with a second drive E:.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <cstring>

#include "owl/operator_input.h"
#include "owl/qt_test_app.h"
#include "platform/drives.h"
#include "platform/short_name.h"
#include "platform/owl/beep.h"
#include "platform/owl/edit.h"
#include "platform/owl/list_box.h"
#include "platform/owl/message_box.h"
#include "support/temp_drive.h"
#include "ui/add_path_dialog.h"
#include "ui/browse_path_dialog.h"
#include "ui/new_name_dialog.h"
#include "ui/path_text.h"
#include "ui/picture.h"

namespace {

// Runs three dialogs with no one at the screen and checks what they hand back. A test puts a start
// value in a char buffer and installs a lambda with SetModalRunner; Execute then calls that lambda
// with the open dialog, where it types, double-clicks, presses OK or only looks. What the operator
// would see is read inside the lambda, the result code and the buffer after Execute has returned.
// Beeps and message boxes are collected in the fixture through hooks, which are set before a
// dialog opens and taken out again in TearDown.
struct PathDialogs : ::testing::Test {
  void SetUp() override {
    TestQtApplication();
    drive = std::make_unique<testsupport::TempDrive>();
    drive->MakeDir("data/sub1");
    // The capital in Sub2 matters: the listings expect "sub2", so names must come out in lower
    // case. The file written next must not appear in them at all.
    drive->MakeDir("data/Sub2");
    drive->WriteFile("data/file.txt", "x");
    drive->AddDrive('e');
    owner.Create();
    SetBeepHook([this](UINT type) { beeps.push_back(type); });
    SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
      boxes.push_back(call);
      return IDOK;
    });
  }
  void TearDown() override {
    // The runner and both hooks hold references to the fixture or to a test's locals, so they are
    // dropped before those are destroyed.
    SetModalRunner(nullptr);
    SetBeepHook(nullptr);
    SetMessageBoxAnswerer(nullptr);
    // The current directory belongs to the process and would carry over into the next test; one
    // test here moves it to c:\data\sub1.
    platform::DriveSetCurrentDirectory("c:\\");
  }
  static std::vector<std::string> Lines(const TListBox& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i));
    return lines;
  }
  // Double-clicks the line as the operator does.
  static void DoubleClickLine(RFTPBrowsePath& browser, const char* line) {
    TListBox* list = browser.GetDirectoryList();
    int index = list->FindExactString(line, -1);
    // A failed ASSERT leaves only this helper. The calling lambda goes on, so its later checks may
    // fail as well.
    ASSERT_GE(index, 0) << line;
    operator_input::DoubleClickRow(static_cast<QListWidget*>(list->GetWidget()), index);
  }
  static void TypePath(TEdit* edit, const char* text) {
    auto* line = static_cast<QLineEdit*>(edit->GetWidget());
    // Selecting the old text first makes the keystrokes replace it instead of adding to it.
    line->selectAll();
    operator_input::Type(line, QString::fromUtf8(text));
  }

  // Members are destroyed in reverse order, so the owner window goes before the drive does.
  std::unique_ptr<testsupport::TempDrive> drive;
  TWindow owner;
  std::vector<UINT> beeps;
  std::vector<TMessageBoxCall> boxes;
};

TEST_F(PathDialogs, RulePathFormIsCheckedOnOk) {
  // Accepted paths are trimmed, put in lower case and lose a trailing backslash, except where it
  // is the root: "c:\data\" gives "c:\data" but "c:\" stays. The literal "\x01" "b" is in two
  // pieces because a hex escape swallows every hex digit that follows; "\x01b" would be the single
  // character 0x1B.
  struct Case {
    const char* Typed;
    const char* Returned;  // nullptr: refused with the box, the dialog stays open
  } cases[] = {
      {"c:\\data\\", "c:\\data"}, {"c:\\", "c:\\"},       {"\\public", "\\public"},
      {"\\\\server\\share", "\\\\server\\share"},          {"  C:\\Data\\Sub1  ", "c:\\data\\sub1"},
      {"prn:", "prn:"},           {"LPT1:", "lpt1:"},     {"", ""},
      {"\\", "\\"},               {"c:data", nullptr},     {"data", nullptr},
      {"data\\sub", nullptr},     {"c:", nullptr},         {"d:x\\y", nullptr},
      {"c:\\a\x01" "b", nullptr},  {"c:\\a\x7f", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    beeps.clear();
    boxes.clear();
    char buffer[512] = "unchanged";
    bool stayedOpen = false;
    SetModalRunner([&](TDialog& dialog) {
      auto& paths = static_cast<RFTPAddPath&>(dialog);
      EXPECT_EQ(paths.GetPathEdit()->GetText(), "unchanged");
      paths.GetPathEdit()->SetText(c.Typed);
      dialog.EvCommand(IDOK, nullptr, BN_CLICKED);
      // Asked while the lambda still runs, because once Execute has returned the dialog has ended
      // either way.
      stayedOpen = dialog.IsRunning();
    });
    RFTPAddPath dialog(&owner, buffer, 511);
    int result = dialog.Execute();
    if (c.Returned) {
      EXPECT_EQ(result, IDOK);
      EXPECT_STREQ(buffer, c.Returned);
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    EXPECT_TRUE(stayedOpen);
    // A lambda that returns with the dialog still open makes Execute give IDCANCEL. The code alone
    // therefore does not prove a refusal; stayedOpen does.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_STREQ(buffer, "unchanged");
    EXPECT_EQ(beeps, std::vector<UINT>{MB_ICONEXCLAMATION});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Invalid Path");
    EXPECT_EQ(boxes[0].Text, "Please specify a full path name\nOnly the drive letter is optional!");
    EXPECT_EQ(boxes[0].Type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
  }
}

// The typed path has 19 characters for a buffer of 12. Cut to 11 and a terminator it would read
// "c:\data\sub", the name of a different directory, so the dialog beeps and stays open. No box
// appears, as the form of the path is right.
TEST_F(PathDialogs, RulePathThatDoesNotFitIsRefusedNotCut) {
  char buffer[12] = "";
  bool stayedOpen = false;
  SetModalRunner([&](TDialog& dialog) {
    static_cast<RFTPAddPath&>(dialog).GetPathEdit()->SetText("c:\\data\\sub1\\deeper");
    dialog.CmOk();
    stayedOpen = dialog.IsRunning();
  });
  RFTPAddPath dialog(&owner, buffer, sizeof buffer);
  EXPECT_EQ(dialog.Execute(), IDCANCEL);
  EXPECT_TRUE(stayedOpen);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(beeps, std::vector<UINT>{MB_ICONEXCLAMATION});
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PathDialogs, BrowserListsDirectoriesAndDrives) {
  // Start is what the buffer holds, Shown what the edit makes of it: "c:" gains its backslash and
  // "C:\DATA\" loses one, while blanks and capitals stay. Listed has ".." first, except at a root,
  // then the drives, then the directories. A directory that does not exist lists the drives alone.
  struct Case {
    const char* Start;
    const char* Shown;
    std::vector<std::string> Listed;
  } cases[] = {
      {"c:\\data", "c:\\data", {"..", "[-c-]", "[-e-]", "sub1", "sub2"}},
      {"C:\\DATA\\", "C:\\DATA", {"..", "[-c-]", "[-e-]", "sub1", "sub2"}},
      {"c:", "c:\\", {"[-c-]", "[-e-]", "data"}},
      {"  c:\\  ", "  c:\\  ", {"[-c-]", "[-e-]", "data"}},
      {"c:\\nothere", "c:\\nothere", {"[-c-]", "[-e-]"}},
      {"e:\\", "e:\\", {"[-c-]", "[-e-]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Start);
    char buffer[512];
    std::strcpy(buffer, c.Start);
    SetModalRunner([&](TDialog& dialog) {
      auto& browser = static_cast<RFTPBrowsePath&>(dialog);
      EXPECT_EQ(browser.GetPathEdit()->GetText(), c.Shown);
      EXPECT_EQ(Lines(*browser.GetDirectoryList()), c.Listed);
    });
    RFTPBrowsePath browser(&owner, buffer, sizeof buffer);
    // The lambda only looks and closes nothing, which counts as Cancel, so the buffer must keep
    // the text exactly as it was given.
    EXPECT_EQ(browser.Execute(), IDCANCEL);
    EXPECT_STREQ(buffer, c.Start);
  }
}

TEST_F(PathDialogs, DirectoryNamesAsTheBuildSearchesForThem) {
  drive->MakeDir("deep/LongDirectoryName/below");
#ifdef TARVIX20
  const std::string name = LowerAscii(platform::ShortName("LongDirectoryName"));
  // If the short name equalled the long one, the rest of the test could not tell which of the two
  // the list shows.
  EXPECT_NE(name, "longdirectoryname");
#else
  const std::string name = "longdirectoryname";
#endif
  char buffer[512] = "c:\\deep";
  std::vector<std::string> inside;
  SetModalRunner([&](TDialog& dialog) {
    auto& browser = static_cast<RFTPBrowsePath&>(dialog);
    EXPECT_EQ(Lines(*browser.GetDirectoryList()),
              (std::vector<std::string>{"..", "[-c-]", "[-e-]", name}));
    DoubleClickLine(browser, name.c_str());
    // Read after the double-click and before OK: finding "below" proves that the list has moved
    // into the directory, not just that the path text has changed.
    inside = Lines(*browser.GetDirectoryList());
    dialog.CmOk();
  });
  RFTPBrowsePath browser(&owner, buffer, sizeof buffer);
  EXPECT_EQ(browser.Execute(), IDOK);
  EXPECT_EQ(buffer, "c:\\deep\\" + name);
  EXPECT_EQ(inside, (std::vector<std::string>{"..", "[-c-]", "[-e-]", "below"}));
}

TEST_F(PathDialogs, ANameWithAControlCharacterIsListedButNotEntered) {
  drive->MakeDir("ctl/bad\nname");
#ifdef TARVIX20
  // The DOS search shows the name's 8.3 alias, which holds none and can be entered.
  const std::string line = LowerAscii(platform::ShortName("bad\nname"));
  // The expectations of this branch hold only if the alias is free of control characters, so the
  // test stops here if it is not.
  ASSERT_FALSE(HasControlCharacters(line));
  const std::string entered = "c:\\ctl\\" + line;
  const std::vector<UINT> beeped;
#else
  const std::string line = "bad\nname";
  // The double-click is refused with a beep and the path stays where it was; the OK that follows
  // returns the starting directory.
  const std::string entered = "c:\\ctl";
  const std::vector<UINT> beeped = {MB_ICONEXCLAMATION};
#endif
  char buffer[512] = "c:\\ctl";
  std::string shown;
  SetModalRunner([&](TDialog& dialog) {
    auto& browser = static_cast<RFTPBrowsePath&>(dialog);
    DoubleClickLine(browser, line.c_str());
    shown = browser.GetPathEdit()->GetText();
    dialog.CmOk();
  });
  RFTPBrowsePath browser(&owner, buffer, sizeof buffer);
  EXPECT_EQ(browser.Execute(), IDOK);
  EXPECT_EQ(shown, entered);
  EXPECT_EQ(beeps, beeped);
  EXPECT_EQ(buffer, entered);
}

TEST_F(PathDialogs, BrowserStartsAtTheCurrentDirectoryWhenEmpty) {
  // An empty buffer makes the browser fall back on the current directory, so that is set to
  // something other than the root.
  ASSERT_EQ(platform::DriveSetCurrentDirectory("c:\\data\\sub1"), 0);
  char buffer[512] = "";
  std::string shown;
  SetModalRunner([&](TDialog& dialog) {
    shown = static_cast<RFTPBrowsePath&>(dialog).GetPathEdit()->GetText();
    dialog.CmOk();
  });
  RFTPBrowsePath browser(&owner, buffer, sizeof buffer);
  EXPECT_EQ(browser.Execute(), IDOK);
  EXPECT_EQ(shown, "c:\\data\\sub1");
  EXPECT_STREQ(buffer, "c:\\data\\sub1");
}

TEST_F(PathDialogs, DoubleClicksWalkTheTree) {
  struct Case {
    const char* Start;
    const char* Line;
    const char* Then;
  } cases[] = {
      {"c:\\data", "..", "c:\\"},
      {"c:\\data\\sub1", "..", "c:\\data"},
      {"c:\\data", "[-e-]", "e:\\"},
      {"c:\\data", "sub2", "c:\\data\\sub2"},
      {"c:\\", "data", "c:\\data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Start) + " " + c.Line);
    char buffer[512];
    std::strcpy(buffer, c.Start);
    std::string shown;
    SetModalRunner([&](TDialog& dialog) {
      auto& browser = static_cast<RFTPBrowsePath&>(dialog);
      DoubleClickLine(browser, c.Line);
      shown = browser.GetPathEdit()->GetText();
      // One OK is enough here, because the double-click has already listed the path that the edit
      // shows.
      dialog.CmOk();
    });
    RFTPBrowsePath browser(&owner, buffer, sizeof buffer);
    EXPECT_EQ(browser.Execute(), IDOK);
    EXPECT_EQ(shown, c.Then);
    EXPECT_STREQ(buffer, c.Then);
  }
}

TEST_F(PathDialogs, OkOnATypedPathShowsItFirst) {
  char buffer[512] = "c:\\data";
  std::vector<std::string> firstListing;
  bool openAfterFirstOk = false;
  SetModalRunner([&](TDialog& dialog) {
    auto& browser = static_cast<RFTPBrowsePath&>(dialog);
    // Typed text that has not been listed yet takes two presses of OK. The first turns "c:" into
    // "c:\", lists that directory and leaves the dialog open; the second returns it.
    TypePath(browser.GetPathEdit(), "c:");
    dialog.CmOk();
    openAfterFirstOk = dialog.IsRunning();
    EXPECT_EQ(browser.GetPathEdit()->GetText(), "c:\\");
    firstListing = Lines(*browser.GetDirectoryList());
    dialog.CmOk();
  });
  RFTPBrowsePath browser(&owner, buffer, sizeof buffer);
  EXPECT_EQ(browser.Execute(), IDOK);
  EXPECT_TRUE(openAfterFirstOk);
  EXPECT_EQ(firstListing, (std::vector<std::string>{"[-c-]", "[-e-]", "data"}));
  EXPECT_STREQ(buffer, "c:\\");
}

TEST_F(PathDialogs, BrowseFromTheRulePath) {
  char buffer[512] = "c:\\data";
  SetModalRunner([&](TDialog& dialog) {
    // The same lambda answers both dialogs. It is entered a second time while the first call still
    // waits in EvCommand, and the type of the dialog tells the two apart.
    if (auto* browser = dynamic_cast<RFTPBrowsePath*>(&dialog)) {
      DoubleClickLine(*browser, "sub1");
      dialog.CmOk();
      return;
    }
    auto& paths = static_cast<RFTPAddPath&>(dialog);
    // Command 200 is the Browse button. The call returns only when the browser has closed, so the
    // chosen path can be checked straight after it.
    dialog.EvCommand(200, nullptr, BN_CLICKED);
    EXPECT_EQ(paths.GetPathEdit()->GetText(), "c:\\data\\sub1");
    dialog.CmOk();
  });
  RFTPAddPath dialog(&owner, buffer, 511);
  EXPECT_EQ(dialog.Execute(), IDOK);
  EXPECT_STREQ(buffer, "c:\\data\\sub1");
}

TEST_F(PathDialogs, BrowserPicture) {
  char buffer[512] = "c:\\data";
  SetModalRunner([&](TDialog& dialog) {
    auto& browser = static_cast<RFTPBrowsePath&>(dialog);
    browser.GetDirectoryList()->SetSelIndex(browser.GetDirectoryList()->FindExactString("sub1", -1));
    EXPECT_EQ(browser.GetCaption(), "Browse Directories");
    EXPECT_EQ(static_cast<QLineEdit*>(browser.GetPathEdit()->GetWidget())->text(), "c:\\data");
    auto* view = static_cast<QListWidget*>(browser.GetDirectoryList()->GetWidget());
    // The rows are "..", the two drives, sub1 and sub2. A failure here also skips the use of
    // currentItem below.
    ASSERT_EQ(view->count(), 5);
    EXPECT_EQ(view->currentItem()->text(), "sub1");
    EXPECT_EQ(CutOffTexts(browser.GetWidget()), std::vector<std::string>{});
    EXPECT_TRUE(SavePicture(browser.GetWidget(), "browse-path"));
  });
  RFTPBrowsePath browser(&owner, buffer, sizeof buffer);
  browser.Execute();
}

TEST_F(PathDialogs, RulePathAndNewNamePictures) {
  char path[512] = "c:\\data\\sub1";
  SetModalRunner([&](TDialog& dialog) {
    auto& paths = static_cast<RFTPAddPath&>(dialog);
    EXPECT_EQ(paths.GetCaption(), "Path Name");
    EXPECT_EQ(static_cast<QLineEdit*>(paths.GetPathEdit()->GetWidget())->text(), "c:\\data\\sub1");
    EXPECT_EQ(paths.ControlWithId(200)->GetText(), "&Browse");
    EXPECT_EQ(CutOffTexts(paths.GetWidget()), std::vector<std::string>{});
    EXPECT_TRUE(SavePicture(paths.GetWidget(), "add-path"));
  });
  RFTPAddPath paths(&owner, path, 511);
  paths.Execute();

  char name[RFTPNewName::NameSize] = "carol";
  // The earlier lambda casts to RFTPAddPath, so it has to be replaced before a dialog of another
  // type is executed.
  SetModalRunner([&](TDialog& dialog) {
    auto& naming = static_cast<RFTPNewName&>(dialog);
    EXPECT_EQ(naming.GetCaption(), "New Name");
    EXPECT_EQ(static_cast<QLineEdit*>(naming.GetNameEdit()->GetWidget())->text(), "carol");
    EXPECT_EQ(CutOffTexts(naming.GetWidget()), std::vector<std::string>{});
    EXPECT_TRUE(SavePicture(naming.GetWidget(), "new-name"));
  });
  RFTPNewName naming(&owner);
  naming.SetTransferBuffer(name);
  naming.Execute();
}

TEST_F(PathDialogs, NewNameAsTypedWithinItsLimit) {
  // Blanks around a name are kept, unlike those around a path. Of 60 pasted letters the edit takes
  // 49, and Cancel leaves "before" in the buffer.
  struct Case {
    QString Typed;
    int Answer;
    std::string Returned;
  } cases[] = {
      {"  Bob Smith ", IDOK, "  Bob Smith "},
      {QString(60, u'n'), IDOK, std::string(49, 'n')},
      {"carol", IDCANCEL, "before"},
  };
  for (const Case& c : cases) {
    char name[RFTPNewName::NameSize] = "before";
    SetModalRunner([&](TDialog& dialog) {
      auto* line = static_cast<QLineEdit*>(static_cast<RFTPNewName&>(dialog).GetNameEdit()->GetWidget());
      line->selectAll();
      operator_input::Paste(line, c.Typed);
      dialog.EvCommand(c.Answer, nullptr, BN_CLICKED);
    });
    RFTPNewName dialog(&owner);
    dialog.SetTransferBuffer(name);
    EXPECT_EQ(dialog.Execute(), c.Answer);
    // The right side is a std::string, so the characters are compared and not the address of the
    // array.
    EXPECT_EQ(name, c.Returned);
  }
}

}  // namespace
