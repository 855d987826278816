// The command-line switches: each argument's second character, in any case.
#pragma once

extern int StartHiddenSwitch;     // H: the frame starts hidden
extern int StartIconicSwitch;     // I: the frame starts minimised
extern int NoExitQuestionSwitch;  // U: closing never asks about connected users

// Reads the arguments after the program name (argv[0]); others are ignored.
void ReadSwitches(int argc, char* argv[]);
