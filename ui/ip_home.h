// One IP home as the setup dialogs show it: the n of IP-HOMES IP<n> and its dotted address.
#pragma once

#include <cstring>

#include "foundation/simple_list.h"

struct RIPHomeStr {
  int HomeNr;
  char IPText[20];
  // Homes are the same when their addresses are.
  bool operator==(const RIPHomeStr& other) const { return std::strcmp(IPText, other.IPText) == 0; }
};

using RIPHomeList = RSimpleList<RIPHomeStr>;
