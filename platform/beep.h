// Who answers MessageBeep: the class-library stand-in installs a hook that sounds the beep (or
// records it, in tests); without a hook MessageBeep is silent.
#pragma once

#include <functional>

#include "platform/windows.h"

namespace platform {

// Replaces the hook; an empty function removes it.
void SetBeepHook(std::function<void(UINT type)> hook);

}  // namespace platform
