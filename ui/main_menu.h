// The menu resource MainMenu.
#pragma once

#include "platform/owl/menu.h"

TMenu* LoadMainMenu();
