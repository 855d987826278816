// The log filter bits; the configuration's Log* keys set them (ReadStartupSettings).
#pragma once

enum {
  LM_SYSTEMMES = 0x01,
  LM_FTPCOMMANDS = 0x02,
  LM_GETS = 0x04,
  LM_PUTS = 0x08,
  LM_SECURITYMES = 0x10,
  LM_FTPREPLIES = 0x20,
  LM_IPNAMES = 0x40,
  LM_DIRTYDETAILS = 0x80,
};

// What the screen log shows until start-up has read the file's Log* keys.
inline constexpr int STARTUP_LOG_MASK = LM_SYSTEMMES | LM_FTPCOMMANDS | LM_PUTS | LM_SECURITYMES;
