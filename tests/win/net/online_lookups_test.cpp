// The plug-in's two online look-ups against the loopback HTTPS server
// (fake_server.py, started by run_with_server.py; its CA is trusted by the
// global environment of update_check_test.cpp): the requests as they leave,
// the captions and rows of both services, refusals without a request, and a
// slow reply given up through the cancel flag.
#include "tests/win/window_fixture.h"

#include <commctrl.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "dossier/online/win32/lookup_lists.h"
#include "dossier/online/win32/lookup_workers.h"
#include "tests/support/scan_reply_builder.h"

namespace torv::wintest {
namespace {

using dossier::ScanOutcome;
using dossier::ServiceSettings;

// Uppercase hex; the MetaDefender route path and its not-found reply body are built from this same
// text.
const std::u16string kMd5 = u"D41D8CD98F00B204E9800998ECF8427E";
// Made-up keys of the services' shapes.
const std::u16string kVtKey = u"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::u16string kMdKey = u"ffeeddccbbaa99887766554433221100";


// Cuts each code unit to one char, which keeps the ASCII keys and hashes used here unchanged.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Talks to the look-up functions directly, without a window. The untrusted port leads to a second
// server whose certificate the system does not trust.
class OnlineLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* serverDir = getenv("TORV_TEST_SERVER_DIR");
    const char* port = getenv("TORV_TEST_SERVER_PORT");
    const char* strayPort = getenv("TORV_TEST_UNTRUSTED_PORT");
    if (!serverDir || !port || !strayPort) GTEST_SKIP() << "run through run_with_server.py";
    server = WinePath(serverDir);
    host = u"localhost:" + std::u16string(port, port + strlen(port));
    strayHost = u"localhost:" + std::u16string(strayPort, strayPort + strlen(strayPort));
    // Each test starts with no request log, so the log shows only its own requests.
    DeleteFileW((server + L"\\requests.log").c_str());
  }
  // Each call rewrites routes.json with a single route, so a later call replaces every earlier
  // route.
  void Route(const std::string& path, int status, const std::string& body, double delay = 0) {
    std::ostringstream routes;
    routes << "{" << JsonString(path) << ": {\"status\": " << status << ", \"body\": " << JsonString(body)
           << ", \"delay\": " << delay << "}}";
    const std::string text = routes.str();
    WriteFile(server + L"\\routes.json", test::Bytes(text.begin(), text.end()));
  }
  void RouteVirusTotal(int status, const std::string& body, double delay = 0) {
    Route("/vtapi/v2/file/report", status, body, delay);
  }
  void RouteMetaDefender(int status, const std::string& body) { Route("/v4/hash/" + Narrow(kMd5), status, body); }
  // Tests take an empty result to mean that no request reached the server.
  std::string RequestLog() {
    const std::vector<uint8_t> log = ReadFile(server + L"\\requests.log");
    return std::string(log.begin(), log.end());
  }
  ServiceSettings VirusTotal() const { return {kVtKey, host}; }
  ServiceSettings MetaDefender() const { return {kMdKey, host}; }

  std::wstring server;
  std::u16string host, strayHost;
  // Shared by every look-up in a test; once it is set, it stays set.
  std::atomic<bool> cancel{false};
};

// Column 1 of each row holds the engine name.
std::vector<std::u16string> Names(const ScanOutcome& outcome) {
  std::vector<std::u16string> names;
  for (const auto& row : outcome.rows) names.push_back(row.cells[1]);
  return names;
}

