// The Qt widgets behind the class library's windows: each hands its size changes and close
// requests back to its window object. Internal to the stand-in.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QMainWindow>
#include <QWidget>

class TWindow;
class TDecoratedFrame;
class TDialog;

class ChildWidget : public QFrame {
 public:
  ChildWidget(TWindow* owner, QWidget* parent) : QFrame(parent), Owner(owner) {}

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  TWindow* Owner;
};

class FrameWidget : public QMainWindow {
 public:
  explicit FrameWidget(TDecoratedFrame* owner) : Owner(owner) {}
  void Forget() { Owner = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  TDecoratedFrame* Owner;
};

class DialogWidget : public QDialog {
 public:
  DialogWidget(TDialog* owner, QWidget* parent) : QDialog(parent), Owner(owner) {}
  void Forget() { Owner = nullptr; }
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TDialog* Owner;
};
