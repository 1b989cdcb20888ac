// The update check against a loopback HTTPS server (tests/win/net/fake_server.py,
// started by run_with_server.py, which also puts its CA in the prefix's root store): the request, the answers of the manual
// check, the start-up check with its dialog and switch, and TLS checking.
#include "tests/win/window_fixture.h"

#include <wincrypt.h>

#include <sstream>

#include "app/update.h"

namespace torv::wintest {
namespace {


// The fake server's CA (kept from run to run by the server) goes into the
// user's root store of the test prefix before any test runs.
class TrustTestCa : public ::testing::Environment {
 public:
  // Runs once before all tests. Without TORV_TEST_SERVER_DIR it does nothing, and the fixture
  // below then skips every test.
  void SetUp() override {
    const char* serverDir = getenv("TORV_TEST_SERVER_DIR");
    if (!serverDir) return;
    // Opens the current user's "Root" system store, so the loopback server's chain verifies
    // through the normal system check.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) return;
    const std::vector<uint8_t> der = ReadFile(WinePath(serverDir) + L"\\ca.der");
    // CERT_STORE_ADD_USE_EXISTING keeps a copy already present, so repeated runs in the same
    // prefix add nothing twice. The result is not checked, so a test that needs the trust fails
    // later instead.
    CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                     CERT_STORE_ADD_USE_EXISTING, nullptr);
    CertCloseStore(store, 0);
  }
};
// Registering during static initialisation makes the environment run before any test. googletest
// owns the object; the pointer is kept only so the call has a place to happen.
const auto* const kTrustTestCa = ::testing::AddGlobalTestEnvironment(new TrustTestCa);

class UpdateCheckTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    const char* serverDir = getenv("TORV_TEST_SERVER_DIR");
    const char* port = getenv("TORV_TEST_SERVER_PORT");
    const char* strayPort = getenv("TORV_TEST_UNTRUSTED_PORT");
    // All three variables come from run_with_server.py. Without any one of them each test here is
    // skipped rather than failed.
    if (!serverDir || !port || !strayPort) GTEST_SKIP() << "run through run_with_server.py";
    server = WinePath(serverDir);
    // The port arrives as narrow text and is widened one char per unit, which holds for its ASCII
    // digits: "8443" gives u"localhost:8443".
    hostSetting = u"localhost:" + std::u16string(port, port + strlen(port));
    strayHostSetting = u"localhost:" + std::u16string(strayPort, strayPort + strlen(strayPort));
    // Removing the log first makes RequestLog show only this test's requests.
    DeleteFileW((server + L"\\requests.log").c_str());
    // Records each message box as "caption: text" and answers Yes when it asks yes or no, and OK
    // otherwise. So a "New version available" box always goes on to the download.
    app::Hooks().messageBoxAnswer = [this](std::u16string_view text, std::u16string_view caption, UINT type) {
      boxes.push_back(std::u16string(caption) + u": " + std::u16string(text));
      return (type & MB_YESNO) ? IDYES : IDOK;
    };
    app::Hooks().openUrl = [this](std::u16string_view url) { opened.emplace_back(url); };
  }
  // Writes the single route the server answers. `body` goes into a JSON string unescaped, so it
  // must hold no quote or backslash. Route(404, "1.15") writes {"/zuffo/ver": {"status": 404,
  // "body": "1.15", "delay": 0}}.
  void Route(int status, const std::string& body, double delay = 0) {
    std::ostringstream routes;
    routes << "{\"/zuffo/ver\": {\"status\": " << status << ", \"body\": \"" << body << "\", \"delay\": " << delay
           << "}}";
    const std::string text = routes.str();
    WriteFile(server + L"\\routes.json", test::Bytes(text.begin(), text.end()));
  }
  void Create(std::u16string_view extra = u"") {
    // Host points at the trusted port unless a test changed hostSetting first. `extra` appends
    // further sections such as [NewVersionDlg].
    settings = u"[Update]\r\nHost=" + hostSetting + u"\r\nSite=https://torv.invalid/download\r\n" +
               std::u16string(extra);
    CreateWindowWith(&settings);
  }
  std::string RequestLog() {
    const std::vector<uint8_t> log = ReadFile(server + L"\\requests.log");
    return std::string(log.begin(), log.end());
  }
  // Pumps until `done` or the time is up.
  template <typename Done>
  bool PumpUntil(Done done, int milliseconds = 20000) {
    // Checks `done` after each pump and sleeps 20 ms between rounds, so the default waits at most
    // about 20 seconds (1000 rounds). False means the time ran out.
    for (int waited = 0; waited < milliseconds; waited += 20) {
      Pump();
      if (done()) return true;
      Sleep(20);
    }
    return false;
  }

  std::wstring server;
  std::u16string hostSetting, strayHostSetting, settings;
  std::vector<std::u16string> boxes;
  std::vector<std::u16string> opened;
};

