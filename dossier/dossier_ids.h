// Resource and control identifiers of dossier.dll.
#pragma once

#define IDD_FILE_INFORMATION 101
#define IDB_DOSSIER_ICONS 102
#define IDC_RUN 1001
#define IDC_FILE_EXPLORE 1002
#define IDC_FILE_PROPERTIES 1003
#define IDC_SUMMARY_EDIT 1004
#define IDC_COPY_REPORT 1006
