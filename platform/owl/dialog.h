// Dialogs from templates built in code, with controls bound to ids. Execute runs the dialog
// modally in a loop of its own (the message core keeps being served); Create alone makes a
// modeless dialog, which its OK and Cancel close and destroy. Tests install a modal runner that
// gets the set-up modal dialog instead of the screen and answers it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/owl/window.h"

class QPainter;
class QDialog;

class TDialog;

// Button notifications and states.
#define BN_CLICKED 0
#define BF_UNCHECKED 0
#define BF_CHECKED 1

// What a control's Transfer does with its piece of a transfer buffer.
enum TTransferDirection { tdGetData, tdSetData, tdSizeData };

// A control of a dialog (or of any window), bound by id; positions and sizes in dialog units of
// the dialog's font. Notifications go to the parent as WM_COMMAND with MAKELONG(id, code) and
// the control's handle.
class TControl : public TWindow {
 public:
  // Static texts show their text as it stands (plain text, never markup).
  enum TKind { Static, CenteredStatic, RightStatic, CheckBox, RadioButton, PushButton,
               DefPushButton, GroupBox, OwnerDraw, Icon, Custom };
  TControl(TWindow* parent, int id, TKind kind, const char* text, int x, int y, int width,
           int height);
  int GetId() const { return Id; }
  TKind GetKind() const { return Kind; }
  // The caption or text; edits and combo boxes give their own.
  virtual void SetText(const char* text);
  virtual std::string GetText() const;
  // Check boxes and radio buttons: BF_CHECKED or BF_UNCHECKED. Only a click by the operator
  // notifies (BN_CLICKED); setting the state from the program does not.
  void SetCheck(int state);
  int GetCheck() const;
  // Resizes keeping left and top, in pixels.
  void Resize(int width, int height);
  // Owner-draw controls paint through this.
  virtual void ODADrawEntire(QPainter& painter);
  // Its piece of the dialog's transfer buffer at `buffer`: fills the control from it
  // (tdSetData), the piece from the control (tdGetData), or neither (tdSizeData); returns the
  // piece's size, 0 for controls that take no room. Check boxes and radio buttons take one
  // NativeUInt (16 bits in TARVIX20, as the 16-bit class library transfers a button state).
  virtual UINT Transfer(void* buffer, TTransferDirection direction);

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  // The pixel place of the control in its dialog's units.
  void PlaceWidget(QWidget* widget) const;
  // WM_COMMAND to the parent with this control's id and the code.
  void Notify(UINT code);
  // Radio buttons: the box whose other radio buttons a click unchecks (null: every radio
  // button of the parent without a box).
  TControl* Group = nullptr;

 private:
  void ClickRadio();
  // Radio buttons: the buttons of this one's group, in the order they were made.
  std::vector<TControl*> GroupButtons() const;
  // Radio buttons: Tab stops once in a group, at its checked button (at its first enabled one
  // when none is checked or the checked one is disabled); the group's other buttons take the
  // focus only from a click, an arrow key or a mnemonic. `made`: this button's widget while it
  // is being made.
  void UpdateGroupTabStop(QWidget* made = nullptr);
  // Radio buttons: the arrow keys' step to the next enabled button of the group (round at its
  // ends), which gets the focus and the check; false when there is none.
  bool MoveInGroup(int step);
  int Id;
  TKind Kind;
  std::string Text;
  int Check = 0;
  int X, Y, Width, Height;
};

class TDialog : public TWindow {
 public:
  // The template: caption, font size in points and place in dialog units.
  TDialog(TWindow* parent, const char* templateName, HINSTANCE module = nullptr);
  ~TDialog() override;

  const std::string& GetTemplateName() const { return TemplateName; }
  void SetTemplate(const char* caption, int fontPoints, int x, int y, int width, int height);
  TControl* ControlWithId(int id) const;
  // The record the controls are filled from at set-up and read back into by CmOk, piece by
  // piece in the order the controls were made (see TControl::Transfer). Not owned.
  void SetTransferBuffer(void* buffer) { TransferBuffer = buffer; }
  void* GetTransferBuffer() const { return TransferBuffer; }
  void TransferData(TTransferDirection direction);
  // The Tab key's order where the template's differs from the order the controls were made in
  // (which the transfer buffer follows): the controls with these ids, in this order.
  void SetTabOrder(const std::vector<int>& ids);
  // Base: the children's windows, the labels' mnemonics, then the controls filled from the
  // transfer buffer.
  void SetupWindow() override;

  // Runs modally: creates the window, SetupWindow, then the dialog's own loop (or the modal
  // runner) until CloseWindow; returns the result it was closed with (IDOK, IDCANCEL, ...).
  int Execute();
  // Ends a modal dialog with this result; closes a modeless one.
  void EndDialog(int result);
  bool IsRunning() const { return Running; }
  bool IsModeless() const { return Modeless; }

  // Buttons: IDOK runs CmOk, IDCANCEL CmCancel. The base CmOk asks CanClose, reads the controls
  // back into the transfer buffer and ends the dialog with IDOK; CmCancel ends it with IDCANCEL.
  virtual void CmOk();
  virtual void CmCancel();
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;

 private:
  friend class TControl;
  // A label's mnemonic moves the focus to the first control made after it that takes the focus.
  void LinkLabels();
  std::string TemplateName;
  std::string Caption;
  int FontPoints = 8;
  int Place[4] = {0, 0, 100, 100};
  bool Running = false;
  bool Modeless = false;  // made by Create without Execute
  int Result = IDCANCEL;
  void* TransferBuffer = nullptr;
};

// While set, Execute shows the set-up dialog without a loop of its own and calls the runner; the
// runner answers by calling the dialog's commands (CmOk, CmCancel, EvCommand) or EndDialog. A runner
// that returns with the dialog still open ends it with IDCANCEL.
using TModalRunner = std::function<void(TDialog& dialog)>;
void SetModalRunner(TModalRunner runner);

// Dialog units to pixels for a template font of this size.
int DialogUnitsX(int units, int fontPoints);
int DialogUnitsY(int units, int fontPoints);
