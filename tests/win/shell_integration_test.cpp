// The Explorer verb: toggling it twice, its quoted command, the refusal
// without administrator rights, and a registry that refuses the change.
#include "app/portable/shell_verb.h"
#include "app/resources/resource.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

// Widens each UTF-16 code unit on its own. On Windows wchar_t is also 16 bits, so the text passes
// through unchanged.
std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// A key that exists but refuses KEY_READ also counts as absent. The handle is closed only when the
// open filled it in.
bool KeyExists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  const bool exists = RegOpenKeyExW(root, Wide(path).c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  return exists;
}

// A nullptr name reads the key's default value. A missing key, a non-REG_SZ value or one longer
// than the 1024-character buffer all yield "?", so the EXPECT_EQ that follows fails with a
// readable value.
std::wstring StringValue(HKEY root, const std::u16string& path, const wchar_t* name) {
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(root, Wide(path).c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) return L"?";
  return data;
}

// Every key and value under a key, as text. A key with neither values nor
// subkeys means nothing and is left out: removing the verb may remove one.
void DumpKey(HKEY key, const std::wstring& path, std::wstring& out) {
  // The result of this call is not checked. If it fails, both counts stay 0 and the key is dumped
  // as empty.
  DWORD subkeys = 0, values = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  if (subkeys == 0 && values == 0) return;
  out += L"[" + path + L"]\n";
  wchar_t name[512];
  BYTE data[2048];
  // The loop ends at the first non-success, which is normally ERROR_NO_MORE_ITEMS. Data is printed
  // over its full byte size, so a REG_SZ value keeps its terminating null, which the expected text
  // in the last test spells out as L'\0'.
  for (DWORD i = 0;; ++i) {
    // Both lengths are in-out parameters that each call overwrites, so they are reset to the
    // buffer sizes before every call.
    DWORD nameLength = 512, dataSize = sizeof data, type = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
    out += std::wstring(name) + L"=" + std::wstring(reinterpret_cast<wchar_t*>(data), dataSize / sizeof(wchar_t)) + L"\n";
  }
  // Subkeys come after all of the key's values, so a key's header and values always come before
  // its children's. A subkey that will not open is skipped, not reported.
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = 512;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    DumpKey(child, path + L"\\" + name, out);
    RegCloseKey(child);
  }
}

// Every key and value under "<class>\\shell" of the four classes.
std::wstring DumpClasses() {
  std::wstring out;
  // A class with no shell key is skipped, so classes absent on this machine add nothing to the
  // dump.
  for (const auto fileClass : shell::kVerbClasses) {
    const std::wstring path = Wide(std::u16string(fileClass)) + L"\\shell";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    DumpKey(key, path, out);
    RegCloseKey(key);
  }
  return out;
}

// Collects every message box in `boxes` and answers the administrator check from `administrator`.
// A test can therefore change rights before creating the window and then inspect exactly what the
// user was told.
class ShellIntegrationTest : public WindowTest {
 protected:
  // The base SetUp runs first because it resets app::Hooks(). Hooks installed before it would be
  // wiped.
  void SetUp() override {
    WindowTest::SetUp();
    app::Hooks().messageBox = [this](std::u16string_view text, std::u16string_view) { boxes.emplace_back(text); };
    app::Hooks().isAdministrator = [this] { return administrator; };
  }
  bool Checked() {
    return GetMenuState(GetMenu(main), IDM_SHELL_INTEGRATION, MF_BYCOMMAND) & MF_CHECKED;
  }
  std::wstring Program() {
    wchar_t path[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return path;
  }

  // Defaults to true so that every test except the rights test reaches the registry.
  bool administrator = true;
  std::vector<std::u16string> boxes;
};

TEST_F(ShellIntegrationTest, TogglingTwiceAddsTheQuotedVerbAndRestoresTheRegistry) {
  CreateWindowWith();
  // If the verb were already present, the first toggle would remove it and every check below would
  // be inverted.
  ASSERT_FALSE(Checked()) << "the test prefix already has the verb";
  // This snapshot of the four classes' shell keys lets the final comparison prove that removing
  // the verb undid adding it exactly.
  const std::wstring before = DumpClasses();
  Command(IDM_SHELL_INTEGRATION);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(Checked());
  for (const auto fileClass : shell::kVerbClasses) {
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, shell::VerbKey(fileClass), L"Icon"), Program());
    // Both the program path and %1 are quoted, so paths that contain spaces still arrive as one
    // argument each.
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, shell::VerbCommandKey(fileClass), nullptr),
              L"\"" + Program() + L"\" \"%1\"");
  }
  // A new window reads the state from the registry.
  Destroy();
  CreateWindowWith();
  EXPECT_TRUE(Checked());
  Command(IDM_SHELL_INTEGRATION);
  EXPECT_FALSE(Checked());
  for (const auto fileClass : shell::kVerbClasses) EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, shell::VerbKey(fileClass)));
  EXPECT_EQ(DumpClasses(), before);
}

