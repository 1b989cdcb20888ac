/*
 * Adds or removes the Explorer verb under the classes root of the registry and keeps the Shell
 * Integration menu check in step with it. ToggleShellIntegration requires administrator rights. It
 * reads the current check mark to choose between AddVerb and RemoveVerb, then sets the mark again
 * from what the registry holds. Both directions walk every class of kVerbClasses, carry on past a
 * failed key, and report a single overall result.
 */
#include "app/shell_integration.h"

#include <optional>

#include "app/dialogs.h"
#include "app/portable/shell_verb.h"
#include "app/resources/resource.h"

namespace torv::app {

namespace {

// A root key supplied by Hooks() takes the place of HKEY_CLASSES_ROOT.
HKEY ClassesRoot() { return Hooks().classesRoot ? Hooks().classesRoot : HKEY_CLASSES_ROOT; }

std::u16string ProgramFile() {
  wchar_t buffer[MAX_PATH * 2] = {};
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
  return U(buffer, n);
}

bool SetString(HKEY key, const wchar_t* name, const std::u16string& value) {
  // REG_SZ data is sized in bytes including the terminating null: "ab" gives (2 + 1) * 2 = 6.
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
}

bool CreateWithValue(const std::u16string& path, const wchar_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(ClassesRoot(), W(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = SetString(key, name, value);
  RegCloseKey(key);
  return ok;
}

bool AddVerb() {
  const std::u16string program = ProgramFile();
  bool ok = true;
  for (const auto fileClass : shell::kVerbClasses) {
    // Putting ok last lets each call run even after an earlier one failed. The command goes into
    // the Command key's default value (null name), and the program path into the verb key's "Icon"
    // value.
    ok = CreateWithValue(shell::VerbCommandKey(fileClass), nullptr, shell::VerbCommand(program)) && ok;
    ok = CreateWithValue(shell::VerbKey(fileClass), L"Icon", program) && ok;
  }
  return ok;
}

struct KeyCounts {
  DWORD subkeys = 0;
  DWORD values = 0;
};

// Nothing when the key cannot be opened or queried.
std::optional<KeyCounts> CountsOf(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(ClassesRoot(), W(path), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  KeyCounts counts;
  const bool ok = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &counts.subkeys, nullptr, nullptr, &counts.values,
                                   nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok ? std::optional<KeyCounts>(counts) : std::nullopt;
}

bool HasSubkeys(const std::u16string& path) {
  const auto counts = CountsOf(path);
  return counts && counts->subkeys > 0;
}

bool DeleteKey(const std::u16string& path) {
  const LSTATUS status = RegDeleteKeyW(ClassesRoot(), W(path));
  // A key that is already gone counts as removed, so removing the verb twice still succeeds.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// Removes a key that holds nothing: no subkeys and no values.
void DeleteIfEmpty(const std::u16string& path) {
  const auto counts = CountsOf(path);
  // The result is ignored and does not count toward RemoveVerb's answer.
  if (counts && counts->subkeys == 0 && counts->values == 0) RegDeleteKeyW(ClassesRoot(), W(path));
}

// Command keys go before their verb keys; a verb key that holds someone
// else's subkeys stays, as it should. The "shell" key and the class key that
// adding the verb may have created go too when nothing else is left in them.
bool RemoveVerb() {
  bool ok = true;
  for (const auto fileClass : shell::kVerbClasses) {
    // RegDeleteKeyW cannot delete a key that still has subkeys, so the Command key must go before
    // its verb key.
    ok = DeleteKey(shell::VerbCommandKey(fileClass)) && ok;
    if (HasSubkeys(shell::VerbKey(fileClass))) continue;
    ok = DeleteKey(shell::VerbKey(fileClass)) && ok;
    const std::u16string classKey(fileClass);
    DeleteIfEmpty(classKey + u"\\shell");
    DeleteIfEmpty(classKey);
  }
  return ok;
}

}  // namespace

bool IsAdministrator() {
  if (Hooks().isAdministrator) return Hooks().isAdministrator();
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Builds the SID of the built-in Administrators group; the null token passed to
  // CheckTokenMembership means the calling thread's own token is tested.
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators))
    return false;
  BOOL member = FALSE;
  const bool ok = CheckTokenMembership(nullptr, administrators, &member);
  FreeSid(administrators);
  return ok && member;
}

bool ShellIntegrationRegistered() {
  HKEY key = nullptr;
  // Only the exefile verb key is checked; its presence stands for the whole integration.
  const bool registered =
      RegOpenKeyExW(ClassesRoot(), W(shell::VerbKey(u"exefile")), 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  return registered;
}

void SetShellIntegrationCheck(App& app) {
  CheckMenuItem(GetMenu(app.main), IDM_SHELL_INTEGRATION,
                MF_BYCOMMAND | (ShellIntegrationRegistered() ? MF_CHECKED : MF_UNCHECKED));
}

void ToggleShellIntegration(App& app) {
  if (!IsAdministrator()) {
    ShowMessageBox(u"Please run as Administrator", u"TORV", MB_OK | MB_ICONWARNING);
    return;
  }
  // The current mark, not the registry, picks the direction, which is why the mark is read back
  // from the registry after each change.
  const bool checked = GetMenuState(GetMenu(app.main), IDM_SHELL_INTEGRATION, MF_BYCOMMAND) & MF_CHECKED;
  const bool ok = checked ? RemoveVerb() : AddVerb();
  // The check mark shows what the registry now holds, also after a failure.
  SetShellIntegrationCheck(app);
  if (!ok) ShowMessageBox(u"Could not change the Explorer integration.", u"TORV", MB_OK | MB_ICONERROR);
}

}  // namespace torv::app
