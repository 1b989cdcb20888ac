// The plug-in host and dossier.dll in the real main window: a temporary
// program folder with plug-ins, the "Plugins" menu, calls, unloading, the
// refusal of a second call, and the "File Information" dialog driven from a
// second thread while its modal loop runs.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/plugin_host.h"
#include "document/text.h"
#include "platform/platform.h"
#include "plugins/wolf_api.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

std::wstring TestPluginFolder() {
  wchar_t path[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"test-plugins\\";
}

bool CopyPlugin(const std::wstring& name, const std::wstring& target) {
  return CopyFileW((TestPluginFolder() + name).c_str(), target.c_str(), FALSE) != 0;
}

std::wstring MenuText(HMENU menu, int position) {
  wchar_t text[256] = {};
  GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
  return text;
}

// Where the recording plug-in writes one line per call.
std::wstring LogPath() {
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder) + L"torv-recording-plugin.txt";
}

std::wstring ReadLog() {
  const std::vector<uint8_t> bytes = ReadFile(LogPath());
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

size_t Count(const std::wstring& text, const std::wstring& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PluginHostTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    DeleteFileW(LogPath().c_str());
  }
  // The window lists `dir` as its program folder.
  void CreateWindowWithPlugins() {
    CreateWindowWith();
    app::DiscoverPlugins(*state, app::U(dir.c_str()));
  }
  uint32_t CommandOf(const std::wstring& fileName) const {
    for (const app::PluginSlot& slot : state->plugins.slots)
      if (slot.fileName == app::U(fileName.c_str())) return slot.command;
    return 0;
  }
  void Run(const std::wstring& fileName) {
    const uint32_t command = CommandOf(fileName);
    ASSERT_NE(command, 0u) << "no slot for " << std::string(fileName.begin(), fileName.end());
    SendMessageW(main, WM_COMMAND, command, 0);
    Pump();
  }
};

TEST_F(PluginHostTest, MenuListsAtMostFiveLibrariesBetweenFileAndHelp) {
  for (const wchar_t* name : {L"alpha.dll", L"beta.DLL", L"gamma.dll", L"delta.dll", L"epsilon.dll", L"zeta.dll"})
    ASSERT_TRUE(CopyPlugin(L"torv_recording_plugin.dll", dir + name));
  WriteFile(dir + L"readme.txt", test::Bytes{'x'});
  WriteFile(dir + L"notes.dllx", test::Bytes{'x'});
  CreateWindowWithPlugins();
  HMENU bar = GetMenu(main);
  ASSERT_EQ(MenuText(bar, 1), L"Plugins");
  EXPECT_EQ(MenuText(bar, 0), L"&File");
  EXPECT_EQ(MenuText(bar, 2), L"&Help");
  HMENU popup = GetSubMenu(bar, 1);
  ASSERT_EQ(GetMenuItemCount(popup), 5);
  const std::vector<std::wstring> all = {L"alpha", L"beta", L"gamma", L"delta", L"epsilon", L"zeta"};
  std::vector<std::wstring> listed;
  for (int i = 0; i < 5; ++i) {
    listed.push_back(MenuText(popup, i));
    EXPECT_NE(std::find(all.begin(), all.end(), listed.back()), all.end()) << i;
    // Every item's command reaches its slot, and no two share one.
    EXPECT_EQ(static_cast<uint32_t>(GetMenuItemID(popup, i)), state->plugins.slots[i].command);
    for (int j = 0; j < i; ++j) EXPECT_NE(GetMenuItemID(popup, i), GetMenuItemID(popup, j));
  }
}

TEST_F(PluginHostTest, NoLibrariesNoMenuAndADllNamedOnlyDotDllHasAnEmptyText) {
  CreateWindowWithPlugins();
  EXPECT_NE(MenuText(GetMenu(main), 1), L"Plugins");
  Destroy();

  WriteFile(dir + L".dll", test::Bytes{'x'});
  CreateWindowWithPlugins();
  ASSERT_EQ(MenuText(GetMenu(main), 1), L"Plugins");
  EXPECT_EQ(MenuText(GetSubMenu(GetMenu(main), 1), 0), L"");
}

