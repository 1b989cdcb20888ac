// Resource identifiers of the hex editor's "Goto" dialog. Plain #defines: the
// program's resource script includes this header for the dialog template.
#pragma once

#define IDD_HEX_GOTO 136  // the hex editor's "Goto" dialog

// Controls of the "Goto" dialog.
#define IDC_GOTO_TEXT 1000
#define IDC_GOTO_VA 1001  // hidden: never offered
#define IDC_GOTO_RVA 1002
#define IDC_GOTO_OFFSET 1003
#define IDC_GOTO_OK 1005

// Commands of the main window that the hex editor sends to its owner: the
// document's undo and redo (Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z, and its context menu).
#define IDM_UNDO 2008
#define IDM_REDO 2009
