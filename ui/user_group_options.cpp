// The editor's small dialogs. The option and path dialogs are not there yet: their buttons do
// nothing, and a new entry is named in the name field (Store adds it).
#include "ui/user_group_options.h"

bool RunNewName(TWindow*, char*, size_t) { return false; }
bool RunRulePath(TWindow*, char*, size_t) { return false; }
bool RunBrowsePath(TWindow*, char*, size_t) { return false; }
bool RunMiscellaneous(TWindow*, RUserGroupValues&) { return false; }
bool RunRatios(TWindow*, RUserGroupValues&) { return false; }
bool RunQuota(TWindow*, RUserGroupValues&) { return false; }
