/*
 * Shows a modal dialog with a tab control holding a summary report page and two result lists for
 * online hash look-ups. RunFileInformationDialog keeps a DialogState in its frame and hands it to
 * DialogProc, which stores it in the window's user data; WM_INITDIALOG builds the summary, which
 * yields the MD5, then starts one worker thread per service. Each worker writes its outcome into
 * the shared state and posts a WM_APP message, on which the dialog fills that tab. Closing clears
 * the window handles and the dialog handle before waiting for the workers, and the caller frees
 * the image lists and font once they have ended.
 */
#include "dossier/dossier_dialog.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "dossier/dossier_ids.h"
#include "dossier/online/win32/lookup_lists.h"
#include "dossier/online/win32/lookup_workers.h"
#include "dossier/report/report.h"

namespace torv::dossier {

namespace {

// The page last shown, which CopyReport uses to choose what to copy; None before the first
// ShowSelectedPage.
enum class Page { None = 0, Summary = 1, VirusTotal = 2, MetaDefender = 3 };

// Posted by a look-up worker to the dialog when its outcome is ready.
constexpr UINT kVirusTotalDone = WM_APP + 1;
constexpr UINT kMetaDefenderDone = WM_APP + 2;

// One online look-up: its thread and the outcome it leaves for the dialog's
// thread. It lives in the dialog call's frame, so it outlives the dialog.
struct Lookup {
  // Null when CreateThread failed or once StopLookups has closed it; StopLookups skips a null
  // thread.
  HANDLE thread = nullptr;
  // Written only by the worker; the dialog thread reads it when that worker's done message
  // arrives.
  ScanOutcome outcome;
};

struct DialogState {
  HINSTANCE module = nullptr;
  std::u16string path;
  // The host's bytes, emptied as soon as BuildSummary has returned.
  std::span<const uint8_t> image;
  HWND tabs = nullptr;
  // Parented to the tab control, like both result lists.
  HWND summaryEdit = nullptr;
  HWND summaryPage = nullptr;  // the edit once the summary was built
  HWND virusTotalList = nullptr;
  HWND metaDefenderList = nullptr;
  // Two strips are loaded, one for the tab control and one shared by both lists; both are
  // destroyed after the dialog ends.
  HIMAGELIST tabImages = nullptr;
  HIMAGELIST listImages = nullptr;
  HFONT font = nullptr;
  Page page = Page::None;
  std::atomic<HWND> dialog{nullptr};  // cleared when the dialog closes; read by the workers
  // Filled from the summary and read by both workers as the hash to look up.
  std::u16string md5;
  LookupSettings lookupSettings;
  // Set by StopLookups and passed to both look-ups so they can end early.
  std::atomic<bool> cancel{false};
  Lookup virusTotal;
  Lookup metaDefender;
};

// Reinterprets the UTF-16 text for the wide Windows calls, where wchar_t is 16 bits.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

HFONT MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // Null on failure; the controls then keep their default font.
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

HIMAGELIST LoadIconStrip(HINSTANCE module) {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 27, 30);
  if (HBITMAP strip = static_cast<HBITMAP>(
          LoadImageW(module, MAKEINTRESOURCEW(IDB_DOSSIER_ICONS), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))) {
    // White pixels become the mask and draw transparent; when the bitmap cannot be loaded the list
    // stays empty.
    ImageList_AddMasked(images, strip, RGB(255, 255, 255));
    DeleteObject(strip);
  }
  return images;
}

RECT PageRect(HWND tabs, int heightLess) {
  RECT client{};
  GetClientRect(tabs, &client);
  // The page sits inside the tab control below its tab row. For a 600 by 400 client and heightLess
  // 25 this gives (1, 23, 597, 398), a 596 by 375 page.
  return {1, 23, client.right - 4 + 1, client.bottom - heightLess + 23};
}

void InsertTab(HWND tabs, int index, const wchar_t* text, int image) {
  TCITEMW item{};
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = const_cast<wchar_t*>(text);
  item.iImage = image;
  SendMessageW(tabs, TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item));
}

