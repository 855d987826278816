// The settings of GLOBAL the frame reads as it starts. Each is read from one table row (key,
// the text read when it is missing, the rule its value is read by, and where it goes), so the
// frame's start-up reads the file the way the key table spells it.
#pragma once

struct RStartupSettings {
  bool StartIconic;    // start minimised
  bool Invisible;      // start hidden; wins over StartIconic
  bool Logging;        // log to the Logfile
  bool Security;       // ask the account database; off, every question is answered yes
  bool CheckAnonPass;  // an anonymous password must look like a mail address
  int LogMask;         // the LM_ bits of the eight Log* keys
};

// The settings of the file at iniPath; every one its default when the key is missing (all of them
// when iniPath is empty).
RStartupSettings ReadStartupSettings(const char* iniPath);
