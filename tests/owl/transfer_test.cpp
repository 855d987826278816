// Transfer buffers: a dialog filled from a record at set-up and read back into it by OK, piece
// by piece in the order its controls were made; button states as wide as the build's int.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "owl/control_dialog.h"
#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/static.h"

namespace {

// Checks that a dialog fills its controls from a plain record and writes them back when it ends
// with IDOK, but not with IDCANCEL. The record's members stand in the order in which SampleDialog
// makes its controls, and the assertions pin their offsets for either width of NativeUInt. A modal
// runner takes the place of the operator: Execute hands it the dialog, and it checks the controls,
// changes them and sends the answer.
struct SampleRecord {
  NativeUInt Enable;
  NativeUInt First;
  NativeUInt Second;
  char Name[7];
  char Note[4];
};
#ifdef TARVIX20
// Three states of two bytes put Name at 6; in the other build three of four bytes put it at 12.
static_assert(sizeof(NativeUInt) == 2);
static_assert(offsetof(SampleRecord, Name) == 6);
#else
static_assert(sizeof(NativeUInt) == 4);
static_assert(offsetof(SampleRecord, Name) == 12);
#endif
static_assert(offsetof(SampleRecord, Note) == offsetof(SampleRecord, Name) + 7);

// A control added here needs its member at the same place in SampleRecord. The TStatic has none.
struct SampleDialog : ControlDialog {
  SampleDialog() {
    Enable = new TCheckBox(this, 101, "Enable", 5, 5, 80, 10);
    new TStatic(this, -1, "takes no room", 5, 15, 80, 10);
    First = new TRadioButton(this, 102, "First", 5, 25, 80, 10);
    Second = new TRadioButton(this, 103, "Second", 5, 35, 80, 10);
    // The size counts the closing null, so "abc" just fills the four bytes of Note.
    Name = new TEdit(this, 104, "", 5, 45, 80, 12, sizeof(SampleRecord::Name));
    Note = new TEdit(this, 105, "", 5, 60, 80, 12, sizeof(SampleRecord::Note));
    new TButton(this, IDOK, "OK", 5, 80, 40, 14, true);
  }
  TCheckBox* Enable;
  TRadioButton *First, *Second;
  TEdit *Name, *Note;
};

TEST(TransferBuffer, FilledAtSetUpAndReadBackByOkOnly) {
  TestQtApplication();
  struct Case {
    const char* Name;
    int Answer;  // IDOK or IDCANCEL
  } cases[] = {{"ok", IDOK}, {"cancel", IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SampleRecord record;
    std::memset(&record, 0, sizeof record);
    record.Enable = 1;
    record.Second = 1;
    std::strcpy(record.Name, "bob");
    std::strcpy(record.Note, "abc");
    SampleRecord before = record;

    SetModalRunner([&](TDialog& opened) {
      // The cast holds because the only dialog executed while this runner is set is a
      // SampleDialog.
      auto& dialog = static_cast<SampleDialog&>(opened);
      EXPECT_EQ(dialog.Enable->GetCheck(), 1);
      EXPECT_EQ(dialog.First->GetCheck(), 0);
      EXPECT_EQ(dialog.Second->GetCheck(), 1);
      EXPECT_EQ(dialog.Name->GetText(), "bob");
      EXPECT_EQ(dialog.Note->GetText(), "abc");
      dialog.Enable->SetCheck(0);
      dialog.First->SetCheck(1);
      dialog.Second->SetCheck(0);
      dialog.Name->SetText("alice");
      dialog.Note->SetText("x");
      dialog.EvCommand(c.Answer, nullptr, BN_CLICKED);
    });
    SampleDialog dialog;
    dialog.SetTransferBuffer(&record);
    EXPECT_EQ(dialog.Execute(), c.Answer);
    // The runner refers to this pass's c, so it is taken away before the pass ends.
    SetModalRunner(nullptr);
    if (c.Answer == IDCANCEL) {
      EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
      continue;
    }
    EXPECT_EQ(record.Enable, 0);
    EXPECT_EQ(record.First, 1);
    EXPECT_EQ(record.Second, 0);
    EXPECT_STREQ(record.Name, "alice");
    EXPECT_STREQ(record.Note, "x");
  }
}

}  // namespace
