// The small dialogs the user and group editor opens, each run modally over what the editor
// holds; true when the operator closed it with OK (and the values or the buffer changed as he
// left them).
#pragma once

#include <cstddef>

#include "ui/user_group_entry.h"

class TWindow;

// The name of a new entry, typed into an empty buffer.
bool RunNewName(TWindow* parent, char* name, size_t size);
// A rule's path, checked for its form; at most size characters are filled in.
bool RunRulePath(TWindow* parent, char* path, size_t size);
// A directory picked by walking the drives.
bool RunBrowsePath(TWindow* parent, char* path, size_t size);
// The miscellaneous, ratio and quota options; true only when OK changed them.
bool RunMiscellaneous(TWindow* parent, RUserGroupValues& options);
bool RunRatios(TWindow* parent, RUserGroupValues& options);
bool RunQuota(TWindow* parent, RUserGroupValues& options);
