// A client verification library for the tests. It records every record it is handed and
// answers as the test has set it up through the TestClientLib functions.
#include <cstring>

#include "server/client_event.h"

namespace {

int Mode = 0;
int Calls = 0;
RClientEventStr LastEvent;

enum {
  MODE_LOGIN = 0,          // LIBUSER/libpass logs in, LIBUSER's home is c:\libhome
  MODE_YES_RETURN_0 = 1,   // sets Result and passes the record on
  MODE_UNTERMINATED = 2,   // answers yes with 512 bytes of Data and no terminator
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) RClientEventInt HandleClientEvent(RClientEventStr* event) {
  ++Calls;
  LastEvent = *event;
  switch (Mode) {
    case MODE_YES_RETURN_0:
      event->Result = 1;
      return 0;
    case MODE_UNTERMINATED:
      std::memset(event->Data, 'x', sizeof(event->Data));
      event->Result = 1;
      return 1;
    default:
      if (std::strcmp(event->User, "LIBUSER") != 0) return 0;
      if (event->Event == CE_PASSWORD && std::strcmp(event->Data, "libpass") == 0) {
        event->Result = 1;
        return 1;
      }
      if (event->Event == CE_HOME_DIR) {
        std::strcpy(event->Data, "c:\\libhome");
        event->Result = 1;
        return 1;
      }
      return 0;
  }
}

__attribute__((visibility("default"))) void TestClientLibReset(int mode) {
  Mode = mode;
  Calls = 0;
  std::memset(&LastEvent, 0, sizeof(LastEvent));
}

__attribute__((visibility("default"))) int TestClientLibCalls() { return Calls; }

__attribute__((visibility("default"))) const RClientEventStr* TestClientLibLastEvent() {
  return &LastEvent;
}

__attribute__((visibility("default"))) int TestClientLibRecordSize() {
  return static_cast<int>(sizeof(RClientEventStr));
}
}