TEST_F(OnlineLookupTest, VirusTotalAsksOverTlsAndFillsItsTab) {
  const std::vector<test::VtEngineText> engines = {
      {"Zillya", "false", "\"2.0\"", "null", "\"20260102\""},
      {"Avast", "true", "\"23.1\"", "\"Win32:Malware-gen\"", "\"20260103\""},
      {"bkav", "false", "\"1.3\"", "null", "\"20260101\""},
  };
  RouteVirusTotal(200, test::VirusTotalReport(engines, 1, 3, 1));
  const ScanOutcome outcome = dossier::LookUpVirusTotal(kMd5, VirusTotal(), cancel);
  EXPECT_EQ(outcome.caption, u"Virustotal(1/3)");
  // Detections come first. The rest appear neither in reply order nor in case-sensitive order,
  // since "bkav" comes before "Zillya".
  EXPECT_EQ(Names(outcome), (std::vector<std::u16string>{u"Avast", u"bkav", u"Zillya"}));
  ASSERT_EQ(outcome.rows.size(), 3u);
  // The cells are the index, the name, a blank detection cell, then version, result and update
  // date, kept as raw JSON text with their quotes.
  const std::array<std::u16string, 6> avast = {u"1", u"Avast", u" ", u"\"23.1\"", u"\"Win32:Malware-gen\"",
                                               u"\"20260103\""};
  EXPECT_EQ(outcome.rows[0].cells, avast);

  const std::string log = RequestLog();
  // VirusTotal gets the key and the md5 in the query string of a GET.
  EXPECT_NE(log.find("\"line\": \"GET /vtapi/v2/file/report?apikey=" + Narrow(kVtKey) + "&resource=" + Narrow(kMd5) +
                     " HTTP/1.1\""),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"User-Agent\": \"Vesko/1.13\""), std::string::npos) << log;
  EXPECT_EQ(log.find("Apikey"), std::string::npos) << log;  // VirusTotal takes its key in the path only
}

TEST_F(OnlineLookupTest, MetaDefenderSendsItsKeyInAHeaderAndFillsItsTab) {
  RouteMetaDefender(200, test::MetaDefenderReport({{"Zoner", 0, ""}, {"Ahnlab", 1, "Trojan/Win32.Agent"}}, 2));
  const ScanOutcome outcome = dossier::LookUpMetaDefender(kMd5, MetaDefender(), cancel);
  EXPECT_EQ(outcome.caption, u"Metadefender(1/2)");
  ASSERT_EQ(outcome.rows.size(), 2u);
  EXPECT_EQ(outcome.rows[0].cells[1], u"Ahnlab");
  // A detection-free engine's empty threat is shown as two quote marks.
  EXPECT_EQ(outcome.rows[1].cells[3], u"\"\"");  // an empty threat

  const std::string log = RequestLog();
  EXPECT_NE(log.find("\"line\": \"GET /v4/hash/" + Narrow(kMd5) + " HTTP/1.1\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"Apikey\": \"" + Narrow(kMdKey) + "\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"User-Agent\": \"Vesko/1.13\""), std::string::npos) << log;
}

TEST_F(OnlineLookupTest, ServiceStatusesBecomeCaptions) {
  struct Case {
    int status;
    std::u16string virusTotal, metaDefender;
  };
  // An empty expected caption is compared as it stands, like any other.
  const Case cases[] = {
      {401, u"Virustotal(Unauthorized)", u""},
      {403, u"Virustotal(Forbidden)", u"Metadefender(LimitReached)"},
      {404, u"Virustotal(NotFound)", u"Metadefender(NotFound)"},
      {429, u"", u""},
      {500, u"Virustotal(HTTP 500)", u"Metadefender(HTTP 500)"},
  };
  for (const Case& c : cases) {
    // Each service's route is set just before its look-up, since Route keeps only the last path.
    RouteVirusTotal(c.status, test::VirusTotalReport(test::NumberedVtEngines(2), 1, 2, 1));
    ScanOutcome outcome = dossier::LookUpVirusTotal(kMd5, VirusTotal(), cancel);
    EXPECT_EQ(outcome.caption, c.virusTotal) << c.status;
    EXPECT_TRUE(outcome.rows.empty());
    RouteMetaDefender(c.status, test::MetaDefenderReport({{"A", 1, "x"}}, 1));
    outcome = dossier::LookUpMetaDefender(kMd5, MetaDefender(), cancel);
    EXPECT_EQ(outcome.caption, c.metaDefender) << c.status;
    EXPECT_TRUE(outcome.rows.empty());
  }
  // The service's own "not found" answers with status 200.
  RouteVirusTotal(200, R"({"response_code": 0, "resource": "x", "verbose_msg": "not among the finished scans"})");
  EXPECT_EQ(dossier::LookUpVirusTotal(kMd5, VirusTotal(), cancel).caption, u"Virustotal(NotFound)");
  RouteMetaDefender(200, R"({"D41D8CD98F00B204E9800998ECF8427E": "Not Found"})");
  EXPECT_EQ(dossier::LookUpMetaDefender(kMd5, MetaDefender(), cancel).caption, u"Metadefender(NotFound)");
}

