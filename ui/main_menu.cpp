#include "ui/main_menu.h"

#include "ui/menu_ids.h"

TMenu* LoadMainMenu() {
  static const TMenuItemDescr items[] = {
      {"&File", 0, nullptr, 0},
      {nullptr, CM_LOGGING, "&Logging", MF_GRAYED},
      {nullptr, 0, nullptr, MF_SEPARATOR},
      {nullptr, CM_USERINFO, "&User Info...", 0},
      {nullptr, 0, nullptr, MF_SEPARATOR},
      {nullptr, CM_EXIT, "&Exit", 0},
      {"&Edit", 0, nullptr, 0},
      {nullptr, CM_COPY, "&Copy", 0},
      {nullptr, CM_CLEAR, "C&lear", 0},
      {"&Setup", 0, nullptr, 0},
      {nullptr, CM_SETUPSERVER, "&FTP-Server...", 0},
      {nullptr, CM_SETUPIPACCESS, "&IP-Access...", 0},
      {nullptr, CM_SETUPLOGGING, "&Logging...", 0},
      {nullptr, CM_SETUPSIGNONOFF, "&Signon/off...", 0},
      {nullptr, 0, nullptr, MF_SEPARATOR},
      {nullptr, CM_SETUPUSERS, "&Users...", 0},
      {nullptr, CM_SETUPGROUPS, "&Groups...", 0},
      {"&Help", 0, nullptr, 0},
      {nullptr, CM_ABOUT, "&About...", 0},
  };
  return new TMenu(items, sizeof items / sizeof items[0]);
}