bool BuildSummaryPage(DialogState& s) {
  const RECT r = PageRect(s.tabs, 25);
  s.summaryEdit = CreateWindowExW(0, L"EDIT", L"",
                                  WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL |
                                      WS_HSCROLL,
                                  r.left, r.top, r.right - r.left, r.bottom - r.top, s.tabs,
                                  reinterpret_cast<HMENU>(IDC_SUMMARY_EDIT), s.module, nullptr);
  if (!s.summaryEdit) return false;
  SendMessageW(s.summaryEdit, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), TRUE);
  // No length limit: a long report is shown whole.
  SendMessageW(s.summaryEdit, EM_SETLIMITTEXT, 0, 0);
  // BuildSummary also yields the hashes; md5 is kept even when the report was not built.
  const Summary summary = BuildSummary(s.path, s.image);
  // The report is built: the host's image is not touched again.
  s.image = {};
  s.md5 = summary.hashes.md5;
  // On failure summaryPage stays null and Initialise stops before creating the lists or starting
  // the look-ups.
  if (!summary.built) return false;
  SetWindowTextW(s.summaryEdit, W(summary.text));
  s.summaryPage = s.summaryEdit;
  return true;
}

HWND CreateResultList(DialogState& s, const wchar_t* const (&titles)[6]) {
  const RECT r = PageRect(s.tabs, 25);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LVS_REPORT |
                                  LVS_SHOWSELALWAYS,
                              r.left, r.top, r.right - r.left, r.bottom - r.top, s.tabs, nullptr, s.module, nullptr);
  if (!list) return nullptr;
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x10433);
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(s.listImages));
  SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), TRUE);
  // Column 0, the row index, has width 0 and so is not seen; SelectedRowsText also starts at
  // column 1.
  static constexpr int kWidths[6] = {0, 120, 100, 150, 100, 100};
  for (int c = 0; c < 6; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(titles[c]);
    column.cx = kWidths[c];
    column.iSubItem = c;
    SendMessageW(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
  }
  return list;
}

void ShowSelectedPage(DialogState& s) {
  if (!s.tabs) return;
  // Every page is hidden first so that at most one is visible; a page not built yet is null and
  // skipped.
  for (HWND page : {s.summaryPage, s.virusTotalList, s.metaDefenderList})
    if (page) ShowWindow(page, SW_HIDE);
  // Tab index 0, 1 or 2 maps to a Page; -1, when no tab is selected, leaves page unchanged and
  // every page hidden.
  const int selected = static_cast<int>(SendMessageW(s.tabs, TCM_GETCURSEL, 0, 0));
  HWND shown = nullptr;
  switch (selected) {
    case 0: s.page = Page::Summary; shown = s.summaryPage; break;
    case 1: s.page = Page::VirusTotal; shown = s.virusTotalList; break;
    case 2: s.page = Page::MetaDefender; shown = s.metaDefenderList; break;
    default: break;
  }
  if (shown) ShowWindow(shown, SW_SHOW);
}

DWORD WINAPI VirusTotalWorker(LPVOID parameter) {
  auto& s = *static_cast<DialogState*>(parameter);
  s.virusTotal.outcome = LookUpVirusTotal(s.md5, s.lookupSettings.virusTotal, s.cancel);
  // The outcome is stored before the message is posted; once Close has cleared dialog, no message
  // is posted to a window that is ending.
  if (HWND dialog = s.dialog) PostMessageW(dialog, kVirusTotalDone, 0, 0);
  return 0;
}

DWORD WINAPI MetaDefenderWorker(LPVOID parameter) {
  auto& s = *static_cast<DialogState*>(parameter);
  s.metaDefender.outcome = LookUpMetaDefender(s.md5, s.lookupSettings.metaDefender, s.cancel);
  if (HWND dialog = s.dialog) PostMessageW(dialog, kMetaDefenderDone, 0, 0);
  return 0;
}

// The two look-ups run beside the dialog; without a key a service is not asked.
void StartLookups(DialogState& s) {
  // Settings are read on the dialog thread before either worker starts, so the workers only read
  // them.
  s.lookupSettings = ReadLookupSettingsBesideProgram();
  // Both workers get the whole state; a failed CreateThread leaves thread null and that tab keeps
  // its Fetching caption.
  s.virusTotal.thread = CreateThread(nullptr, 0, VirusTotalWorker, &s, 0, nullptr);
  s.metaDefender.thread = CreateThread(nullptr, 0, MetaDefenderWorker, &s, 0, nullptr);
}

