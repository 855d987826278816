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

// A control of a dialog, bound by id; positions and sizes in dialog units.
class TControl : public TWindow {
 public:
  // Static texts show their text as it stands (plain text, never markup).
  enum TKind { Static, CenteredStatic, CheckBox, PushButton, DefPushButton, GroupBox, OwnerDraw,
               Icon, RightStatic };
  TControl(TDialog* parent, int id, TKind kind, const char* text, int x, int y, int width,
           int height);
  int GetId() const { return Id; }
  TKind GetKind() const { return Kind; }
  void SetText(const char* text);
  std::string GetText() const;
  // Check boxes: 1 checked, 0 not.
  void SetCheck(int state);
  int GetCheck() const;
  // Resizes keeping left and top, in pixels.
  void Resize(int width, int height);
  // Owner-draw controls paint through this.
  virtual void ODADrawEntire(QPainter& painter);

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;

 private:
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

  // Runs modally: creates the window, SetupWindow, then the dialog's own loop (or the modal
  // runner) until CloseWindow; returns the result it was closed with (IDOK, IDCANCEL, ...).
  int Execute();
  // Ends a modal dialog with this result; closes a modeless one.
  void EndDialog(int result);
  bool IsRunning() const { return Running; }
  bool IsModeless() const { return Modeless; }

  // Buttons: IDOK runs CmOk, IDCANCEL CmCancel; the base versions end the dialog with that id.
  virtual void CmOk();
  virtual void CmCancel();
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;

 private:
  friend class TControl;
  std::string TemplateName;
  std::string Caption;
  int FontPoints = 8;
  int Place[4] = {0, 0, 100, 100};
  bool Running = false;
  bool Modeless = false;  // made by Create without Execute
  int Result = IDCANCEL;
};

// While set, Execute calls the runner with the set-up dialog instead of showing it; the runner
// answers by calling the dialog's commands (CmOk, CmCancel, EvCommand) or EndDialog. A runner
// that returns with the dialog still open ends it with IDCANCEL.
using TModalRunner = std::function<void(TDialog& dialog)>;
void SetModalRunner(TModalRunner runner);

// Dialog units to pixels for a template font of this size.
int DialogUnitsX(int units, int fontPoints);
int DialogUnitsY(int units, int fontPoints);