TEST_F(UpdateCheckTest, ManualCheckSaysWhatTheServerAnswered) {
  struct Case {
    int status;
    std::string body;
    std::u16string box;
  };
  // The program's own version is 1.14, as the User-Agent test shows. "1.15" and "1.140" count as
  // newer, and "1.14" and "1.1" as current. "1.1400", a non-version body and non-200 statuses give
  // the failure box.
  const Case cases[] = {
      {200, "1.15", u"Update: New version available.\nDo you want to download it?"},
      {200, "1.140", u"Update: New version available.\nDo you want to download it?"},
      {200, "1.14", u"Update: TORV(zuffo) is up to date"},
      {200, "1.1", u"Update: TORV(zuffo) is up to date"},
      // A failed check never says "up to date".
      {404, "1.15", u"Update: Could not check for a new version."},
      {500, "", u"Update: Could not check for a new version."},
      {200, "1.1400", u"Update: Could not check for a new version."},
      {200, "<html>", u"Update: Could not check for a new version."},
  };
  // ShowDialog=0 keeps the start-up check from asking, as SwitchedOffMeansNoRequestAtStartUp
  // shows. So each box here comes from the command alone.
  Create(u"[NewVersionDlg]\r\nShowDialog=0\r\n");
  for (const Case& c : cases) {
    boxes.clear();
    Route(c.status, c.body);
    Command(2007);
    // Exactly one box per check. The ASSERT stops the loop at the first case that shows none or
    // several.
    ASSERT_EQ(boxes.size(), 1u) << c.body;
    EXPECT_EQ(boxes[0], c.box) << c.status << " " << c.body;
  }
  // Yes on "New version available" opens the download site.
  ASSERT_FALSE(opened.empty());
  // The first Yes comes from the "1.15" case. The URL is the Site setting written by Create.
  EXPECT_EQ(opened[0], u"https://torv.invalid/download");
}

TEST_F(UpdateCheckTest, TheRequestIsOneTlsGetWithTheProgramsAgent) {
  Route(200, "1.14");
  Create(u"[NewVersionDlg]\r\nShowDialog=0\r\n");
  Command(2007);
  const std::string log = RequestLog();
  EXPECT_NE(log.find("\"line\": \"GET /zuffo/ver HTTP/1.1\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"User-Agent\": \"Vesko/1.14\""), std::string::npos) << log;
}

TEST_F(UpdateCheckTest, AServerTheSystemDoesNotTrustGivesNoAnswer) {
  Route(200, "1.15");
  // This port serves a certificate that TrustTestCa never added to the root store.
  hostSetting = strayHostSetting;  // a self-signed certificate for localhost
  Create(u"[NewVersionDlg]\r\nShowDialog=0\r\n");
  Command(2007);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], u"Update: Could not check for a new version.");
}

TEST_F(UpdateCheckTest, WithoutAHostNothingIsAsked) {
  const std::u16string noHost = u"[NewVersionDlg]\r\nShowDialog=1\r\n";
  // There is no [Update] section, so there is no Host. Even with ShowDialog=1 nothing reaches the
  // log.
  CreateWindowWith(&noHost);
  Command(2007);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(u"No update server is set"), std::u16string::npos);
  // Gives any request that was started anyway time to reach the server's log before the log is
  // read.
  Sleep(300);
  EXPECT_EQ(RequestLog(), "");
}