// Cancels both look-ups and waits for their threads, handling the messages
// that arrive meanwhile, so that nothing of the plug-in runs after Wolf returns.
void StopLookups(DialogState& s) {
  s.cancel = true;
  for (Lookup* lookup : {&s.virusTotal, &s.metaDefender}) {
    if (!lookup->thread) continue;
    // WAIT_OBJECT_0 + 1 means messages arrived; they are dispatched and the wait resumes. Any
    // other result, the thread's end or a failure, leaves the loop.
    while (MsgWaitForMultipleObjects(1, &lookup->thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    // Clearing the handle makes the second call, from RunFileInformationDialog after Close, do
    // nothing for this look-up.
    CloseHandle(lookup->thread);
    lookup->thread = nullptr;
  }
}

void ShowLookup(DialogState& s, const Lookup& lookup, int tab, HWND list) {
  // After Close tabs is null, so a done message dispatched while StopLookups waits changes
  // nothing.
  if (!s.tabs) return;
  SetLookupCaption(s.tabs, tab, lookup.outcome.caption);
  FillLookupList(list, lookup.outcome);
  // Re-showing the selected page keeps only that page visible after the list was filled.
  ShowSelectedPage(s);
}

void Initialise(HWND dialog, DialogState& s) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  RECT client{};
  GetClientRect(dialog, &client);
  // The tab control fills the client area except the bottom 33 pixels, where the buttons sit.
  s.tabs = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, client.right,
                           client.bottom - 33, dialog, nullptr, s.module, nullptr);
  if (!s.tabs) return;
  s.font = MessageFont();
  s.tabImages = LoadIconStrip(s.module);
  s.listImages = LoadIconStrip(s.module);
  SendMessageW(s.tabs, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(s.tabImages));
  SendMessageW(s.tabs, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), TRUE);
  InsertTab(s.tabs, 0, L"Summary", 0);
  InsertTab(s.tabs, 1, L"Virustotal(Fetching...)", 1);
  InsertTab(s.tabs, 2, L"Metadefender(Fetching...)", 2);
  // The look-ups need the summary's MD5, so nothing more is built when the summary fails.
  if (!BuildSummaryPage(s)) return;
  static constexpr const wchar_t* kVirusTotalColumns[6] = {L"Indx", L"Antivirus", L"Detect", L"Version", L"Result",
                                                           L"Update"};
  static constexpr const wchar_t* kMetaDefenderColumns[6] = {L"Indx", L"Antivirus", L"Detect", L"Result", L"Update",
                                                             L"ScanTime(ms)"};
  s.virusTotalList = CreateResultList(s, kVirusTotalColumns);
  s.metaDefenderList = CreateResultList(s, kMetaDefenderColumns);
  // Started only after both lists exist, since a done message fills them.
  StartLookups(s);
  ShowSelectedPage(s);
  ShowWindow(s.summaryPage, SW_SHOW);
}

std::wstring WindowTextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One more character for the terminator GetWindowTextW writes; the text is then cut to the count
  // it reports, 0 on failure.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

// The selected rows of a result list, columns 1 onwards, each cell followed
// by a tab and each row by a line feed.
std::wstring SelectedRowsText(HWND list) {
  std::wstring text;
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  // LVM_GETNEXTITEM from -1 finds the first selected row, then each next one after `row`, until it
  // returns -1.
  for (int row = -1; (row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, row, LVNI_SELECTED))) >= 0;) {
    for (int c = 1; c < columns; ++c) {
      // A cell longer than 340 characters is cut to fit this buffer.
      wchar_t cell[341] = {};
      LVITEMW item{};
      item.iSubItem = c;
      item.pszText = cell;
      item.cchTextMax = 341;
      SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
      text += cell;
      text += L'\t';
    }
    text += L'\n';
  }
  return text;
}

void CopyReport(HWND dialog, const DialogState& s) {
  std::wstring text;
  // With no page matched, text stays empty and the clipboard receives an empty string.
  if (s.page == Page::Summary && s.summaryEdit)
    text = WindowTextOf(s.summaryEdit);  // the whole text, edits by the user included
  else if (s.page == Page::VirusTotal && s.virusTotalList)
    text = SelectedRowsText(s.virusTotalList);
  else if (s.page == Page::MetaDefender && s.metaDefenderList)
    text = SelectedRowsText(s.metaDefenderList);
  if (!OpenClipboard(dialog)) return;
  EmptyClipboard();
  // The clipboard needs a moveable block; the copy includes the terminating zero.
  if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
    if (void* target = GlobalLock(block)) {
      std::memcpy(target, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
      GlobalUnlock(block);
      // After a successful SetClipboardData the system owns the block; only on failure is it freed
      // here.
      if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    } else {
      GlobalFree(block);
    }
  }
  CloseClipboard();
}

void ExploreFile(const DialogState& s) {
  PIDLIST_ABSOLUTE item = nullptr;
  // The path becomes an item list for the shell call, freed at the end with CoTaskMemFree.
  if (FAILED(SHParseDisplayName(W(s.path), nullptr, &item, 0, nullptr)) || !item) return;
  // COM is uninitialised only when this call succeeded, S_FALSE included, so the two calls stay
  // balanced.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  if (SUCCEEDED(com)) CoUninitialize();
  CoTaskMemFree(item);
}

