/*
 * Sets a global flag for each known argument by its second character alone, so -h, /H and -hidden
 * all hide the frame; ReadSwitches sets flags and never clears one.
 */
#include "ui/switches.h"

#include <cctype>

int StartHiddenSwitch = 0;
int StartIconicSwitch = 0;
int NoExitQuestionSwitch = 0;

void ReadSwitches(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Only the second character counts; an empty argument has none.
    if (!argument || !argument[0] || !argument[1]) continue;
    switch (std::toupper(static_cast<unsigned char>(argument[1]))) {
      case 'H': StartHiddenSwitch = 1; break;
      case 'I': StartIconicSwitch = 1; break;
      case 'U': NoExitQuestionSwitch = 1; break;
      default: break;
    }
  }
}
