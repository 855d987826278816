// A frame window with one client window filling it, a menu bar and decorations at its edges
// (the message bar at the bottom). It keeps its last normal placement on every move and resize
// while it is neither minimised nor maximised.
#pragma once

#include <memory>

#include "platform/owl/menu.h"
#include "platform/owl/window.h"

class TDecoratedFrame : public TWindow {
 public:
  enum TLocation { Top, Bottom };
  TDecoratedFrame(TWindow* parent, const char* title, TWindow* clientWindow,
                  bool trackMenuSelection = false, HINSTANCE module = nullptr);
  ~TDecoratedFrame() override;

  TWindow* GetClientWindow() const { return ClientWindow; }
  // Inserts a decoration; the frame takes its window with it.
  void Insert(TWindow& decoration, TLocation location);
  // The frame owns the menu.
  void AssignMenu(TMenu* menu);
  TMenu* GetMenu() const { return Menu.get(); }
  // The last normal left, top, width and height (the current ones while the frame is neither
  // minimised nor maximised).
  TRect GetNormalPlacement() const;
  void SetIcon(const class QIcon& icon);

  void SetupWindow() override;
  void MoveWindow(int x, int y, int width, int height, bool repaint = false) override;

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;
  QWidget* ChildParentWidget() const override;

 private:
  friend class FrameWidget;
  static void MenuCommand(void* context, UINT id);
  void Moved();
  TWindow* ClientWindow;
  std::vector<std::pair<TWindow*, TLocation>> Decorations;
  std::unique_ptr<TMenu> Menu;
  TRect NormalPlacement;
};
