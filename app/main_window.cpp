// The main window procedure and everything that is not a command or a
// notification of one of the panes: creation, layout, splitters, painting,
// dropped files and destruction.
#include "app/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "app/cell_editor.h"
#include "app/commands.h"
#include "app/edit_commands.h"
#include "app/list_panes.h"
#include "app/portable/settings.h"
#include "app/resources/resource.h"
#include "app/shell_integration.h"
#include "app/update.h"
#include "app/status_bar.h"
#include "app/toolbar.h"
#include "app/tree_pane.h"
#include "document/text.h"
#include "hexedit/hex_window.h"
#include "identify/identify_views.h"
#include "platform/platform.h"
#include "platform/program_files.h"
#include "scans/suspicious.h"

namespace torv::app {

namespace {

// Size of the LoadResourceText buffer: LoadStringW gets this as its limit and copies at most 99
// characters plus the terminator.
constexpr size_t kResourceTextLength = 100;
constexpr COLORREF kHintColour = 0x757575;
constexpr int kHintWeight = FW_NORMAL;

std::u16string LoadResourceText(HINSTANCE instance, UINT id) {
  wchar_t buffer[kResourceTextLength + 1] = {};
  LoadStringW(instance, id, buffer, static_cast<int>(kResourceTextLength));
  return U(buffer);
}

// A class name missing from the resources falls back to "WIN".
std::u16string ClassName(HINSTANCE instance) {
  std::u16string name = LoadResourceText(instance, IDS_WINDOW_CLASS);
  return name.empty() ? u"WIN" : name;
}

// GetModuleFileNameW returns the characters copied, which is also the length passed on.
std::u16string ProgramPath() {
  wchar_t buffer[MAX_PATH * 2] = {};
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
  return U(buffer, n);
}

int ClientWidth(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return client.right - client.left;
}

// Each call creates a new HFONT that the caller must delete: OnDestroy deletes the two kept in
// App, and PaintDropHint deletes its own.
HFONT MessageFont(LONG weight) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  metrics.lfMessageFont.lfWeight = weight;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

void CreateImageList(App& app) {
  // The 16 x 16 image strip is cut into images. Pixels of the mask colour given to
  // ImageList_AddMasked become transparent, and the strip bitmap is freed once copied.
  app.images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 27, 30);
  if (HBITMAP strip = static_cast<HBITMAP>(
          LoadImageW(app.instance, MAKEINTRESOURCEW(IDB_ICON_STRIP), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))) {
    ImageList_AddMasked(app.images, strip, 0xFFFFFF);
    DeleteObject(strip);
  }
  // Rows 20 pixels high: the lists get a small image list of 1 x 20 images.
  app.rowHeight = ImageList_Create(1, 20, ILC_COLOR32, 1, 1);
}

void OnCreate(App& app) {
  // The settings path comes first, because the YARA, splitter and placement reads all use it.
  app.settingsPath = shell::SettingsPathFor(ProgramPath());
  // The string scans read "MinLength" at each scan and the name list beside the program.
  app.doc.scanSettings.minStringLength = [path = app.settingsPath] { return shell::ReadMinStringLength(path); };
  app.doc.scanSettings.suspiciousPath = platform::BesideProgram(kSuspiciousFileName);
  app.doc.scanSettings.identificationRulesPath = platform::BesideProgram(kIdentificationRulesFileName);
  app.messageFont = MessageFont(FW_NORMAL);
  app.boldFont = MessageFont(650);
  app.upperFilterBrush = CreateSolidBrush(0xFFF0C9);
  app.lowerFilterBrush = CreateSolidBrush(0xD6F4FF);
  SetShellIntegrationCheck(app);
  CreateImageList(app);
  CreateToolbar(app);
  CreateStatusBar(app);
  InitRecentFilesMenu(app);
  StartUpdateCheckThread(app);
  DiscoverPlugins(app);
}

// "[MainWindow]" placement and "[Splitter]" "Vertical" from the settings file.
void ApplySavedPlacement(App& app) {
  // The placement is applied only when a bottom value is stored. SW_HIDE keeps the window hidden
  // until CreateMainWindow calls ShowWindow with the start-up command.
  const auto read = [&](std::u16string_view key) { return shell::ReadSetting(app.settingsPath, u"[MainWindow]", key); };
  const std::u16string bottom = read(u"Botton");
  if (!bottom.empty()) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(app.main, &placement);
    placement.rcNormalPosition = {static_cast<LONG>(shell::SettingNumber(read(u"Left"))),
                                  static_cast<LONG>(shell::SettingNumber(read(u"Top"))),
                                  static_cast<LONG>(shell::SettingNumber(read(u"Right"))),
                                  static_cast<LONG>(shell::SettingNumber(bottom))};
    placement.showCmd = SW_HIDE;
    SetWindowPlacement(app.main, &placement);
  }
  const std::u16string vertical = shell::ReadSetting(app.settingsPath, u"[Splitter]", u"Vertical");
  // With no stored "Vertical" value, the tree takes about a quarter of the client width: 900
  // pixels gives 900 / 4.5 + 20 = 220.
  app.treeWidth = !vertical.empty() ? static_cast<int>(shell::SettingNumber(vertical))
                                    : static_cast<int>(ClientWidth(app.main) / 4.5 + 20);
}

