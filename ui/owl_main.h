// The program's main routine after Qt has taken its own options from the command line.
#pragma once

int OwlMain(int argc, char* argv[]);
