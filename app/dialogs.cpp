// Common dialogs loaded at run time, the error box and the browser.
#include "app/dialogs.h"

#include <commdlg.h>
#include <shellapi.h>

#include <vector>

#include "app/app.h"

namespace torv::app {

namespace {

// "Executable files (*.exe)" first; pairs of description and pattern, each
// NUL-terminated, the list ended by a second NUL.
constexpr wchar_t kFilters[] =
    L"Executable files (*.exe)\0*.exe\0"
    L"Dynamic Link Libraries (*.dll)\0*.dll\0"
    L"OLE-ActiveX Controls (*.ocx)\0*.ocx\0"
    L"Screen Savers (*.scr)\0*.scr\0"
    L"All files (*.*)\0*.*\0";

// Length of the file name buffer, terminating NUL included.
constexpr size_t kNameBufferLength = 1024;

using FileDialogFunction = BOOL(WINAPI*)(LPOPENFILENAMEW);

}  // namespace

DialogHooks& Hooks() {
  // One hook set for the whole process, created on first use.
  static DialogHooks hooks;
  return hooks;
}

bool RunFileDialog(HWND owner, FileDialogKind kind, std::u16string& path) {
  // A set hook replaces the dialog completely; comdlg32.dll is not loaded then.
  if (Hooks().fileDialog) return Hooks().fileDialog(owner, kind, path);
  // The library is loaded for each call and freed before returning.
  HMODULE comdlg = LoadLibraryW(L"comdlg32.dll");
  if (!comdlg) return false;
  const char* name = kind == FileDialogKind::Open ? "GetOpenFileNameW" : "GetSaveFileNameW";
  auto function = reinterpret_cast<FileDialogFunction>(reinterpret_cast<void*>(GetProcAddress(comdlg, name)));
  bool chosen = false;
  if (function) {
    std::vector<wchar_t> buffer(kNameBufferLength, L'\0');
    // At most 1023 characters of the suggested name are copied into the zero-filled buffer, so it
    // stays NUL-terminated.
    const size_t keep = std::min(path.size(), kNameBufferLength - 1);
    std::copy(path.begin(), path.begin() + static_cast<ptrdiff_t>(keep), buffer.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilters;
    // Index 1 selects the first filter pair, the executable files.
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_LONGNAMES | OFN_FORCESHOWHIDDEN | OFN_EXPLORER;
    // Saving under a new name must be possible, and replacing a file asks first.
    ofn.Flags |= kind == FileDialogKind::Open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT;
    if (function(&ofn)) {
      path = U(buffer.data());
      chosen = true;
    }
  }
  FreeLibrary(comdlg);
  return chosen;
}

int ShowMessageBox(std::u16string_view text, std::u16string_view caption, UINT type) {
  // messageBoxAnswer takes precedence; messageBox only reports the text, and the call then answers
  // IDOK.
  if (Hooks().messageBoxAnswer) return Hooks().messageBoxAnswer(text, caption, type);
  if (Hooks().messageBox) {
    Hooks().messageBox(text, caption);
    return IDOK;
  }
  const std::u16string t(text), c(caption);
  return MessageBoxW(nullptr, W(t), W(c), type);
}

INT_PTR RunModalDialog(HINSTANCE instance, int id, HWND owner, DLGPROC proc, LPARAM param) {
  if (Hooks().modalDialog) return Hooks().modalDialog(instance, id, owner, proc, param);
  return DialogBoxParamW(instance, MAKEINTRESOURCEW(id), owner, proc, param);
}

void OpenUrl(std::u16string_view url) {
  if (Hooks().openUrl) {
    Hooks().openUrl(url);
    return;
  }
  const std::u16string u(url);
  ShellExecuteW(nullptr, L"open", W(u), nullptr, nullptr, SW_SHOWNORMAL);
}

void TrackMenu(HMENU popup, POINT at, HWND owner) {
  if (Hooks().trackMenu) {
    Hooks().trackMenu(popup);
    return;
  }
  // The chosen item arrives at `owner` as a WM_COMMAND.
  TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
}

}  // namespace torv::app
