// The number checks of the user option dialogs, read in the C locale whatever the process's
// locale: a field passes when its text begins with a number in range (what follows is not
// looked at); a refused field gets the focus, its text selected and the warning beep.
#pragma once

#include <cstdint>

class TEdit;

// An unsigned decimal, as "%lu" reads one (a minus sign never reads), within low to high.
bool FieldReadsUnsigned(const TEdit& field, uint64_t low, uint64_t high);
// A plain decimal (digits with at most one point, an optional sign) and nothing after it but
// blanks: no exponent, "inf", "nan" or hexadecimal, as the server reads a credit.
bool FieldReadsCredit(const TEdit& field);
void RefuseField(TEdit& field);
