// The warning beep: the application sounds it on screen; tests put a hook of their own in its
// place to see which warning sounds.
#pragma once

#include <functional>

#include "platform/windows.h"

// While set, MessageBeep calls the hook with its type instead of sounding; an empty function
// goes back to the screen's beep.
using TBeepHook = std::function<void(UINT type)>;
void SetBeepHook(TBeepHook hook);
// MessageBeep sounds through Qt (the application object installs it).
void UseScreenBeep();
