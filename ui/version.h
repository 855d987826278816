// The version texts of the two builds.
#pragma once

#ifdef TARVIX20
#define TARVIX_VERSION_TEXT "Version 2.1 (16-bit)"
#else
#define TARVIX_VERSION_TEXT "Version 2.1 (32-bit)"
#endif
