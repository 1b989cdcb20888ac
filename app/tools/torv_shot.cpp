// torv-shot OUTPUT.bmp FILE [--node LABEL] [--row N] [--filter TEXT] [--size WIDTHxHEIGHT]
//           [--hex [--goto OFFSET]]
// torv-shot --program PATH\TORV.exe FILE
// Creates TORV's main window, opens FILE, optionally selects a node and an
// upper row, and writes a picture of the window as a 24-bit BMP. With --hex it
// opens the hex editor (at OFFSET, hexadecimal) and pictures that window. Exit code 0
// when the picture was written.
// With --program it starts that TORV.exe on FILE instead, as a user would,
// waits for its main window to show FILE's name in its title, closes the
// window and waits for the program to end: exit code 0 when all of that
// happened and the program ended with 0 (the reason of a failure goes to
// stderr). Another process's window cannot be pictured under wine's null
// driver, so this mode writes no picture.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/resources/resource.h"
#include "hexedit/hex_window.h"

namespace {

void Pump(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    torv::app::PumpPendingMessages();
    Sleep(10);
  }
}

bool WriteBmp(const std::wstring& path, HDC dc, HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const int stride = ((width * 3 + 3) / 4) * 4;
  std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height);
  if (!GetDIBits(dc, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS)) return false;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  const bool ok = fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                  fwrite(pixels.data(), pixels.size(), 1, out) == 1;
  return fclose(out) == 0 && ok;
}

bool Capture(HWND window, const std::wstring& path) {
  RECT r{};
  GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, width, height};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HDC source = GetWindowDC(window);
  BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
  ReleaseDC(window, source);
  SelectObject(memory, old);
  const bool ok = WriteBmp(path, memory, bitmap, width, height);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

// ---- --program: the real program in a process of its own ----------------------

struct WindowSearch {
  DWORD processId = 0;
  std::wstring titlePart;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
  wchar_t title[1024] = {};
  GetWindowTextW(window, title, 1024);
  if (std::wstring(title).find(search->titlePart) == std::wstring::npos) return TRUE;
  search->found = window;
  return FALSE;
}

int Fail(const wchar_t* why, const std::wstring& detail) {
  fwprintf(stderr, L"torv-shot: %ls%ls\n", why, detail.c_str());
  return 1;
}

// Starts `program` with `file` as its command line (the whole text after the
// program's name is the path), waits for its main window, then closes it.
int RunProgram(const std::wstring& program, const std::wstring& file) {
  std::wstring commandLine = L"\"" + program + L"\" " + file;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return Fail(L"cannot start ", program);
  const size_t slash = file.find_last_of(L"\\/");
  WindowSearch search{process.dwProcessId, slash == std::wstring::npos ? file : file.substr(slash + 1)};
  WaitForInputIdle(process.hProcess, 30000);
  for (int i = 0; i < 300 && !search.found; ++i) {
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found || WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
  }
  int result = 0;
  if (!search.found) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result = Fail(code == STILL_ACTIVE ? L"no window titled with the file's name from " : L"the program ended early: ",
                  program);
  } else {
    PostMessageW(search.found, WM_CLOSE, 0, 0);
  }
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    result = Fail(L"the program did not end after its window was closed: ", program);
  } else if (search.found && GetExitCodeProcess(process.hProcess, &code) && code != 0) {
    result = Fail(L"the program ended with a non-zero exit code: ", program);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc == 4 && std::wstring(argv[1]) == L"--program") {
    wchar_t full[MAX_PATH * 2] = {};
    GetFullPathNameW(argv[3], MAX_PATH * 2, full, nullptr);
    const int code = RunProgram(argv[2], full);
    LocalFree(argv);
    return code;
  }
  if (!argv || argc < 3) {
    fwprintf(stderr,
             L"usage: torv-shot OUTPUT.bmp FILE [--node LABEL] [--row N] [--filter TEXT] [--size WxH] [--hex [--goto "
             L"OFFSET]]\n       torv-shot --program PATH\\TORV.exe FILE\n");
    return 2;
  }
  std::wstring output = argv[1], file = argv[2], node, filter, gotoOffset;
  int row = -1, width = 1100, height = 700;
  bool hex = false;
  for (int i = 3; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--hex") {
      hex = true;
      continue;
    }
    if (i + 1 >= argc) break;
    const wchar_t* value = argv[++i];
    if (option == L"--node") node = value;
    else if (option == L"--row") row = _wtoi(value);
    else if (option == L"--filter") filter = value;
    else if (option == L"--size") swscanf(value, L"%dx%d", &width, &height);
    else if (option == L"--goto") gotoOffset = value;
  }
  HWND main = torv::app::CreateMainWindow(instance, SW_SHOWNORMAL);
  if (!main) return 1;
  SetWindowPos(main, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
  wchar_t full[MAX_PATH * 2] = {};
  GetFullPathNameW(file.c_str(), MAX_PATH * 2, full, nullptr);
  torv::app::OpenFromCommandLine(main, torv::app::U(full));
  Pump(20);
  torv::app::App* app = torv::app::AppOf(main);
  if (app && app->tree && !node.empty()) {
    const std::u16string label = torv::app::U(node.c_str());
    int model = app->doc.tree.Find(label);
    // Nodes that views add (resource types, metadata tables) appear once
    // their parent is shown: select the nodes in turn, as a user would,
    // until the label exists.
    for (size_t i = 0; model < 0 && i < app->doc.tree.Count() && i < app->treeItems.size(); ++i) {
      if (app->treeItems[i]) TreeView_SelectItem(app->tree, app->treeItems[i]);
      Pump(2);
      model = app->doc.tree.Find(label);
    }
    if (model >= 0 && static_cast<size_t>(model) < app->treeItems.size() && app->treeItems[static_cast<size_t>(model)])
      TreeView_SelectItem(app->tree, app->treeItems[static_cast<size_t>(model)]);
    Pump(10);
  }
  if (app && app->upper.filter && !filter.empty()) {
    SetWindowTextW(app->upper.filter, filter.c_str());
    Pump(10);
  }
  if (app && app->upper.list && row >= 0) {
    ListView_SetItemState(app->upper.list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    Pump(10);
  }
  HWND shown = main;
  if (app && hex) {
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDM_HEX_EDITOR, 0), 0);
    Pump(10);
    if (app->hexEditor) {
      shown = app->hexEditor;
      if (!gotoOffset.empty()) torv::hexedit::HexEditorGoto(shown, gotoOffset, false);
      SetFocus(shown);
      Pump(10);
    }
  }
  RedrawWindow(shown, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  Pump(20);
  const bool ok = Capture(shown, output);
  DestroyWindow(main);
  Pump(2);
  LocalFree(argv);
  return ok ? 0 : 1;
}
