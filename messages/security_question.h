// One way to ask the account database a question: every part that asks fills the record and
// sends it through here, so all of them treat the user, the address and the data alike.
#pragma once

#include <cstdint>

#include "messages/messages.h"

// Who asks: the user (at most 49 characters, the rest of the field cleared) and the server side
// of the control connection. A longer name is never cut into another user's: false, and the
// record is left as it was.
bool SetQuestioner(RSecurityQueryStr& query, const char* user, uint32_t localIP);

// Asks `type` about `data` (none: an empty Data) with Result preset to `preset`, sent to `frame`
// as WM_SecurityQuery, and returns the Result the answer left; the answer's Data stays in the
// record. Data that does not fit the record is not asked about: the answer is no (0).
int AskSecurityQuestion(HWND frame, RSecurityQueryStr& query, int type, const char* data,
                        int preset);
