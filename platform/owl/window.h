// The class library's window object over a Qt widget. Every window gets a handle of the message
// core whose procedure hands the numbered messages to WindowProc, so parts that know only the
// handle can send and post to it. Destroying the window kills the handle first: what is sent to it
// afterwards is dropped.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/non_copyable.h"
#include "platform/windows.h"

#define WM_SIZE 0x0005

struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

class TWindow : private NonCopyable {
 public:
  explicit TWindow(TWindow* parent = nullptr, const char* title = nullptr,
                   HINSTANCE module = nullptr);
  virtual ~TWindow();

  // Makes the widget and the handle, then runs SetupWindow (whose base creates the children).
  bool Create();
  HWND GetHandle() const { return HWindow; }
  TWindow* GetParentObject() const { return Parent; }
  HINSTANCE GetModule() const { return Module; }
  QWidget* GetWidget() const { return Widget.data(); }
  // In the order they were made.
  const std::vector<TWindow*>& GetChildren() const { return Children; }

  // The close path of File > Exit, the close box and WM_CLOSE: CanClose, then Destroy. Returns
  // true when the window went.
  bool CloseWindow(int result = 0);
  // Kills the handle, then the widget with its children's widgets.
  virtual void Destroy();
  bool IsDestroyed() const { return Destroyed; }

  // Base: creates the children that have no window yet.
  virtual void SetupWindow();
  // Base: every child may close.
  virtual bool CanClose();
  // Numbered messages to the handle. The base runs the close path for WM_CLOSE and hands
  // WM_COMMAND to EvCommand; everything else returns 0.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual void EvCommand(UINT id, HWND control, UINT notifyCode);
  // Called after the widget's size changed (WM_SIZE).
  virtual void EvSize();
  // WM_DESTROY: called once when the window is destroyed, before its handle goes and while its
  // widget still shows where it was; not called when the object is deleted with its window.
  virtual void EvDestroy();

  void SetCaption(const char* caption);
  std::string GetCaption() const;
  virtual void MoveWindow(int x, int y, int width, int height, bool repaint = false);
  // Moves the window's outer edge to x, y keeping its size (SWP_NOSIZE): screen coordinates for
  // a top-level window, the parent's client coordinates for a child.
  void SetWindowPos(int x, int y);
  // The outer edges in screen coordinates, also for a child window (frame included for a
  // top-level window).
  TRect GetWindowRect() const;
  TRect GetClientRect() const;
  void Show(int command);
  bool IsIconic() const;
  bool IsZoomed() const;
  bool IsWindowVisible() const;
  void SetFocus();
  // Enabling holds before the window exists too: it is made in that state.
  void EnableWindow(bool enable);
  bool IsWindowEnabled() const;

 protected:
  // Makes this window's widget; the base makes a plain child widget of the parent's.
  virtual QWidget* CreateWidget(QWidget* parentWidget);
  // Where children's widgets go.
  virtual QWidget* ChildParentWidget() const { return Widget.data(); }
  // Makes a window that was made without a parent a child of this one.
  void AdoptChild(TWindow* child);

  HWND HWindow = nullptr;
  TWindow* Parent;
  std::string Title;
  HINSTANCE Module;
  QPointer<QWidget> Widget;
  std::vector<TWindow*> Children;
  bool Destroyed = false;
  bool ClientEdge = false;  // a sunken edge around the window (WS_EX_CLIENTEDGE)
  // A window of its own above its parent's (an owned overlapped window), not a child inside it;
  // it goes with its parent and is destroyed, never just hidden, when its close box is used.
  bool OwnedTopLevel = false;
  bool Enabled = true;

 private:
  static LRESULT HandleProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool Closing = false;
};
