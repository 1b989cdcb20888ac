// Resource and command identifiers of TORV. Included by torv.rc and by the
// window code; plain #defines so the resource compiler can read it.
#pragma once

// ---- resources ---------------------------------------------------------------
#define IDI_TORV 107               // program icon (16x16 and 32x32)
#define IDR_MAIN_MENU 109          // menu bar
#define IDR_ACCELERATORS 109       // accelerator table
#define IDR_LIST_CONTEXT_MENU 143  // popup "ListViewRightClick" of the report lists
#define IDB_ICON_STRIP 300         // 35 icons of 16x16 in one row, white is transparent
#define IDB_ICON_STRIP_COUNT 35
#define IDD_ABOUT 103              // "About TORV 1.14"
#define IDD_NEW_VERSION 144        // "New version available"
#define IDC_SITE_LINK 1006
#define IDC_DONT_SHOW_AGAIN 1008

// The hex editor's "Goto" dialog (IDD_HEX_GOTO and its controls).
#include "hexedit/hex_commands.h"

// ---- strings (tool tips use the button's command identifier) ------------------
#define IDS_APP_TITLE 103     // "TORV"
#define IDS_WINDOW_CLASS 109  // "WIN"

// ---- commands ----------------------------------------------------------------
#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDM_OPEN 2000
#define IDM_SHELL_INTEGRATION 2001
#define IDM_SAVE_AS 2002
#define IDM_SAVE 2003
#define IDM_REFRESH 2004
// 2005 is not used.
#define IDM_HEX_EDITOR 2006
#define IDM_CHECK_UPDATE 2007
// IDM_UNDO 2008 and IDM_REDO 2009 come with the hex editor's header above.

// Context menu of the report lists.
#define IDM_COPY_ITEM 32814
#define IDM_COPY_ROWS 32815
#define IDM_FOLLOW_IN_HEX_EDITOR 32816  // enabled on rows that name a file offset (YARA matches)
#define IDM_SEARCH_GOOGLE 32817
#define IDM_WHOIS_DOMAINTOOLS 32819
#define IDM_WHOIS_ROBTEX 32820
#define IDM_WHOIS_THREATCROWD 32821
#define IDM_SEARCH_MSDN 32822
#define IDM_DUMP 32825
#define IDM_DISASSEMBLE 32826  // added on rows that name a code address

// Commands made at run time. Menu commands carry 16 bits; these ranges lie
// above every fixed identifier above (the largest is 32826) and below 0xF000,
// where the system's own SC_* commands start.
#define IDM_RECENT_FILE_FIRST 40100  // recent-files entries: 40100..40115
#define IDM_RECENT_FILE_LAST 40115
#define IDM_PLUGIN_FIRST 40200       // free for plug-in entries: 40200..40299
#define IDM_PLUGIN_LAST 40299

// Bitmap strip positions used by the shell (the tree's own icons are chosen
// by the node tree).
#define ICON_OPEN 17
#define ICON_SAVE 18
#define ICON_SAVE_AS 19
#define ICON_HEX_EDITOR 20
#define ICON_REFRESH 21
#define ICON_CHECK_UPDATE 22
#define ICON_ABOUT 23
#define ICON_PLATFORM 26
#define ICON_EXECUTABLE 32
#define ICON_LIBRARY 33
#define ICON_DRIVER 34
#define ICON_NOT_PE 0