void OnDestroy(App& app) {
  // Child windows that read the document go before it is reset.
  DropCellEditor(app);
  // The editor reads doc.image: it goes before the document does.
  if (app.hexEditor && IsWindow(app.hexEditor)) DestroyWindow(app.hexEditor);
  app.hexEditor = nullptr;
  app.doc = Document{};
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  // rcNormalPosition is the restored rectangle, so a maximized or minimized window still saves its
  // normal bounds.
  if (GetWindowPlacement(app.main, &placement)) {
    const RECT& r = placement.rcNormalPosition;
    shell::WriteSettings(app.settingsPath, u"[MainWindow]",
                         {{u"Left=", DecU(r.left)}, {u"Top=", DecU(r.top)}, {u"Right=", DecU(r.right)},
                          {u"Botton=", DecU(r.bottom)}});
  }
  // "Horizontal" is written only once a lower list has set a split, so a stored value is not
  // overwritten by 0.
  if (app.splitPosition > 0) shell::WriteSetting(app.settingsPath, u"[Splitter]", u"Horizontal=", DecU(app.splitPosition));
  shell::WriteSetting(app.settingsPath, u"[Splitter]", u"Vertical=", DecU(app.treeWidth));
  if (app.images) ImageList_Destroy(app.images);
  if (app.rowHeight) ImageList_Destroy(app.rowHeight);
  if (app.toolbarImages) ImageList_Destroy(app.toolbarImages);
  DeleteObject(app.boldFont);
  DeleteObject(app.messageFont);
  DeleteObject(app.upperFilterBrush);
  DeleteObject(app.lowerFilterBrush);
  // The quit message ends RunMessageLoop, whose exit code comes from this 0.
  PostQuitMessage(0);
}

// BeginPaint and EndPaint run on every WM_PAINT so the area is validated. The hint is drawn only
// when no node is shown.
void PaintDropHint(App& app) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(app.main, &paint);
  if (app.doc.nodeId == kNoNode) {
    RECT client{};
    GetClientRect(app.main, &client);
    HFONT font = MessageFont(kHintWeight);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kHintColour);
    DrawTextW(dc, L"Drop binary here...", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  EndPaint(app.main, &paint);
}

void OnDropFiles(App& app, HDROP drop) {
  wchar_t name[MAX_PATH] = {};
  // Only the first dropped file is taken. DragFinish frees the drop handle after its name has been
  // copied.
  const UINT n = DragQueryFileW(drop, 0, name, MAX_PATH);
  DragFinish(drop);
  if (n == 0) return;
  app.presetPath = U(name);
  // The path travels in presetPath, and the open command is sent with kPresetPathMarker as its
  // lParam.
  SendMessageW(app.main, WM_COMMAND, MAKEWPARAM(IDM_OPEN, 0), kPresetPathMarker);
}