TEST_F(PluginHostTest, CallPassesPathImageAndLengthRefusesASecondCallAndUnloads) {
  ASSERT_TRUE(CopyPlugin(L"torv_recording_plugin.dll", dir + L"recorder.dll"));
  const test::Bytes sample = SampleExe();
  const std::wstring file = WriteFile(dir + L"sample.exe", sample);
  CreateWindowWithPlugins();
  OpenPreset(file);
  Run(L"recorder.dll");
  const std::wstring log = ReadLog();
  // One call: the plug-in's own attempts to run the plug-ins again were refused.
  EXPECT_EQ(Count(log, L"call "), 1u) << std::string(log.begin(), log.end());
  EXPECT_NE(log.find(L"call hwnd=1 path=" + file + L" image=MZ length=" + std::to_wstring(sample.size())),
            std::wstring::npos);
  // The host waited for the thread the plug-in started before unloading it.
  EXPECT_NE(log.find(L"thread ended"), std::wstring::npos);
  EXPECT_EQ(GetModuleHandleW((dir + L"recorder.dll").c_str()), nullptr);
  EXPECT_FALSE(state->plugins.calling);
}

TEST_F(PluginHostTest, BeforeAnyFileThePathIsEmptyAndTheImageNull) {
  ASSERT_TRUE(CopyPlugin(L"torv_recording_plugin.dll", dir + L"recorder.dll"));
  CreateWindowWithPlugins();
  Run(L"recorder.dll");
  EXPECT_NE(ReadLog().find(L"call hwnd=1 path= image=- length=0"), std::wstring::npos);
}

TEST_F(PluginHostTest, APluginNamedLikeASystemLibraryRunsItsOwnWolf) {
  // version.dll is loaded in this process already (the version API).
  ASSERT_NE(GetModuleHandleW(L"version.dll"), nullptr);
  ASSERT_TRUE(CopyPlugin(L"torv_recording_plugin.dll", dir + L"version.dll"));
  CreateWindowWithPlugins();
  Run(L"version.dll");
  EXPECT_EQ(Count(ReadLog(), L"call "), 1u);
  // Where the system handed back its own module, the plug-in ran from a
  // private copy, which is gone again.
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring copy =
      std::wstring(temp) + L"torv-plugin-" + std::to_wstring(GetCurrentProcessId()) + L"-version.dll";
  EXPECT_EQ(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetModuleHandleW(L"version.dll"), nullptr);
}

TEST_F(PluginHostTest, ALibraryThatIsNotAPluginIsListedAndDoesNothing) {
  WriteFile(dir + L"broken.dll", test::Bytes(300, 0x5A));
  CreateWindowWithPlugins();
  ASSERT_EQ(MenuText(GetMenu(main), 1), L"Plugins");
  Run(L"broken.dll");
  EXPECT_TRUE(IsWindow(main));
}

// ---- dossier.dll -----------------------------------------------------------

// The dialog once it is shown, that is once its initialisation has run.
HWND WaitForDialog() {
  for (int i = 0; i < 1000; ++i) {
    HWND dialog = FindWindowW(L"#32770", L"File Information");
    if (dialog && IsWindowVisible(dialog)) return dialog;
    Sleep(20);
  }
  return nullptr;
}

std::wstring TextOf(HWND window) {
  const LRESULT n = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

std::wstring TabText(HWND tabs, int index) {
  wchar_t text[128] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 128;
  SendMessageW(tabs, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item));
  return text;
}

// Text a user might paste into the summary: 9000 characters in lines.
const std::wstring& LongTypedText() {
  static const std::wstring text = [] {
    std::wstring t;
    for (int i = 0; i < 300; ++i) t += L"typed line " + std::to_wstring(1000 + i) + L" .............\r\n";
    return t;
  }();
  return text;
}

struct DialogSeen {
  std::wstring summary;
  std::wstring tabs[3];
  std::wstring copied;
  std::wstring copiedAfterEdit;
  bool runDisabled = false;
  bool found = false;
};

// Drives the dialog from another thread while the modal loop runs on this one;
// `close` ends it.
std::thread Driver(DialogSeen& seen, std::function<void(HWND)> close) {
  return std::thread([&seen, close] {
    HWND dialog = WaitForDialog();
    if (!dialog) return;
    seen.found = true;
    HWND tabs = FindWindowExW(dialog, nullptr, WC_TABCONTROLW, nullptr);
    HWND edit = tabs ? GetDlgItem(tabs, 1004) : nullptr;
    for (int i = 0; i < 3 && tabs; ++i) seen.tabs[i] = TabText(tabs, i);
    if (edit) seen.summary = TextOf(edit);
    seen.runDisabled = !IsWindowEnabled(GetDlgItem(dialog, 1001));
    SendMessageW(dialog, WM_COMMAND, 1006, 0);
    seen.copied = ClipboardText();
    if (edit) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(LongTypedText().c_str()));
    SendMessageW(dialog, WM_COMMAND, 1006, 0);
    seen.copiedAfterEdit = ClipboardText();
    close(dialog);
  });
}

