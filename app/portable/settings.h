// The settings file beside the program: a small INI-style text file in UTF-8
// with CRLF line ends. Nothing is cached; every read parses the file again
// and every write rewrites it whole, atomically.
//
// Sections are lines "[Name]"; keys are lines "Key=value". A section is
// recognised only as a whole line and a key only at the start of a line of
// its own section, so text inside a value (a recent file's path, say) can
// never be taken for a section or a key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv::shell {

// Values longer than this are cut on reading.
inline constexpr size_t kMaxSettingLength = 259;

// ---- pure text operations ------------------------------------------------------

// The value of `key` in `section` of a settings text, at most 259 characters;
// empty when the section or the key is missing. `section` includes its
// brackets ("[Splitter]"); `key` may be given with or without its equals sign
// ("Vertical" or "0="). The value runs from the "=" to the line end.
std::u16string ReadSettingFromText(std::u16string_view text, std::u16string_view section, std::u16string_view key);

// The settings text after setting one value. `key` may be given with or
// without its equals sign. An existing key has its value replaced and
// nothing else changes; a missing key becomes the first line after its
// section header; a missing section is appended at the end with the key, and
// no line end follows the value.
std::u16string WriteSettingToText(std::u16string_view text, std::u16string_view section, std::u16string_view key,
                                  std::u16string_view value);

// ---- the file ------------------------------------------------------------------

// The settings file of a program: its path with the last three characters
// replaced by "ini" ("C:\Tools\TORV.exe" -> "C:\Tools\TORV.ini"). Empty for
// a path shorter than three characters.
std::u16string SettingsPathFor(std::u16string_view programPath);

// Reads one value from the file; empty when the file is missing, unreadable
// or empty, or when the section or key is missing.
std::u16string ReadSetting(std::u16string_view settingsPath, std::u16string_view section, std::u16string_view key);

// Sets one value and rewrites the file (created when missing). The file is
// replaced only after the new text was written completely; a file that
// exists but cannot be read is left alone. Returns false on any failure.
bool WriteSetting(std::u16string_view settingsPath, std::u16string_view section, std::u16string_view key,
                  std::u16string_view value);

// Sets several values of one section with a single rewrite.
bool WriteSettings(std::u16string_view settingsPath, std::u16string_view section,
                   const std::vector<std::pair<std::u16string, std::u16string>>& keyValues);

// ---- values --------------------------------------------------------------------

// A decimal setting by the C run-time rule (blanks, sign, leading digits;
// anything else reads as 0).
int64_t SettingNumber(std::u16string_view value);

// "[StringLength]" "MinLength": the minimum length of a reported string;
// 0 or a missing key gives 2. Other values are returned as read (a negative
// one too; the string scan compares unsigned).
int32_t MinStringLengthFromValue(std::u16string_view value);
int32_t ReadMinStringLength(std::u16string_view settingsPath);

// "[Yara]": the user's YARA rules for the "YARA" node.
//   Rules=PATH[;PATH...]  rules files or folders of .yar/.yara files, separated
//                         by ';' (blanks around each are dropped; the whole
//                         value holds at most 259 characters). A relative path
//                         is taken from `programFolder`. Empty: no "YARA" node.
//   Timeout=S             seconds a scan may take; 0, missing or not a positive
//                         number gives 10.
struct YaraSettings {
  std::vector<std::u16string> rulePaths;
  int32_t timeoutSeconds = 10;
};
std::vector<std::u16string> YaraRulePathsFromValue(std::u16string_view value, std::u16string_view programFolder);
int32_t YaraTimeoutFromValue(std::u16string_view value);
YaraSettings ReadYaraSettings(std::u16string_view settingsPath, std::u16string_view programFolder);

// Whether the start-up update check runs: "[NewVersionDlg]" "ShowDialog"
// empty or beginning with '1'.
bool UpdateCheckEnabledFromValue(std::u16string_view value);

}  // namespace torv::shell
