/* The record handed to a client verification library and its entry point. Plain C, so that
   operators can write their libraries in C as well as in C++. */
#ifndef TARVIX_SERVER_CLIENT_EVENT_H
#define TARVIX_SERVER_CLIENT_EVENT_H

#include <stddef.h>
#include <stdint.h>

/* RClientEventStr::Event: the question being asked. */
enum {
  CE_LOGIN_MES_FILE = 1,
  CE_HOME_DIR = 2,
  CE_PASSWORD = 3,
  CE_IP_ACCESS = 4,
  CE_WRITE_FILE = 5,
  CE_READ_FILE = 6,
  CE_DELETE_FILE = 7,
  CE_EXECUTE = 8,
  CE_LIST = 9,
  CE_CHANGE_DIR = 10,
  CE_REMOVE_DIR = 11,
  CE_MAKE_DIR = 12,
  CE_HIDE_HIDDEN = 13,
  CE_REL_PATHS = 14,
  CE_RATIOS = 15,
  CE_RATIO_DOWN = 16,
  CE_RATIO_UP = 17,
  CE_RATIOS_CREDIT = 18,
  CE_FREE_FILE = 19,
  CE_QUOTA_ENABLE = 20,
  CE_QUOTA_CURRENT = 21,
  CE_QUOTA_MAX = 22,
  CE_ALWAYS_ALLOW_LOGIN = 23
};

/* The 16-bit build's libraries see 16-bit Event and Result fields and return a 16-bit int. */
#ifdef TARVIX20
typedef int16_t RClientEventInt;
#else
typedef int32_t RClientEventInt;
#endif

typedef struct RClientEventStr {
  RClientEventInt Event;  /* CE_ code */
  RClientEventInt Result; /* 0 on the first call; non-zero for yes */
  char User[40];          /* without the IP-home suffix, terminated */
  char Data[512];         /* the question's Data; the library may change it */
  char IP[16];            /* the server-side address of the connection, dotted */
} RClientEventStr;

#ifdef __cplusplus
#define TARVIX_CLIENT_EVENT_ASSERT static_assert
#else
#define TARVIX_CLIENT_EVENT_ASSERT _Static_assert
#endif
#ifdef TARVIX20
TARVIX_CLIENT_EVENT_ASSERT(sizeof(RClientEventStr) == 572, "RClientEventStr is 572 bytes");
TARVIX_CLIENT_EVENT_ASSERT(offsetof(RClientEventStr, User) == 4, "User follows two 16-bit fields");
TARVIX_CLIENT_EVENT_ASSERT(offsetof(RClientEventStr, IP) == 556, "IP ends the record");
#else
TARVIX_CLIENT_EVENT_ASSERT(sizeof(RClientEventStr) == 576, "RClientEventStr is 576 bytes");
TARVIX_CLIENT_EVENT_ASSERT(offsetof(RClientEventStr, User) == 8, "User follows two 32-bit fields");
TARVIX_CLIENT_EVENT_ASSERT(offsetof(RClientEventStr, IP) == 560, "IP ends the record");
#endif
TARVIX_CLIENT_EVENT_ASSERT(offsetof(RClientEventStr, Data) == offsetof(RClientEventStr, User) + 40,
                           "Data follows User");
#undef TARVIX_CLIENT_EVENT_ASSERT

/* The one entry point every library exports under the name "HandleClientEvent"; a non-zero
   return ends the asking. */
#ifdef __cplusplus
extern "C" {
#endif
typedef RClientEventInt (*HandleClientEventProc)(RClientEventStr* event);
#ifdef __cplusplus
}
#endif

#endif