TEST_F(ShellIntegrationTest, AForeignSubkeyKeepsItsVerbKey) {
  CreateWindowWith();
  Command(IDM_SHELL_INTEGRATION);
  HKEY foreign = nullptr;
  // A subkey the verb did not create, placed under dllfile's verb key.
  const std::u16string foreignPath = shell::VerbKey(u"dllfile") + u"\\ddeexec";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, Wide(foreignPath).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &foreign, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(foreign);
  // Cleared so the check below sees only messages from the removal.
  boxes.clear();
  Command(IDM_SHELL_INTEGRATION);
  // The command key the verb created is removed, but the verb key stays because it still holds
  // ddeexec.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, shell::VerbCommandKey(u"dllfile")));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, shell::VerbKey(u"dllfile")));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, shell::VerbKey(u"exefile")));
  EXPECT_FALSE(Checked());  // the mark follows the exefile key
  EXPECT_TRUE(boxes.empty());  // a verb key that stays for someone else is no failure
  // The child is deleted first because RegDeleteKeyW does not delete a key that still has subkeys.
  // The verb key left behind goes next.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, Wide(foreignPath).c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, Wide(shell::VerbKey(u"dllfile")).c_str());
}

TEST_F(ShellIntegrationTest, WithoutAdministratorRightsNothingChanges) {
  // Set before the window exists. The toggle must show exactly one message and leave exefile
  // without the verb.
  administrator = false;
  CreateWindowWith();
  Command(IDM_SHELL_INTEGRATION);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], u"Please run as Administrator");
  EXPECT_FALSE(Checked());
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, shell::VerbKey(u"exefile")));
}

TEST_F(ShellIntegrationTest, ARegistryThatRefusesTheChangeIsReportedAndTheMarkStaysTrue) {
  // A root handle that every registry call refuses.
  app::Hooks().classesRoot = reinterpret_cast<HKEY>(static_cast<INT_PTR>(0x7FFF0));
  CreateWindowWith();
  Command(IDM_SHELL_INTEGRATION);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], u"Could not change the Explorer integration.");
  // After the failure the mark stays cleared, matching the registry rather than the attempt.
  EXPECT_FALSE(Checked());
  Destroy();
  // TearDown clears the hooks too. Clearing here keeps the sequence explicit after Destroy.
  app::Hooks().classesRoot = nullptr;
}

TEST_F(ShellIntegrationTest, KeysTheVerbCreatedGoWithItAndEveryOtherKeyStays) {
  // A classes root of the test's own: "exefile" with a description and an
  // "open" verb, the other three classes absent, as on a fresh system.
  const wchar_t* rootPath = L"Software\\TORV-test-classes";
  // Removes whatever an earlier aborted run left behind, so the tree starts exactly as built
  // below.
  RegDeleteTreeW(HKEY_CURRENT_USER, rootPath);
  HKEY root = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, rootPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
            ERROR_SUCCESS);
  HKEY exefile = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, L"exefile", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &exefile, nullptr), ERROR_SUCCESS);
  const wchar_t description[] = L"Application";
  // sizeof includes the terminator: 11 characters plus a null is 24 bytes, so DumpKey prints
  // "Application" followed by L'\0'.
  RegSetValueExW(exefile, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(description), sizeof description);
  RegCloseKey(exefile);
  HKEY open = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, L"exefile\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &open,
                            nullptr),
            ERROR_SUCCESS);
  const wchar_t command[] = L"\"%1\"";
  RegSetValueExW(open, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command), sizeof command);
  RegCloseKey(open);
  std::wstring before;
  DumpKey(root, L"root", before);
  // The window now uses this private tree under HKEY_CURRENT_USER as its classes root.
  app::Hooks().classesRoot = root;

  CreateWindowWith();
  Command(IDM_SHELL_INTEGRATION);
  EXPECT_TRUE(Checked());
  Command(IDM_SHELL_INTEGRATION);
  EXPECT_FALSE(Checked());
  EXPECT_TRUE(boxes.empty());
  std::wstring after;
  DumpKey(root, L"root", after);
  EXPECT_EQ(after, before);
  // shell and open print only headers because they hold no values, but they appear because each
  // has a subkey. Both values end in L'\0' because sizeof counted the terminator.
  EXPECT_EQ(before, std::wstring(L"[root]\n[root\\exefile]\n=Application") + L'\0' +
                        L"\n[root\\exefile\\shell]\n[root\\exefile\\shell\\open]\n[root\\exefile\\shell\\open\\command]\n=\"%1\"" +
                        L'\0' + L"\n");
  // The three classes created by the add must be gone entirely after the removal, not left as
  // empty keys.
  for (const auto fileClass : {u"dllfile", u"cplfile", u"ocxfile"}) EXPECT_FALSE(KeyExists(root, fileClass));

  // The window is destroyed and the hook cleared before the handle is closed and the tree deleted.
  Destroy();
  app::Hooks().classesRoot = nullptr;
  RegCloseKey(root);
  RegDeleteTreeW(HKEY_CURRENT_USER, rootPath);
}

}  // namespace
}  // namespace torv::wintest
