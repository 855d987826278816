// What Kill User writes to TARVIX.INI besides the disconnection: a Bounce rule for the client's
// address and Enable=NO for the user's account. Each returns false when the write failed.
#pragma once

#include <string>

// Fills the first missing or empty IP-ACCESS Bounce<n> with address; earlier rules stay.
bool AddBounceRule(const char* iniPath, const char* address);
// Writes Enable=NO into the account's section (USER=name or USER=name@n).
bool DisableAccountSection(const char* iniPath, const std::string& section);
// Whether a user name may be disabled from the console: a name the user editor would store
// (IsStorableName), and never ALL, whose section holds the rules of every user.
bool IsDisableableUserName(const char* name);
