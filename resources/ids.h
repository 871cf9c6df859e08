// Resource and control ids shared by the program's resources and its code.
#pragma once

#define ID_RESOURCE 257   // program icon (RT_POINTER)
#define IDD_SETTINGS 256  // settings dialog template (RT_DIALOG)

#define IDC_FILENAME 258
#define IDC_REVERSE 259
#define IDC_RANDOM 260
#define IDC_SEQUENTIAL 261
#define IDC_REFRESH 262
#define IDC_SECONDS 263
#define IDC_MINUTES 264
#define IDC_FINDFILE 265
#define IDC_OK 266
#define IDC_CANCEL 267
#define IDC_MOVE 268
#define IDC_CLOSE 269