TEST_F(UpdateCheckTest, SwitchedOffMeansNoRequestAtStartUp) {
  Route(200, "1.15");
  bool dialog = false;
  app::Hooks().modalDialog = [&](HINSTANCE, int, HWND, DLGPROC, LPARAM) -> INT_PTR {
    dialog = true;
    return IDCANCEL;
  };
  Create(u"[NewVersionDlg]\r\nShowDialog=0\r\n");
  // Waits 1.5 s for a dialog that must not come. The server would answer "1.15", so one would
  // appear if the start-up check ran.
  EXPECT_FALSE(PumpUntil([&] { return dialog; }, 1500));
  EXPECT_EQ(RequestLog(), "");
}

// The start-up check's dialog, driven modelessly by the hook: `finish` is the
// button pressed after the check box was set to `dontShow`.
struct DialogRun {
  int id = 0;
  std::wstring caption;
  bool shown = false;
};

// Creates the dialog modelessly with the caller's procedure and parameter, sets check box 1008,
// clicks `finish` synchronously through WM_COMMAND and destroys the dialog. It returns `finish` as
// the modal result, or -1 when the dialog could not be created.
INT_PTR RunDialogModeless(DialogRun& run, HINSTANCE instance, int id, HWND owner, DLGPROC proc, LPARAM param,
                          bool dontShow, int finish) {
  HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(id), owner, proc, param);
  run.id = id;
  run.shown = dialog != nullptr;
  if (!dialog) return -1;
  run.caption = Title(dialog);
  CheckDlgButton(dialog, 1008, dontShow ? BST_CHECKED : BST_UNCHECKED);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(finish, BN_CLICKED), 0);
  DestroyWindow(dialog);
  return finish;
}

TEST_F(UpdateCheckTest, NewerAtStartUpShowsTheDialogAndItsSwitch) {
  struct Case {
    bool dontShow;
    int finish;
    std::u16string setting;  // "ShowDialog" afterwards
  };
  // With the box set, OK stores ShowDialog=0. With it cleared, OK stores 1. Cancel writes no key,
  // which reads back as empty.
  const Case cases[] = {{true, IDOK, u"0"}, {false, IDOK, u"1"}, {true, IDCANCEL, u""}};
  for (const Case& c : cases) {
    Route(200, "1.15");
    DialogRun run;
    app::Hooks().modalDialog = [&](HINSTANCE instance, int id, HWND owner, DLGPROC proc, LPARAM param) {
      return RunDialogModeless(run, instance, id, owner, proc, param, c.dontShow, c.finish);
    };
    // No extra settings, so ShowDialog is absent and the start-up check runs and meets the "1.15"
    // answer.
    Create();
    ASSERT_TRUE(PumpUntil([&] { return run.shown; })) << "no dialog";
    EXPECT_EQ(run.id, 144);
    EXPECT_EQ(run.caption, L"New version available");
    EXPECT_EQ(Setting(u"[NewVersionDlg]", u"ShowDialog"), c.setting) << c.dontShow << " " << c.finish;
    // A fresh window per case, so each case runs its own start-up check against a new `run`.
    Destroy();
  }
}

TEST_F(UpdateCheckTest, UpToDateAtStartUpShowsNothing) {
  Route(200, "1.14");
  bool dialog = false;
  app::Hooks().modalDialog = [&](HINSTANCE, int, HWND, DLGPROC, LPARAM) -> INT_PTR {
    dialog = true;
    return IDOK;
  };
  Create();
  // Waits until the request reached the server, so the following one-second wait for a dialog
  // covers the time after the answer could have arrived.
  ASSERT_TRUE(PumpUntil([&] { return RequestLog().find("/zuffo/ver") != std::string::npos; }));
  EXPECT_FALSE(PumpUntil([&] { return dialog; }, 1000));
}

TEST_F(UpdateCheckTest, AboutShowsItsDialog) {
  Create(u"[NewVersionDlg]\r\nShowDialog=0\r\n");
  DialogRun run;
  app::Hooks().modalDialog = [&](HINSTANCE instance, int id, HWND owner, DLGPROC proc, LPARAM param) {
    return RunDialogModeless(run, instance, id, owner, proc, param, false, IDOK);
  };
  Command(104);
  EXPECT_EQ(run.id, 103);
  EXPECT_EQ(run.caption, L"About TORV 1.14");
}

}  // namespace
}  // namespace torv::wintest
