/*
 * Shows a look-up's outcome in Win32 controls by sending window messages: one call renames a tab
 * from the outcome's caption, the other replaces a list view's rows and cells with the outcome's
 * rows. Both only read the outcome, and each message is sent synchronously, so the strings they
 * point into stay alive for as long as the control reads them.
 */
#include "dossier/online/win32/lookup_lists.h"

#include <commctrl.h>

namespace torv::dossier {

namespace {

// Reuses the string's own buffer as a wide-character pointer, since both types are 16-bit units on
// Windows; the pointer is valid only while `text` lives and is unchanged.
wchar_t* W(const std::u16string& text) { return const_cast<wchar_t*>(reinterpret_cast<const wchar_t*>(text.c_str())); }

}  // namespace

void SetLookupCaption(HWND tab, int index, const std::u16string& caption) {
  if (!tab) return;
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = W(caption);
  SendMessageW(tab, TCM_SETITEMW, index, reinterpret_cast<LPARAM>(&item));
}

void FillLookupList(HWND list, const ScanOutcome& outcome) {
  if (!list) return;
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < outcome.rows.size(); ++i) {
    const ScanRow& row = outcome.rows[i];
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = W(row.cells[0]);
    const int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // A failed insert returns -1; the remaining rows are then dropped rather than set on a wrong
    // index.
    if (at < 0) break;
    for (int column = 1; column < static_cast<int>(row.cells.size()); ++column) {
      LVITEMW cell{};
      cell.mask = LVIF_TEXT;
      cell.iItem = at;
      cell.iSubItem = column;
      cell.pszText = W(row.cells[column]);
      if (column == 2 && row.detected) {
        cell.mask |= LVIF_IMAGE;
        cell.iImage = kDetectionImage;
      }
      SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&cell));
    }
  }
  // Column 0 (the "Indx" number, given width 0) and column 5 are left at the widths they already
  // have.
  for (int column = 1; column <= 4; ++column) SendMessageW(list, LVM_SETCOLUMNWIDTH, column, LVSCW_AUTOSIZE_USEHEADER);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

}  // namespace torv::dossier
