// The records of the user option dialogs: each is the dialog's transfer buffer and a field of
// the user and group editor. Fields follow each other without gaps in the order the dialog
// makes its controls: a check box or radio button takes one int of the build (16 bits in
// TARVIX20), 1 checked and 0 not; an edit takes its text limit plus the terminator.
#pragma once

#include <cstddef>

#include "platform/windows.h"

struct RUserMiscStr {
  NativeInt Disable;           // check box 101 "Disable account"
  NativeInt RelPaths;          // check box 103 "Show path relative to homedir"
  NativeInt HideHidden;        // check box 104 "Hide 'hidden' files"
  NativeInt AlwaysAllowLogin;  // check box 105: login beyond the user limit
  char LoginMesFile[160];      // edit 102, lower case
};

struct RUserRatiosStr {
  NativeInt Enable;           // check box 101 "Enable U/D ratios"
  NativeInt FilesPerSession;  // radio buttons 102 to 105: what the credit counts
  NativeInt BytesPerSession;
  NativeInt FilesOverall;
  NativeInt BytesOverall;
  char RatioUp[7];            // edit 106: uploads ...
  char RatioDown[7];          // edit 107: ... to downloads
  char RatiosCredit[25];      // edit 108: files, or kilobytes for the byte kinds
};

struct RUserQuotaStr {
  NativeInt Enable;       // check box 101 "Enable disk quotas"
  char QuotaMax[8];       // edit 102, kilobytes
  char QuotaCurrent[8];   // edit 103, kilobytes
};

static_assert(offsetof(RUserMiscStr, LoginMesFile) == 4 * sizeof(NativeInt));
static_assert(offsetof(RUserRatiosStr, RatioUp) == 5 * sizeof(NativeInt));
static_assert(offsetof(RUserRatiosStr, RatioDown) == offsetof(RUserRatiosStr, RatioUp) + 7);
static_assert(offsetof(RUserRatiosStr, RatiosCredit) == offsetof(RUserRatiosStr, RatioDown) + 7);
static_assert(offsetof(RUserQuotaStr, QuotaMax) == sizeof(NativeInt));
static_assert(offsetof(RUserQuotaStr, QuotaCurrent) == offsetof(RUserQuotaStr, QuotaMax) + 8);
#ifdef TARVIX20
static_assert(sizeof(NativeInt) == 2);
#else
static_assert(sizeof(NativeInt) == 4);
#endif
