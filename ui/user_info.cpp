#include "ui/user_info.h"

RFTPUserInfo* RFTPUserInfo::GetInstance() { return nullptr; }

void RFTPUserInfo::DeleteInstance() {}

void RFTPUserInfo::NotifyInstance(WPARAM, LPARAM) {}
