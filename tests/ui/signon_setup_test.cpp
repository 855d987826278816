// Setup > Signon/off... on the real frame: what the dialog shows, the lines the operator's
// blocks become in section SIGNONOFF, and what clients get after OK: the next one the new
// sign-on lines, one connected before the new sign-off lines at QUIT.
#include <QFontInfo>
#include <QPlainTextEdit>

#include "platform/owl/edit.h"
#include "ui/menu_ids.h"
#include "ui/setup_dialog_fixture.h"
#include "ui/signon_dialog.h"

namespace {

using managertest::RawClient;

// These ids serve only the font check; the texts are reached through the dialog's own
// GetSignOnEdit and GetSignOffEdit.
const int kSignOnEdit = 101;
const int kSignOffEdit = 102;

// Plays whole visits to the dialog. RunSetup sends the menu command and hands the opened dialog to
// a lambda, Type fills an edit, and CmOk or CmCancel ends the visit. TypeBlocks is one such visit
// that ends with OK. The tests then compare the bytes of the INI file with the replies of raw
// clients, so both the stored text and the text in force are checked.
class SignOnSetup : public SetupDialogFixture {
 public:
  // The empty SignOn2 sits between two filled lines, so it must be shown and sent as a line of its
  // own. With these three lines the greeting has four: the server's banner and then the three.
  static std::string SignIni() {
    return Ini() +
           "[SIGNONOFF]\r\nSignOn1=Welcome to %h\r\nSignOn2=\r\nSignOn3=Uploads go to /incoming\r\n"
           "SignOff1=Bye, see you soon\r\n";
  }
  // Runs the setup with the operator typing the blocks (null: that edit untouched).
  void TypeBlocks(const char* signOn, const char* signOff) {
    // RunSetup returns only after the command has been handled, so the lambda may hold the two
    // arguments by reference. It also fails the test if no dialog of this type came up.
    RunSetup<RFTPSetupSignDialog>(CM_SETUPSIGNONOFF, [&](RFTPSetupSignDialog& d) {
      Type(d.GetSignOnEdit(), signOn);
      Type(d.GetSignOffEdit(), signOff);
      d.CmOk();
    });
  }
  // The operator replaces the edit's whole text.
  static void Type(TEdit* edit, const char* text) {
    // An empty string is not null: it goes on to clear the edit, and an OK then removes the lines
    // of that block from the file.
    if (!text) return;
    auto* widget = static_cast<QPlainTextEdit*>(edit->GetWidget());
    // The bytes are taken as UTF-8, so "\xc3\xbc" arrives in the edit as one character, not two.
    // The cast above is unchecked and needs an edit whose widget is a QPlainTextEdit.
    widget->setPlainText(QString::fromUtf8(text));
  }
  // The server speaks first on a new connection. Read this reply before the first Command, or the
  // greeting would still be waiting when the command's answer is read.
  std::vector<std::string> Greeting(RawClient& client) { return client.ReadReply(); }
};

TEST_F(SignOnSetup, ShowsTheLinesInAFixedFontAndIsPhotographed) {
  StartSetup(SignIni());
  RunSetup<RFTPSetupSignDialog>(CM_SETUPSIGNONOFF, [&](RFTPSetupSignDialog& d) {
    EXPECT_EQ(d.GetCaption(), "Setup Signon/Signoff Text");
    // Each stored line is shown with a return after it, the last one too, and the empty SignOn2
    // gives the two returns in a row. The %h stays as typed, since the operator edits the raw
    // text.
    EXPECT_EQ(d.GetSignOnEdit()->GetText(),
              "Welcome to %h\r\n\r\nUploads go to /incoming\r\n");
    EXPECT_EQ(d.GetSignOffEdit()->GetText(), "Bye, see you soon\r\n");
    // Filling the edits when the dialog opens must not count as a change by the operator.
    EXPECT_FALSE(d.GetSignOnEdit()->IsModified());
    EXPECT_FALSE(d.GetSignOffEdit()->IsModified());
    // QFontInfo tells about the font really in use, while the widget's QFont holds only what was
    // asked for.
    for (int id : {kSignOnEdit, kSignOffEdit})
      EXPECT_TRUE(QFontInfo(d.ControlWithId(id)->GetWidget()->font()).fixedPitch());
    Photograph(d, "signon-setup");
  });
}

TEST_F(SignOnSetup, TypedBlocksBecomeTheStoredLines) {
  // Two-byte characters after one byte: 150 bytes would end inside the 75th character.
  std::string umlauts = "x", cutUmlauts = "x";
  for (int i = 0; i < 100; ++i) umlauts += "\xc3\xbc";
  // This gives 1 + 74 * 2 = 149 bytes, the longest run of whole characters that fits in 150. The
  // expected line is therefore one byte shorter than the limit.
  for (int i = 0; i < 74; ++i) cutUmlauts += "\xc3\xbc";
  struct Case {
    const char* Name;
    std::string SignOn;
    std::vector<std::string> Stored;  // SignOn1.. as written
  } cases[] = {
      {"two lines and a final return", "first\nsecond\n", {"first", "second"}},
      {"an empty line before the final return stays", "first\n\n", {"first", ""}},
      {"an empty line inside the block stays", "a\n\nb", {"a", "", "b"}},
      {"trailing blanks and tabs go, leading ones stay", "  lead \t \nblanks   \n", {"  lead", "blanks"}},
      {"U+009F goes at the end only", "x\xc2\x9f \xc2\x9f\nmid\xc2\x9f" "dle\n", {"x", "mid\xc2\x9f" "dle"}},
      // A character whose last byte is 0x9F is no U+009F.
      {"a character ending in byte 9F stays whole", "Pa\xc5\x9f\n", {"Pa\xc5\x9f"}},
      {"a long line is cut to 150 bytes", std::string(200, 'x') + "\n", {std::string(150, 'x')}},
      {"the cut never splits a character", umlauts + "\n", {cutUmlauts}},
  };
  // One frame serves all the cases, so each starts from the lines the case before it left. A block
  // of two lines thus also has to clear away a third one stored earlier.
  StartSetup(SignIni());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TypeBlocks(c.SignOn.c_str(), nullptr);
    const std::string ini = drive->ReadIni();
    std::string expected = "[SIGNONOFF]\r\n";
    // The keys count from 1. The header, the new lines and the untouched sign-off line are
    // searched for as one piece, so a stray key between them or another order fails too.
    for (size_t i = 0; i < c.Stored.size(); ++i)
      expected += "SignOn" + std::to_string(i + 1) + "=" + c.Stored[i] + "\r\n";
    expected += "SignOff1=Bye, see you soon\r\n";
    EXPECT_NE(ini.find(expected), std::string::npos) << ini;
    // This is the first number past the stored lines. For "first" and "second" it is SignOn3,
    // which the starting file did hold.
    EXPECT_EQ(ini.find("SignOn" + std::to_string(c.Stored.size() + 1) + "="), std::string::npos);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SignOnSetup, ClientsGetTheNewLinesAfterOkOnly) {
  StartSetup(SignIni());
  // This client connects while the old text is in force and stays connected until its QUIT further
  // down, after the text has changed.
  RawClient before("127.0.0.1", Port());
  ASSERT_TRUE(before.Connected());
  EXPECT_EQ(Greeting(before).size(), 4u);

  // OK without typing writes nothing and reloads nothing.
  const std::string untouched = drive->ReadIni();
  RunSetup<RFTPSetupSignDialog>(CM_SETUPSIGNONOFF, [&](RFTPSetupSignDialog& d) { d.CmOk(); });
  EXPECT_EQ(drive->ReadIni(), untouched);
  // Cancel after typing writes nothing either.
  RunSetup<RFTPSetupSignDialog>(CM_SETUPSIGNONOFF, [&](RFTPSetupSignDialog& d) {
    Type(d.GetSignOnEdit(), "never\n");
    d.CmCancel();
  });
  EXPECT_EQ(drive->ReadIni(), untouched);

  TypeBlocks("Hello   \nsecond line\n", "Come back\t\nsoon\n");
  EXPECT_EQ(Value("SIGNONOFF", "SignOn1"), "Hello");
  // The old block had three lines and the new one has two, so the third key must be gone from the
  // file.
  EXPECT_EQ(Value("SIGNONOFF", "SignOn3"), "<missing>");
  RawClient after("127.0.0.1", Port());
  // In a reply of several lines each line but the last has a hyphen after the code. The banner
  // comes first, and the blanks typed after "Hello" are not sent.
  EXPECT_EQ(Greeting(after),
            (std::vector<std::string>{"220-Tarvix FTP-Server v2.1 for WinSock ready...",
                                      "220-Hello", "220 second line"}));
  EXPECT_EQ(before.Command("QUIT"), (std::vector<std::string>{"221-Come back", "221 soon"}));

  // Clearing both blocks removes every line: the plain goodbye.
  TypeBlocks("", "");
  const std::string ini = drive->ReadIni();
  // The search heeds case, so a section header SIGNONOFF left in the file would not match; only
  // the keys would.
  EXPECT_EQ(ini.find("SignOn"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("SignOff"), std::string::npos) << ini;
  EXPECT_EQ(after.Command("QUIT"), (std::vector<std::string>{"221 Goodbye!"}));
  RawClient last("127.0.0.1", Port());
  // With no sign-on lines the banner is also the last line, so its code is followed by a blank and
  // not a hyphen.
  EXPECT_EQ(Greeting(last),
            (std::vector<std::string>{"220 Tarvix FTP-Server v2.1 for WinSock ready..."}));
}

TEST_F(SignOnSetup, AWriteThatFailsIsToldAndTheOldTextStays) {
  StartSetup(SignIni());
  // The mode makes the save fail but leaves the file readable, so its text can still be compared.
  chmod(drive->IniPath().c_str(), 0444);
  const std::string before = drive->ReadIni();
  TypeBlocks("new sign-on\n", nullptr);
  // The mode is put back before the checks, because the ASSERT below may leave the test early.
  chmod(drive->IniPath().c_str(), 0600);
  EXPECT_EQ(drive->ReadIni(), before);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, "Setup Signon/Signoff Text");
  EXPECT_EQ(boxes[0].Text, "Cannot write the signon and signoff text to " + drive->IniPath() +
                               "\nThe text in force is not changed!");
  // The failed save must not reach the running server either: a new client still gets the banner
  // and the three old lines.
  RawClient client("127.0.0.1", Port());
  EXPECT_EQ(client.ReadReply().size(), 4u);
  EXPECT_EQ(client.Command("QUIT"), (std::vector<std::string>{"221 Bye, see you soon"}));
}

}  // namespace
