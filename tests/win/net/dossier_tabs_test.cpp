// dossier.dll's online tabs end to end: the dialog runs both look-ups against
// the loopback fake server with keys and hosts from the settings file, fills
// both tabs, and closing it mid-request waits for the workers.
#include "tests/win/window_fixture.h"

#include <commctrl.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "plugins/wolf_api.h"
#include "tests/support/scan_reply_builder.h"

namespace torv::wintest {
namespace {


// Reads a tab's caption into a 128-character buffer, so a longer caption comes back cut.
std::wstring TabCaption(HWND tabs, int index) {
  wchar_t text[128] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 128;
  SendMessageW(tabs, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item));
  return text;
}

std::wstring Cell(HWND list, int row, int column) {
  wchar_t text[300] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 300;
  SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return text;
}

// Written by the driver thread and read by the test only after join, which is the only
// synchronisation. A row count of -1 means that list was never found.
struct TabsSeen {
  bool found = false;
  std::wstring captions[3];
  int rows[2] = {-1, -1};
  std::wstring firstEngine[2];
};

// Tabs 1 and 2 hold the two online look-ups, and each is settled once its caption no longer says
// Fetching.
bool Settled(HWND tabs) {
  return TabCaption(tabs, 1).find(L"Fetching") == std::wstring::npos &&
         TabCaption(tabs, 2).find(L"Fetching") == std::wstring::npos;
}

// Waits for the dialog, then (unless `early`) for both tabs to settle, reads
// them and presses OK.
std::thread Driver(TabsSeen& seen, bool early) {
  // seen is captured by reference, so it must outlive the thread; RunDialog joins before
  // returning, which ensures this.
  return std::thread([&seen, early] {
    HWND dialog = nullptr;
    // Polls up to 1000 times at 20 ms, about 20 seconds, for a visible standard dialog (#32770)
    // with this title.
    for (int i = 0; i < 1000 && !dialog; ++i) {
      dialog = FindWindowW(L"#32770", L"File Information");
      if (!dialog || !IsWindowVisible(dialog)) {
        dialog = nullptr;
        Sleep(20);
      }
    }
    if (!dialog) return;
    seen.found = true;
    HWND tabs = FindWindowExW(dialog, nullptr, WC_TABCONTROLW, nullptr);
    // With early set, the wait is skipped, so the captions are read while the requests are still
    // pending.
    for (int i = 0; i < 1000 && tabs && !early && !Settled(tabs); ++i) Sleep(20);
    HWND lists[2] = {};
    lists[0] = FindWindowExW(tabs, nullptr, WC_LISTVIEWW, nullptr);
    // The second list is found by searching on from the first.
    lists[1] = FindWindowExW(tabs, lists[0], WC_LISTVIEWW, nullptr);
    for (int i = 0; i < 3 && tabs; ++i) seen.captions[i] = TabCaption(tabs, i);
    for (int i = 0; i < 2; ++i) {
      if (!lists[i]) continue;
      seen.rows[i] = static_cast<int>(SendMessageW(lists[i], LVM_GETITEMCOUNT, 0, 0));
      if (seen.rows[i] > 0) seen.firstEngine[i] = Cell(lists[i], 0, 1);
    }
    // Posting does not block this thread on the dialog's message loop. IDOK closes the dialog, and
    // wolf can then return.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
}

class DossierTabsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    const char* serverDir = getenv("TORV_TEST_SERVER_DIR");
    const char* port = getenv("TORV_TEST_SERVER_PORT");
    // Both variables come from the runner script, and without them there is no server to ask.
    if (!serverDir || !port) GTEST_SKIP() << "run through run_with_server.py";
    server = WinePath(serverDir);
    host = std::string("localhost:") + port;
    sample = SampleExe();
    file = WriteFile(dir + L"sample.exe", sample);
    const std::u16string md5u = platform::Md5Hex(sample);
    md5 = std::string(md5u.begin(), md5u.end());
    // Both services point at the same loopback host, with made-up keys.
    const std::string settings = "[VirusTotal]\r\nApiKey=0123456789abcdef\r\nHost=" + host +
                                 "\r\n[MetaDefender]\r\nApiKey=fedcba9876543210\r\nHost=" + host + "\r\n";
    WriteFile(SettingsPath(), test::Bytes(settings.begin(), settings.end()));
    library = LoadLibraryExW(WinePath(TORV_DOSSIER_DLL).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(library, nullptr);
    wolf = reinterpret_cast<WolfEntry>(reinterpret_cast<void*>(GetProcAddress(library, kWolfExportName)));
    ASSERT_NE(wolf, nullptr);
  }
  void TearDown() override {
    if (library) FreeLibrary(library);
    WindowTest::TearDown();
  }
  void Routes(const std::string& virusTotal, const std::string& metaDefender, double delay = 0) {
    std::ostringstream routes;
    // Both routes answer 200 after the same delay. The MetaDefender path carries this sample's
    // md5, so it matches only a look-up of this file.
    routes << "{\"/vtapi/v2/file/report\": {\"status\": 200, \"body\": " << JsonString(virusTotal)
           << ", \"delay\": " << delay << "}, \"/v4/hash/" << md5 << "\": {\"status\": 200, \"body\": "
           << JsonString(metaDefender) << ", \"delay\": " << delay << "}}";
    const std::string text = routes.str();
    WriteFile(server + L"\\routes.json", test::Bytes(text.begin(), text.end()));
  }
  int RunDialog(TabsSeen& seen, bool early = false) {
    std::thread driver = Driver(seen, early);
    // The dialog runs modally on this thread while the driver thread reads it and closes it.
    const int result = wolf(nullptr, file.c_str(), sample.data(), sample.size());
    driver.join();
    return result;
  }

  std::wstring server, file;
  std::string host, md5;
  test::Bytes sample;
  HMODULE library = nullptr;
  WolfEntry wolf = nullptr;
};

TEST_F(DossierTabsTest, BothTabsFillFromTheirServices) {
  Routes(test::VirusTotalReport({{"Zillya", "false"}, {"Avast", "true", "\"23.1\"", "\"Win32:Malware-gen\""},
                                 {"bkav", "false"}},
                                1, 3, 1),
         test::MetaDefenderReport({{"Zoner", 0, ""}, {"Ahnlab", 1, "Trojan/Win32.Agent"}}, 2));
  TabsSeen seen;
  EXPECT_EQ(RunDialog(seen), 1);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.captions[1], L"Virustotal(1/3)");
  EXPECT_EQ(seen.captions[2], L"Metadefender(1/2)");
  EXPECT_EQ(seen.rows[0], 3);
  EXPECT_EQ(seen.rows[1], 2);
  // Avast is listed first because it is the detection, although Zillya comes first in the reply.
  EXPECT_EQ(seen.firstEngine[0], L"Avast");  // the detection first
  EXPECT_EQ(seen.firstEngine[1], L"Ahnlab");
}

TEST_F(DossierTabsTest, ClosingWhileTheRepliesAreSlowWaitsForTheWorkers) {
  Routes(test::VirusTotalReport({{"Avast", "true"}}, 1, 1, 1), test::MetaDefenderReport({{"Ahnlab", 1, "X"}}, 1), 3);
  TabsSeen seen;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunDialog(seen, /*early=*/true), 1);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.captions[1], L"Virustotal(Fetching...)");
  // Wolf returned only after both workers ended: the slow replies were waited for.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Unloading must succeed now that the workers are gone. The null keeps TearDown from freeing the
  // library a second time.
  EXPECT_TRUE(FreeLibrary(library));
  library = nullptr;
}

}  // namespace
}  // namespace torv::wintest
