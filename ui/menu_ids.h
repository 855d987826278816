// Command ids of the main menu.
#pragma once

#define CM_LOGGING 100
#define CM_EXIT 101
#define CM_USERINFO 102
#define CM_COPY 200
#define CM_CLEAR 201
#define CM_SETUPSERVER 300
#define CM_SETUPIPACCESS 301
#define CM_SETUPSIGNONOFF 302
#define CM_SETUPUSERS 303
#define CM_SETUPGROUPS 304
#define CM_SETUPLOGGING 305
#define CM_ABOUT 400
