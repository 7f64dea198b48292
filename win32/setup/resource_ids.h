// Resource numbers of setup.exe, shared by setup.rc and the code.
#pragma once

#define IDI_SETUP 1
#define IDR_ZLIB 101
#define IDR_ICON_FILE 201
#define IDR_ICN 202
#define IDR_IMAGE1 203
#define IDR_IMAGE2 204
#define IDR_LOCK 205
