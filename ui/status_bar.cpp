/*
 * Shows the server's counters in four text gadgets along the bottom of the frame. Update takes a
 * status message and picks the setter by its code; each setter formats its text and hands it to
 * SetGadget. The maxima are kept here because a message with a current count does not carry them,
 * so they should arrive before the counts they go with.
 */
#include "ui/status_bar.h"

#include <cstdio>
#include <cstring>

RStatusBar::RStatusBar(TDecoratedFrame* frame)
    : Bar(new TMessageBar(frame, 9)), MaxSockets(0), MaxUsers(0), MaxAnonymous(0) {
  Bar->SetMargins(0, 0, 1, 0);
  Bar->Insert(new TTextGadget(STATUS_GADGET_KBPS, TTextGadget::Recessed, TTextGadget::Center, 9,
                              "0.0 KBps"));
  Bar->Insert(new TTextGadget(STATUS_GADGET_SOCKETS, TTextGadget::Recessed, TTextGadget::Center,
                              16, "0 of 0 sockets"));
  Bar->Insert(new TTextGadget(STATUS_GADGET_USERS, TTextGadget::Recessed, TTextGadget::Center,
                              19, "0 (0) of 0 (0) users"));
  Bar->Insert(new TTextGadget(STATUS_GADGET_XFERS, TTextGadget::Recessed, TTextGadget::Center, 8,
                              "0 xfers"));
  frame->Insert(*Bar, TDecoratedFrame::Bottom);
}

// The bar's window and gadgets belong to the frame.
RStatusBar::~RStatusBar() = default;

void RStatusBar::Update(const RStatusStr& status) {
  switch (status.Code) {
    case STB_SOCKETS: SetSockets(status.Value1); break;
    case STB_MAXSOCKETS: SetMaxSockets(status.Value1); break;
    case STB_USERS: SetUsers(status.Value1, status.Value2); break;
    case STB_LIMITS: SetLimits(status.Value1, status.Value2); break;
    case STB_XFERS: SetXfers(status.Value1); break;
    case STB_KBPS: SetKBps(status.Value1); break;
    default: break;
  }
}

#ifdef TARVIX20
// The 16-bit edition's counts are ints of 16 bits.
static int Count(int value) { return static_cast<int16_t>(value); }
#else
static int Count(int value) { return value; }
#endif

void RStatusBar::SetGadget(int id, const char* text) {
  // An id with no gadget is passed over without effect.
  if (TTextGadget* gadget = Bar->GadgetWithId(id)) gadget->SetText(text);
}

void RStatusBar::SetSockets(int inUse) {
  char text[52];
  std::snprintf(text, sizeof text, "%d of %d sockets", Count(inUse), MaxSockets);
  SetGadget(STATUS_GADGET_SOCKETS, text);
}

void RStatusBar::SetMaxSockets(int maximum) {
  // A negative maximum is shown as 0. The text is then redrawn with 0 in use until the next socket
  // count arrives.
  MaxSockets = Count(maximum) < 0 ? 0 : Count(maximum);
  SetSockets(0);
}

// A negative limit means none and is left out of the text: 3 users, 1 of them anonymous, with
// limits 20 and -1 read "3 (1) of 20 users", and with -1 and 5 "3 (1) of (5) users".
void RStatusBar::SetUsers(int users, int anonymous) {
  char text[52];
  users = Count(users);
  anonymous = Count(anonymous);
  if (MaxUsers >= 0 && MaxAnonymous >= 0)
    std::snprintf(text, sizeof text, "%d (%d) of %d (%d) users", users, anonymous, MaxUsers,
                  MaxAnonymous);
  else if (MaxUsers < 0 && MaxAnonymous < 0)
    std::snprintf(text, sizeof text, "%d (%d) users", users, anonymous);
  else if (MaxUsers < 0)
    std::snprintf(text, sizeof text, "%d (%d) of (%d) users", users, anonymous, MaxAnonymous);
  else
    std::snprintf(text, sizeof text, "%d (%d) of %d users", users, anonymous, MaxUsers);
  SetGadget(STATUS_GADGET_USERS, text);
}

// Only stores the limits; the gadget shows them at the next SetUsers.
void RStatusBar::SetLimits(int usersLimit, int anonymousLimit) {
  MaxUsers = Count(usersLimit);
  MaxAnonymous = Count(anonymousLimit);
}

void RStatusBar::SetXfers(int transfers) {
  char text[52];
  std::snprintf(text, sizeof text, "%d xfers", Count(transfers));
  SetGadget(STATUS_GADGET_XFERS, text);
}

std::string RStatusBar::KBpsText(long bytesPerSecond) {
  char digits[52];
  // At least four digits, so that length - 3 leaves one before the point: 50 becomes "0050" and
  // shows 0.1, 1234 shows 1.2, 1250 shows 1.3 and 1960 stays 1.9.
  std::snprintf(digits, sizeof digits, "%04ld", bytesPerSecond < 0 ? 0L : bytesPerSecond);
  size_t length = std::strlen(digits);
  // Rounded on the tens digit; a hundreds digit of 9 carries nothing, so it rounds down there.
  if (digits[length - 2] >= '5' && digits[length - 3] != '9') ++digits[length - 3];
  std::string text(digits, length - 3);
  text += '.';
  text += digits[length - 3];
  text += " KBps";
  return text;
}

void RStatusBar::SetKBps(long bytesPerSecond) {
  SetGadget(STATUS_GADGET_KBPS, KBpsText(bytesPerSecond).c_str());
}

std::string RStatusBar::GetText(int gadgetId) const {
  TTextGadget* gadget = Bar->GadgetWithId(gadgetId);
  return gadget ? gadget->GetText() : std::string();
}