// Each gap spans kSplitterGap + 1 pixels from the pane edge. The vertical gap exists only with a
// tree, and the horizontal gap only with a lower list.
bool OverVerticalGap(const App& app, int x) { return app.tree && x >= app.treeWidth && x <= app.treeWidth + kSplitterGap; }
bool OverHorizontalGap(const App& app, int y) {
  return app.lower.list && y >= app.splitPosition && y <= app.splitPosition + kSplitterGap;
}

// The sizing cursor over a gap, set before the mouse move arrives, so the
// class cursor does not flicker in between.
bool SetGapCursor(App& app) {
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(app.main, &at);
  if (OverVerticalGap(app, at.x)) {
    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    return true;
  }
  if (OverHorizontalGap(app, at.y)) {
    SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
    return true;
  }
  return false;
}

// A drag starts when the left button is down over a gap and ends on WM_LBUTTONUP. While it lasts,
// the tree width follows x and the split follows y less the gap, and the panes are laid out again
// on each move.
void OnMouseMove(App& app, int x, int y, WPARAM keys) {
  if (app.dragVertical) {
    app.treeWidth = x;
    LayoutPanes(app);
  }
  if (app.dragHorizontal) {
    app.splitPosition = y - kSplitterGap;
    LayoutPanes(app);
  }
  const bool leftDown = (keys & MK_LBUTTON) != 0;
  if (OverVerticalGap(app, x)) {
    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    if (leftDown) app.dragVertical = true;
  }
  if (OverHorizontalGap(app, y)) {
    SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
    if (leftDown) app.dragHorizontal = true;
  }
}

// The tree is asked first, then the lists, then toolbar tooltips. Anything left goes to
// DefWindowProcW.
LRESULT OnNotify(App& app, NMHDR* header) {
  LRESULT result = 0;
  if (OnTreeNotify(app, header, result)) return result;
  if (OnListNotify(app, header, result)) return result;
  if (ToolbarTipText(app, header)) return 0;
  return DefWindowProcW(app.main, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(header));
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The App pointer comes through CreateWindowExW's last argument. Messages that arrive before
  // WM_NCCREATE find no App and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* app = static_cast<App*>(created->lpCreateParams);
    app->main = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app));
  }
  App* app = AppOf(window);
  if (!app) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      OnCreate(*app);
      return 0;
    case WM_SIZE:
      LayoutPanes(*app);
      return 0;
    case WM_PAINT:
      PaintDropHint(*app);
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->hwndItem == app->status) {
        DrawStatusPart(*app, *item);
        return TRUE;
      }
      break;
    }
    case WM_NOTIFY:
      return OnNotify(*app, reinterpret_cast<NMHDR*>(lParam));
    case WM_COMMAND:
      if (OnCommand(*app, wParam, lParam)) return 0;
      break;
    case WM_CTLCOLOREDIT:
      if (HBRUSH brush = FilterBoxColour(*app, reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)))
        return reinterpret_cast<LRESULT>(brush);
      break;
    case WM_SETCURSOR:
      // Only the main window's own client area gets the gap cursor. Cursors over child controls
      // are left to them.
      if (reinterpret_cast<HWND>(wParam) == window && LOWORD(lParam) == HTCLIENT && SetGapCursor(*app)) return TRUE;
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(*app, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)), wParam);
      return 0;
    case WM_LBUTTONDOWN:
      // The capture keeps mouse moves coming while a splitter is dragged outside the window.
      SetCapture(window);
      OnMouseMove(*app, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)), wParam);
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      app->dragVertical = false;
      app->dragHorizontal = false;
      return 0;
    case hexedit::kHexEditedMessage:
      NoteRecordedWrite(*app, static_cast<RecordOutcome>(wParam));
      return 0;
    case WM_CLOSE:
      // The window is destroyed only when MayDropEdits allows it, and the same answer decides
      // whether the session may end.
      if (MayDropEdits(*app)) DestroyWindow(window);
      return 0;
    case WM_QUERYENDSESSION:
      return MayDropEdits(*app) ? TRUE : FALSE;
    case kUpdateAnswerMessage:
      OnUpdateAnswer(*app, wParam);
      return 0;
    case WM_DROPFILES:
      OnDropFiles(*app, reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_DESTROY:
      OnDestroy(*app);
      return 0;
    case WM_NCDESTROY:
      // USERDATA is cleared before the App is deleted, so AppOf returns null for any later
      // message.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete app;
      return DefWindowProcW(window, message, wParam, lParam);
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Negative widths or heights from a small window are clamped to 0; a null list is skipped.
void PlaceList(HWND list, int x, int y, int width, int height) {
  if (list) MoveWindow(list, x, y, std::max(width, 0), std::max(height, 0), TRUE);
}

}  // namespace