void PressOk(HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDOK, 0); }
void PressCloseBox(HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }

TEST_F(PluginHostTest, DossierShowsTheSummaryCopiesItAndClosesWithOk) {
  ASSERT_TRUE(CopyPlugin(L"dossier.dll", dir + L"dossier.dll"));
  const test::Bytes sample = SampleExe();
  ASSERT_EQ(sample.size(), 1536u);
  const std::wstring file = WriteFile(dir + L"sample.exe", sample);
  CreateWindowWithPlugins();
  OpenPreset(file);
  DialogSeen seen;
  std::thread driver = Driver(seen, PressOk);
  Run(L"dossier.dll");
  driver.join();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.tabs[0], L"Summary");
  // Without keys in the settings the look-ups ask nothing and say so, maybe
  // before the dialog is seen here.
  EXPECT_TRUE(seen.tabs[1] == L"Virustotal(Fetching...)" || seen.tabs[1] == L"Virustotal(NoApiKey)") << seen.tabs[1];
  EXPECT_TRUE(seen.tabs[2] == L"Metadefender(Fetching...)" || seen.tabs[2] == L"Metadefender(NoApiKey)")
      << seen.tabs[2];
  EXPECT_TRUE(seen.runDisabled);
  const std::wstring md5(reinterpret_cast<const wchar_t*>(platform::Md5Hex(sample).c_str()));
  EXPECT_EQ(seen.summary.rfind(L"> Report by Torvix (TORV) - zuffo, ", 0), 0u);
  for (const std::wstring& line :
       {L"\r\nFile Size:\t\t1.50 KiB (" + std::to_wstring(sample.size()) + L"  bytes)\r\n", std::wstring(L"\r\nFile Entropy:\t"),
        std::wstring(L"\r\nFile Type:\t\t32-bit Windows-based\r\n"), std::wstring(L"\r\nCRC32:\t\t"),
        std::wstring(L"\r\nImpHash:\t\t00000000000000000000000000000000\r\n"), L"\r\nMD5:\t\t" + md5 + L"\r\n",
        std::wstring(L"\r\nAuthentihash(PE256):")})
    EXPECT_NE(seen.summary.find(line), std::wstring::npos) << std::string(line.begin(), line.end());
  EXPECT_EQ(seen.copied, seen.summary);
  // What the user typed is copied, whole even when far longer than 2047 characters.
  EXPECT_EQ(seen.copiedAfterEdit, LongTypedText());
  EXPECT_EQ(GetModuleHandleW((dir + L"dossier.dll").c_str()), nullptr);
  EXPECT_TRUE(IsWindow(main));
}

TEST_F(PluginHostTest, DossierWolfReturnsOneAfterOkAndZeroAfterTheCloseBox) {
  ASSERT_TRUE(CopyPlugin(L"dossier.dll", dir + L"dossier.dll"));
  const test::Bytes sample = SampleExe();
  const std::wstring file = WriteFile(dir + L"sample.exe", sample);
  HMODULE library = LoadLibraryExW((dir + L"dossier.dll").c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(library, nullptr);
  const auto wolf = reinterpret_cast<WolfEntry>(reinterpret_cast<void*>(GetProcAddress(library, kWolfExportName)));
  ASSERT_NE(wolf, nullptr);
  for (const auto& [close, want] : {std::pair{&PressOk, 1}, std::pair{&PressCloseBox, 0}}) {
    DialogSeen seen;
    std::thread driver = Driver(seen, close);
    EXPECT_EQ(wolf(nullptr, file.c_str(), sample.data(), sample.size()), want);
    driver.join();
    EXPECT_TRUE(seen.found);
  }
  // No file: the dialog opens with an empty summary.
  DialogSeen empty;
  std::thread driver = Driver(empty, PressOk);
  EXPECT_EQ(wolf(nullptr, L"", nullptr, 0), 1);
  driver.join();
  EXPECT_TRUE(empty.found);
  EXPECT_EQ(empty.summary, L"");
  EXPECT_EQ(empty.copied, L"");
  FreeLibrary(library);
}

}  // namespace
}  // namespace torv::wintest