void ShowProperties(const DialogState& s) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // INVOKEIDLIST lets the properties verb run through the item's context menu; NO_UI keeps error
  // boxes from appearing.
  info.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"properties";
  info.lpFile = W(s.path);
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
}

void Layout(HWND dialog, const DialogState& s, int cx, int cy) {
  RECT window{};
  GetWindowRect(dialog, &window);
  const int outer = window.right - window.left;
  // Below an outer window width of 455 nothing is moved.
  if (outer < 455) return;
  const auto size = [](HWND control, int w, int h) {
    if (control) SetWindowPos(control, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
  };
  const auto place = [dialog](int id, int x, int y) {
    SetWindowPos(GetDlgItem(dialog, id), nullptr, x, y, 75, 23, SWP_NOZORDER);
  };
  size(s.tabs, cx, cy - 33);
  size(s.summaryPage, cx - 4, cy - 59);
  size(s.virusTotalList, cx - 4, cy - 58);
  size(s.metaDefenderList, cx - 4, cy - 58);
  place(IDOK, cx - 83, cy - 30);
  place(IDC_COPY_REPORT, cx - 174, cy - 30);
  // Left-hand buttons are offset by cx - outer, the negative frame width: with cx 600 and outer
  // 616, Run goes to x 7.
  place(IDC_RUN, 23 + cx - outer, cy - 30);
  place(IDC_FILE_EXPLORE, 110 + cx - outer, cy - 30);
  place(IDC_FILE_PROPERTIES, 197 + cx - outer, cy - 30);
  InvalidateRect(GetDlgItem(dialog, IDC_COPY_REPORT), nullptr, TRUE);
}

void Close(HWND dialog, DialogState& s, INT_PTR result) {
  // Handles are cleared first so that messages dispatched while StopLookups waits find no
  // controls; dialog is cleared so the workers stop posting.
  s.tabs = s.summaryPage = s.summaryEdit = s.virusTotalList = s.metaDefenderList = nullptr;
  s.dialog = nullptr;
  StopLookups(s);
  EndDialog(dialog, result);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the state, so the later cases check s.
  auto* s = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      s = reinterpret_cast<DialogState*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      s->dialog = dialog;
      Initialise(dialog, *s);
      return TRUE;
    case kVirusTotalDone:
      if (s) ShowLookup(*s, s->virusTotal, 1, s->virusTotalList);
      return TRUE;
    case kMetaDefenderDone:
      if (s) ShowLookup(*s, s->metaDefender, 2, s->metaDefenderList);
      return TRUE;
    case WM_SIZE:
      if (s) Layout(dialog, *s, LOWORD(lParam), HIWORD(lParam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (s && header->hwndFrom == s->tabs && header->code == TCN_SELCHANGE) ShowSelectedPage(*s);
      return TRUE;
    }
    case WM_COMMAND:
      if (!s) return FALSE;
      switch (LOWORD(wParam)) {
        // IDOK ends with 1 and IDCANCEL with 0, the values RunFileInformationDialog returns.
        case IDOK: Close(dialog, *s, 1); return TRUE;
        case IDCANCEL: Close(dialog, *s, 0); return TRUE;
        case IDC_FILE_EXPLORE: ExploreFile(*s); return TRUE;
        case IDC_FILE_PROPERTIES: ShowProperties(*s); return TRUE;
        case IDC_COPY_REPORT: CopyReport(dialog, *s); return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE:
      if (s) Close(dialog, *s, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int RunFileInformationDialog(HINSTANCE module, std::u16string path, std::span<const uint8_t> image) {
  // Lives in this frame, so the workers' pointer to it stays valid until StopLookups below has
  // waited for them.
  DialogState state;
  state.module = module;
  state.path = std::move(path);
  state.image = image;
  // -1 when the dialog cannot be created; otherwise returns after EndDialog with its result.
  const INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_FILE_INFORMATION), nullptr, DialogProc,
                                         reinterpret_cast<LPARAM>(&state));
  state.dialog = nullptr;
  StopLookups(state);  // also when the dialog ended without Close
  if (state.tabImages) ImageList_Destroy(state.tabImages);
  if (state.listImages) ImageList_Destroy(state.listImages);
  if (state.font) DeleteObject(state.font);
  return static_cast<int>(result);
}

}  // namespace torv::dossier