void ReadYaraSettingsInto(App& app) {
  shell::YaraSettings yara = shell::ReadYaraSettings(app.settingsPath, platform::BesideProgram(u""));
  app.doc.scanSettings.yaraRulePaths = std::move(yara.rulePaths);
  app.doc.scanSettings.yaraTimeoutSeconds = yara.timeoutSeconds;
}

// The window procedure is checked first, so a handle of any other window class is never read as an
// App.
App* AppOf(HWND main) {
  if (!main || reinterpret_cast<WNDPROC>(GetWindowLongPtrW(main, GWLP_WNDPROC)) != MainWindowProc) return nullptr;
  return reinterpret_cast<App*>(GetWindowLongPtrW(main, GWLP_USERDATA));
}

std::u16string WindowText(HWND window, size_t maxLength) {
  // One extra character leaves room for the terminator. A failed read, with n of 0 or less, gives
  // an empty string.
  std::wstring buffer(maxLength + 1, L'\0');
  const int n = GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
  return U(buffer.data(), static_cast<size_t>(std::max(n, 0)));
}

bool RegisterMainWindowClass(HINSTANCE instance) {
  // Static, so the class name's storage outlives this call. A class that is already registered
  // counts as success.
  static std::u16string className;
  className = ClassName(instance);
  WNDCLASSEXW wc{};
  if (GetClassInfoExW(instance, W(className), &wc)) return true;
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_TORV));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszMenuName = MAKEINTRESOURCEW(IDR_MAIN_MENU);
  wc.lpszClassName = W(className);
  return RegisterClassExW(&wc) != 0;
}

HWND CreateMainWindow(HINSTANCE instance, int showCommand) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_COOL_CLASSES |
                                                      ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_LINK_CLASS};
  InitCommonControlsEx(&controls);
  if (!RegisterMainWindowClass(instance)) return nullptr;
  // On success the App is owned by the window and deleted in WM_NCDESTROY. If creation fails it is
  // deleted here.
  auto* app = new App;
  app->instance = instance;
  const std::u16string title = LoadResourceText(instance, IDS_APP_TITLE);
  const std::u16string className = ClassName(instance);
  HWND main = CreateWindowExW(WS_EX_WINDOWEDGE, W(className), W(title.empty() ? u"TORV" : title),
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, instance, app);
  if (!main) {
    delete app;
    return nullptr;
  }
  DragAcceptFiles(main, TRUE);
  // The saved placement is applied before the window is first shown, and the panes are laid out
  // once it has its final size.
  ApplySavedPlacement(*app);
  ShowWindow(main, showCommand);
  UpdateWindow(main);
  LayoutPanes(*app);
  return main;
}

