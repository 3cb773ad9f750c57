#pragma once
// Resource numbers shared by Resources.rc and the windows.

#define IDI_MORVI 1
#define IDB_APPLY 101
#define IDB_CONFIG 102
#define IDB_QUESTION 103
#define IDB_CLOSE 104
#define IDB_RESTORE 105
#define IDB_OK 106
#define IDB_CANCEL 107
#define IDB_ABOUT_PICTURE 108
#define IDB_REMOVE 109
