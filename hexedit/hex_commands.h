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