void OpenFromCommandLine(HWND main, std::u16string_view commandLine) {
  App* app = AppOf(main);
  if (!app || commandLine.empty()) return;
  // The command line is resolved against the current directory and given its long form, then
  // opened the same way a dropped file is.
  const std::u16string path = CommandLinePath(commandLine, platform::CurrentDirectory());
  app->presetPath = platform::LongPathName(path);
  SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDM_OPEN, 0), kPresetPathMarker);
}

bool TranslateMainAccelerator(HWND main, MSG& message) {
  App* app = AppOf(main);
  if (!app) return false;
  // The accelerator table is loaded on first use and kept in App.
  if (!app->accelerators) app->accelerators = LoadAcceleratorsW(app->instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
  return app->accelerators && TranslateAcceleratorW(main, app->accelerators, &message);
}

// Dispatches whatever is queued, without accelerators, and returns when the queue is empty.
void PumpPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int RunMessageLoop(HWND main) {
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on failure, and both end the loop. The result is the
  // quit message's wParam.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsWindow(main) && TranslateMainAccelerator(main, message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// PaneTop and StatusHeight are the heights of the rebar and the status bar, or 0 without them; the
// panes fit between the two.
int PaneTop(const App& app) {
  if (!app.rebar) return 0;
  RECT r{};
  GetWindowRect(app.rebar, &r);
  return r.bottom - r.top;
}

int StatusHeight(const App& app) {
  if (!app.status) return 0;
  RECT r{};
  GetWindowRect(app.status, &r);
  return r.bottom - r.top;
}

void LayoutPanes(App& app) {
  RECT client{};
  GetClientRect(app.main, &client);
  const int width = client.right;
  const int height = client.bottom;
  // While a splitter is dragged, the rebar and the status bar keep their size, and only the panes
  // move.
  if (!app.dragVertical && !app.dragHorizontal) {
    if (app.rebar) SendMessageW(app.rebar, WM_SIZE, 0, MAKELPARAM(width, height));
    if (app.status) SendMessageW(app.status, WM_SIZE, 0, MAKELPARAM(width, height));
  }
  const int top = PaneTop(app);
  const int bottom = height - StatusHeight(app);  // first pixel row of the status bar
  if (app.tree) MoveWindow(app.tree, 0, top, std::max(app.treeWidth, 0), std::max(bottom - top, 0), TRUE);
  const int x = app.treeWidth + kSplitterGap;
  const int listWidth = width - x;
  // With one list, the upper list fills the height and its filter box sits on the status bar. With
  // two lists, the upper box sits just above the split, and the lower list starts one gap below it
  // and ends one gap above its own box. Example: split 366 and top 40 give the upper list a height
  // of 326 - kFilterBoxHeight.
  if (!app.lower.list) {
    PlaceList(app.upper.list, x, top, listWidth, bottom - kFilterBoxHeight - top);
    if (app.upper.filter) MoveWindow(app.upper.filter, x, bottom - kFilterBoxHeight, std::max(listWidth, 0), kFilterBoxHeight, TRUE);
    if (app.lower.filter) ShowWindow(app.lower.filter, SW_HIDE);
  } else {
    const int split = app.splitPosition;
    PlaceList(app.upper.list, x, top, listWidth, split - kFilterBoxHeight - top);
    if (app.upper.filter) MoveWindow(app.upper.filter, x, split - kFilterBoxHeight, std::max(listWidth, 0), kFilterBoxHeight, TRUE);
    const int lowerTop = split + kSplitterGap;
    const int lowerFilterTop = bottom - kFilterBoxHeight;
    PlaceList(app.lower.list, x, lowerTop, listWidth, lowerFilterTop - kSplitterGap - lowerTop);
    if (app.lower.filter) {
      MoveWindow(app.lower.filter, x, lowerFilterTop, std::max(listWidth, 0), kFilterBoxHeight, TRUE);
      ShowWindow(app.lower.filter, SW_SHOW);
    }
  }
  SetStatusParts(app, width);
}

}  // namespace torv::app
