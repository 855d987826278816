// The user-tracking window's class interface as the frame and the logger use it. Until the
// tracking window is built there is never an instance: notices are dropped.
#pragma once

#include "platform/windows.h"

class RFTPUserInfo {
 public:
  static RFTPUserInfo* GetInstance();
  static void DeleteInstance();
  static void NotifyInstance(WPARAM code, LPARAM value);
};
