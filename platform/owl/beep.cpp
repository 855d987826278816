/*
 * Installs a hook that sounds beeps through Qt; an empty replacement hook reinstalls it.
 */
#include "platform/owl/beep.h"

#include <QApplication>

#include "platform/beep.h"

void UseScreenBeep() {
  platform::SetBeepHook([](UINT) {
    if (qApp) QApplication::beep();
  });
}

void SetBeepHook(TBeepHook hook) {
  if (hook) platform::SetBeepHook(std::move(hook));
  else UseScreenBeep();
}
