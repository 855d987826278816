#include "platform/owl/beep.h"

#include <QApplication>

namespace {

TBeepHook& Hook() {
  static TBeepHook hook;
  return hook;
}

}  // namespace

void SetBeepHook(TBeepHook hook) { Hook() = std::move(hook); }

BOOL MessageBeep(UINT type) {
  if (Hook()) Hook()(type);
  else if (qApp) QApplication::beep();
  return TRUE;
}
