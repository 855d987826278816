// MessageBeep goes through a hook, so tests can see which warning sounds.
#pragma once

#include <functional>

#include "platform/windows.h"

// While set, MessageBeep calls the hook with its type instead of sounding.
using TBeepHook = std::function<void(UINT type)>;
void SetBeepHook(TBeepHook hook);