TEST_F(OnlineLookupTest, AnOversizedReplyIsCutAndWhatWasReadShows) {
  std::vector<test::VtEngineText> engines = test::NumberedVtEngines(4);
  // A single result string as long as kMaxReplyBytes pushes the body over the cap. The read stops
  // inside the third engine, so the first two rows are kept and the caption says BadReply.
  engines[2].result = "\"" + std::string(dossier::kMaxReplyBytes, 'x') + "\"";
  RouteVirusTotal(200, test::VirusTotalReport(engines, 1, 4, 2));
  const ScanOutcome outcome = dossier::LookUpVirusTotal(kMd5, VirusTotal(), cancel);
  EXPECT_EQ(outcome.caption, u"Virustotal(BadReply)");
  EXPECT_EQ(outcome.rows.size(), 2u);
}

TEST_F(OnlineLookupTest, NothingIsAskedWithoutAUsableKeyOrMd5) {
  RouteVirusTotal(200, test::VirusTotalReport(test::NumberedVtEngines(2), 1, 2, 1));
  // An empty key is refused before any request is sent.
  EXPECT_EQ(dossier::LookUpVirusTotal(kMd5, {u"", host}, cancel).caption, u"Virustotal(NoApiKey)");
  EXPECT_EQ(dossier::LookUpMetaDefender(kMd5, {u"", host}, cancel).caption, u"Metadefender(NoApiKey)");
  // Keys holding '&' or a line break are refused as bad, before they can reach the query or a
  // header.
  EXPECT_EQ(dossier::LookUpVirusTotal(kMd5, {u"abc&x=1", host}, cancel).caption, u"Virustotal(BadApiKey)");
  EXPECT_EQ(dossier::LookUpMetaDefender(kMd5, {u"abc\r\nHost: x", host}, cancel).caption,
            u"Metadefender(BadApiKey)");
  EXPECT_EQ(dossier::LookUpVirusTotal(u"not-an-md5", VirusTotal(), cancel).caption, u"Virustotal(NoMd5)");
  // The pause gives any stray request time to reach the log before it is checked for emptiness.
  Sleep(200);
  EXPECT_EQ(RequestLog(), "");
}

TEST_F(OnlineLookupTest, AServerTheSystemDoesNotTrustGivesNoAnswer) {
  RouteVirusTotal(200, test::VirusTotalReport(test::NumberedVtEngines(2), 1, 2, 1));
  // The TLS handshake with the untrusted server fails, and the look-up reports NoConnection
  // instead of a reply.
  EXPECT_EQ(dossier::LookUpVirusTotal(kMd5, {kVtKey, strayHost}, cancel).caption, u"Virustotal(NoConnection)");
  RouteMetaDefender(200, test::MetaDefenderReport({{"A", 1, "x"}}, 1));
  EXPECT_EQ(dossier::LookUpMetaDefender(kMd5, {kMdKey, strayHost}, cancel).caption, u"Metadefender(NoConnection)");
}

TEST_F(OnlineLookupTest, ASlowReplyIsGivenUpWhenCancelled) {
  // The reply is held for 2 seconds, so it is still pending when cancel is set.
  RouteVirusTotal(200, test::VirusTotalReport(test::NumberedVtEngines(3), 1, 3, 1), 2.0);
  ScanOutcome outcome;
  std::thread worker([&] { outcome = dossier::LookUpVirusTotal(kMd5, VirusTotal(), cancel); });
  // Cancel once the request has reached the server, while its reply is pending.
  for (int waited = 0; waited < 10000 && RequestLog().empty(); waited += 20) Sleep(20);
  cancel = true;
  worker.join();
  EXPECT_EQ(outcome.caption, u"Virustotal(Cancelled)");
  EXPECT_TRUE(outcome.rows.empty());
  // A cancelled look-up makes no request at all.
  DeleteFileW((server + L"\\requests.log").c_str());
  // cancel is still true, so this look-up stops before sending anything.
  EXPECT_EQ(dossier::LookUpMetaDefender(kMd5, MetaDefender(), cancel).caption, u"Metadefender(Cancelled)");
  EXPECT_EQ(RequestLog(), "");
}

