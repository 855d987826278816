// The lines of the users and groups setup's entry list, and the sections they stand for. A user
// of IP home n (section USER=name@n) is listed as "[address] name", or with "[??? (n) ???]"
// when no home has that number; every other section is listed by its whole name.
#pragma once

#include <string>
#include <vector>

#include "ui/ip_home.h"

// What the Home IP box shows for "no home": the user is not bound to one.
inline constexpr char AllIPHomes[] = "<<All IP homes>>";

// "[address]" of home homeNr, or "[??? (n) ???]" when no home has the number.
std::string HomeText(RIPHomeList& homes, int homeNr);

// One line per section header of the kind ("USER=" or "GROUP="), as the file writes them, in
// file order; false when the file cannot be read. Only users get home lines, and only when homes
// are given.
bool ReadEntryLines(const char* iniPath, bool usersMode, RIPHomeList& homes,
                    std::vector<std::string>& lines);

// The home a Home IP text names: false for none (empty or AllIPHomes), else homeNr is its
// number, -1 when no home matches.
bool HomeOfText(const std::string& text, RIPHomeList& homes, int& homeNr);

// A list line split into its Home IP text (empty when none) and the name.
void SplitEntryLine(const std::string& line, std::string& homeText, std::string& name);
