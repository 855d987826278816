// Control ids of the users and groups setup (templates SETUPUSERGROUP1 and SETUPUSERGROUP2).
// Labels and boxes that nothing refers to have ids of their own only for their place.
#pragma once

// The setup's list of entries.
#define IDC_ENTRY_BOX 101
#define IDC_ENTRY_LIST 102
// The editor's fields.
#define IDC_RESTORE 103
#define IDC_USER_NAME 104
#define IDC_GROUP_NAME 105
#define IDC_PASSWORD 106
#define IDC_HOME_DIR 107
#define IDC_USER_NAME_LABEL 117
#define IDC_HOME_IP 129
#define IDC_BROWSE_HOME 200
// The rules and their flags.
#define IDC_RULE_LIST 124
#define IDC_RULE_READ 108
#define IDC_RULE_WRITE 109
#define IDC_RULE_DELETE 110
#define IDC_RULE_MAKE 111
#define IDC_RULE_REMOVE 112
#define IDC_RULE_EXECUTE 121
#define IDC_RULE_LIST_FLAG 122
#define IDC_RULE_INHERIT 128
#define IDC_ADD_RULE 113
#define IDC_DELETE_RULE 114
#define IDC_RULE_UP 118
#define IDC_RULE_DOWN 119
#define IDC_EDIT_RULE 120
// The option dialogs and the entry operations.
#define IDC_MISC 125
#define IDC_RATIOS 126
#define IDC_QUOTA 127
#define IDC_NEW 115
#define IDC_STORE 123
#define IDC_DELETE 116
// Places only.
#define IDC_SETUP_BOX 1001
#define IDC_HOME_IP_LABEL 1002
#define IDC_GROUP_NAME_LABEL 1003
#define IDC_PASSWORD_LABEL 1004
#define IDC_HOME_DIR_LABEL 1005
#define IDC_RULES_BOX 1006
#define IDC_FILES_LABEL 1007
#define IDC_DIRECTORIES_LABEL 1008
#define IDC_SUBDIRS_LABEL 1009