std::wstring ItemText(HWND list, int item, int column) {
  wchar_t text[300] = {};
  LVITEMW cell{};
  cell.iSubItem = column;
  cell.pszText = text;
  cell.cchTextMax = 300;
  SendMessageW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&cell));
  return text;
}

int ItemImage(HWND list, int item, int column) {
  LVITEMW cell{};
  cell.mask = LVIF_IMAGE;
  cell.iItem = item;
  cell.iSubItem = column;
  // Preset to -1, so an item the list does not have reads as -1.
  cell.iImage = -1;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&cell));
  return cell.iImage;
}

TEST(OnlineLookupLists, AnOutcomeFillsTheListAndTheCaption) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  // A bare tab control with three items stands in for the dialog. Item 1 starts as Fetching, so
  // SetLookupCaption must replace it.
  HWND tab = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tab, nullptr);
  for (int i = 0; i < 3; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(i == 1 ? L"Virustotal(Fetching...)" : L"x");
    SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT | LVS_SHOWSELALWAYS, 1, 23, 500, 300, tab,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x10433);
  for (size_t i = 0; i < dossier::kVirusTotalColumns.size(); ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    // The titles are char16_t, which matches wchar_t's 16-bit layout on Windows, so the pointer is
    // reinterpreted.
    column.pszText = const_cast<wchar_t*>(reinterpret_cast<const wchar_t*>(dossier::kVirusTotalColumns[i].title));
    column.cx = dossier::kVirusTotalColumns[i].width;
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  dossier::LookupReply reply;
  reply.status = 200;
  reply.body = test::VirusTotalReport({{"Zillya", "false", "\"2.0\"", "null", "\"20260102\""},
                                       {"avast", "true", "\"23.1\"", "\"Win32:Malware-gen\"", "\"20260103\""}},
                                      1, 2, 1);
  const ScanOutcome outcome = dossier::VirusTotalOutcome(reply);
  dossier::FillLookupList(list, outcome);
  // The list ends with 2 rows, not 4.
  dossier::FillLookupList(list, outcome);  // a second fill replaces the rows
  dossier::SetLookupCaption(tab, 1, outcome.caption);
  // Null windows must be tolerated by both calls.
  dossier::FillLookupList(nullptr, outcome);
  dossier::SetLookupCaption(nullptr, 1, outcome.caption);

  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
  const std::wstring first[] = {L"1", L"avast", L" ", L"\"23.1\"", L"\"Win32:Malware-gen\"", L"\"20260103\""};
  // The lowercase "avast" comes first because it is the detection.
  for (int column = 0; column < 6; ++column) EXPECT_EQ(ItemText(list, 0, column), first[column]) << column;
  EXPECT_EQ(ItemText(list, 1, 1), L"Zillya");
  EXPECT_EQ(ItemText(list, 1, 4), L"null");
  // The detection is marked by an image in column 2 instead of text.
  EXPECT_EQ(ItemImage(list, 0, 2), dossier::kDetectionImage);
  EXPECT_NE(ItemImage(list, 1, 2), dossier::kDetectionImage);
  // Column 0 holds the index but has width 0.
  EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 0);  // "Indx" stays hidden

  wchar_t caption[64] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = caption;
  item.cchTextMax = 64;
  SendMessageW(tab, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(caption, L"Virustotal(1/2)");
  DestroyWindow(tab);
}

// Each service's key and host come from its own section. The [Update] Host is not taken, and a
// section without Host leaves the host empty.
TEST(OnlineLookupSettings, KeysAndHostsComeFromTheSettingsFile) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"torv-lookup-settings.ini";
  const std::string text =
      "[Update]\r\nHost=other\r\n[VirusTotal]\r\nApiKey=abc123\r\nHost=localhost:1234\r\n"
      "[MetaDefender]\r\nApiKey=def456\r\n";
  WriteFile(path, test::Bytes(text.begin(), text.end()));
  const dossier::LookupSettings settings =
      dossier::ReadLookupSettings(std::u16string(reinterpret_cast<const char16_t*>(path.c_str())));
  EXPECT_EQ(settings.virusTotal.apiKey, u"abc123");
  EXPECT_EQ(settings.virusTotal.host, u"localhost:1234");
  EXPECT_EQ(settings.metaDefender.apiKey, u"def456");
  EXPECT_EQ(settings.metaDefender.host, u"");
  DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace torv::wintest
