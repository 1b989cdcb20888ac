/*
 * Reads and rewrites an INI-like UTF-8 settings text, where sections start with a "[" line and
 * values are "key=value" lines inside them. Locate walks the lines once to find the section header
 * and the key's "=", and the pure text functions read or splice values at that position. The file
 * functions load the whole file, apply those edits and write it back in one atomic write. The
 * parsers below turn raw values into the string-length minimum, the Yara rule paths and timeout,
 * and the update-check switch.
 */
#include "app/portable/settings.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <system_error>

#include "document/fs_path.h"
#include "document/text.h"
#include "platform/platform.h"

namespace torv::shell {

namespace {

constexpr char16_t kByteOrderMark = u'\xFEFF';
constexpr std::u16string_view kLineEnd = u"\r\n";

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// One line of the text: [start, end) without its line break.
struct Line {
  size_t start = 0;
  size_t end = 0;
};

// Where the first line starts: after a byte-order mark left by an editor.
size_t TextStart(std::u16string_view text) { return !text.empty() && text[0] == kByteOrderMark ? 1 : 0; }

// The line starting at `start`, and the start of the next one (text.size()
// when there is none). CR LF, LF and a lone CR each end a line.
Line LineAt(std::u16string_view text, size_t start, size_t* next) {
  size_t end = start;
  while (end < text.size() && !IsLineBreak(text[end])) ++end;
  size_t after = end;
  if (after < text.size()) {
    // For "a\r\nb" at start 0, end is 1 and next is 3; a lone "\r" or "\n" advances by one.
    after += (text[after] == u'\r' && after + 1 < text.size() && text[after + 1] == u'\n') ? 2 : 1;
  }
  *next = after;
  return {start, end};
}

std::u16string_view TrimRight(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Callers may pass a key with or without its trailing "=": "0=" and "0" locate the same line.
std::u16string_view KeyName(std::u16string_view key) {
  if (!key.empty() && key.back() == u'=') key.remove_suffix(1);
  return key;
}

bool IsSectionHeader(std::u16string_view lineText) { return !lineText.empty() && lineText[0] == u'['; }

struct Location {
  Line header;                  // the section's header line
  std::optional<size_t> equals; // position of the key's "=", when the key exists
};

// The first line that is exactly `section` (trailing blanks ignored), and in
// the lines up to the next section header the first line "key=..." (blanks
// allowed before the "=").
std::optional<Location> Locate(std::u16string_view text, std::u16string_view section, std::u16string_view key) {
  const std::u16string_view name = KeyName(key);
  size_t pos = TextStart(text);
  std::optional<Location> found;
  while (pos < text.size()) {
    size_t next = 0;
    const Line line = LineAt(text, pos, &next);
    const std::u16string_view lineText = text.substr(line.start, line.end - line.start);
    if (!found) {
      // The comparison is exact and case-sensitive; an empty section name is never found, so reads
      // return empty and writes append a new section.
      if (!section.empty() && TrimRight(lineText) == section) found = Location{line, std::nullopt};
    } else {
      // Only the first matching header is searched, so a key under a later repeat of the same
      // section is not seen.
      if (IsSectionHeader(lineText)) break;
      // The key must start the line; "Rules" does not match "RulesX=1", since the character after
      // the name must be a blank or "=".
      if (!name.empty() && lineText.starts_with(name)) {
        size_t i = name.size();
        while (i < lineText.size() && IsBlank(lineText[i])) ++i;
        if (i < lineText.size() && lineText[i] == u'=') {
          found->equals = line.start + i;
          break;
        }
      }
    }
    if (next == pos) break;
    pos = next;
  }
  return found;
}

size_t LineEndFrom(std::u16string_view text, size_t pos) {
  while (pos < text.size() && !IsLineBreak(text[pos])) ++pos;
  return pos;
}

std::optional<std::u16string> ReadSettingsText(std::u16string_view settingsPath) {
  if (settingsPath.empty()) return std::nullopt;
  platform::FileContents file = platform::ReadWholeFile(settingsPath);
  if (file.status != platform::ReadStatus::Ok) return std::nullopt;
  return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

// The current text for a rewrite: empty for a file that does not exist yet;
// nothing when the file exists but cannot be read (rewriting it would lose
// its other settings).
std::optional<std::u16string> TextForRewrite(std::u16string_view settingsPath) {
  if (settingsPath.empty()) return std::nullopt;
  if (auto text = ReadSettingsText(settingsPath)) return text;
  std::error_code error;
  const bool exists = std::filesystem::exists(ToFsPath(settingsPath), error);
  // A failed existence check is treated like an existing unreadable file, so nothing is written.
  if (error || exists) return std::nullopt;
  return std::u16string();
}

bool WriteText(std::u16string_view settingsPath, std::u16string_view text) {
  // The whole text goes out as UTF-8 through one atomic file write.
  const std::string utf8 = Utf16ToUtf8(text);
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  return platform::WriteFileAtomic(settingsPath, bytes) == platform::WriteStatus::Ok;
}

}  // namespace

std::u16string ReadSettingFromText(std::u16string_view text, std::u16string_view section, std::u16string_view key) {
  const std::optional<Location> location = Locate(text, section, key);
  if (!location || !location->equals) return {};
  // The value runs from just after "=" to the line end, blanks included: "Timeout = 5 " yields " 5
  // ". Longer values are cut to kMaxSettingLength.
  const size_t start = *location->equals + 1;
  const size_t end = LineEndFrom(text, start);
  return std::u16string(text.substr(start, std::min(end - start, kMaxSettingLength)));
}

std::u16string WriteSettingToText(std::u16string_view text, std::u16string_view section, std::u16string_view key,
                                  std::u16string_view value) {
  const std::u16string_view name = KeyName(key);
  const std::optional<Location> location = Locate(text, section, key);
  std::u16string out(text);
  if (!location) {
    // A new section at the end, on a line of its own; no line end after the value.
    const bool atLineStart = text.size() == TextStart(text) || IsLineBreak(text.back());
    if (!atLineStart) out += kLineEnd;
    // Writing section "[B]", key "y=" and value "2" into "[A]\r\nx=1" gives
    // "[A]\r\nx=1\r\n[B]\r\ny=2".
    out.append(section).append(kLineEnd).append(name).append(u"=").append(value);
    return out;
  }
  if (location->equals) {
    const size_t start = *location->equals + 1;
    // Only the value is replaced; the key's spelling and any blanks before "=" stay.
    out.replace(start, LineEndFrom(text, start) - start, value);
    return out;
  }
  // The key becomes the first line of its section.
  std::u16string line;
  line.append(kLineEnd).append(name).append(u"=").append(value);
  // Inserting at the header's end keeps the header's own line break after the new line:
  // "[Yara]\r\nTimeout=5" becomes "[Yara]\r\nRules=x\r\nTimeout=5".
  out.insert(location->header.end, line);
  return out;
}

std::u16string SettingsPathFor(std::u16string_view programPath) {
  // Replaces the last three characters, so "C:\tools\torv.exe" becomes "C:\tools\torv.ini". A
  // shorter path gives an empty path, which every reader and writer here refuses.
  if (programPath.size() < 3) return {};
  std::u16string path(programPath.substr(0, programPath.size() - 3));
  path += u"ini";
  return path;
}

std::u16string ReadSetting(std::u16string_view settingsPath, std::u16string_view section, std::u16string_view key) {
  // Each call reads the whole file again, so ReadYaraSettings reads it twice.
  const std::optional<std::u16string> text = ReadSettingsText(settingsPath);
  if (!text) return {};
  return ReadSettingFromText(*text, section, key);
}

bool WriteSetting(std::u16string_view settingsPath, std::u16string_view section, std::u16string_view key,
                  std::u16string_view value) {
  std::optional<std::u16string> text = TextForRewrite(settingsPath);
  if (!text) return false;
  return WriteText(settingsPath, WriteSettingToText(*text, section, key, value));
}

bool WriteSettings(std::u16string_view settingsPath, std::u16string_view section,
                   const std::vector<std::pair<std::u16string, std::u16string>>& keyValues) {
  std::optional<std::u16string> text = TextForRewrite(settingsPath);
  if (!text) return false;
  // Each key is applied to the result of the previous one, so a section added for the first key
  // receives the rest, and the file is written once.
  for (const auto& [key, value] : keyValues) *text = WriteSettingToText(*text, section, key, value);
  return WriteText(settingsPath, *text);
}

int64_t SettingNumber(std::u16string_view value) { return ParseDecimal(value); }

int32_t MinStringLengthFromValue(std::u16string_view value) {
  int64_t n = ParseDecimal(value);
  n = std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  // Values beyond the int32 range are clamped first; zero becomes the minimum of 2.
  return n == 0 ? 2 : static_cast<int32_t>(n);
}

int32_t ReadMinStringLength(std::u16string_view settingsPath) {
  return MinStringLengthFromValue(ReadSetting(settingsPath, u"[StringLength]", u"MinLength"));
}

namespace {

constexpr int32_t kDefaultYaraTimeout = 10;

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

// "C:\x", "\\server\x", "\x" and "/x" name a place of their own.
bool IsAbsolutePath(std::u16string_view path) {
  // Only the second character is tested, so a drive-relative "C:x" also counts as absolute.
  if (path.size() >= 2 && path[1] == u':') return true;
  return !path.empty() && (path[0] == u'\\' || path[0] == u'/');
}

}  // namespace

std::vector<std::u16string> YaraRulePathsFromValue(std::u16string_view value, std::u16string_view programFolder) {
  std::vector<std::u16string> paths;
  while (!value.empty()) {
    const size_t end = value.find(u';');
    const std::u16string_view entry = TrimBlanks(value.substr(0, end));
    // Without a ";" the whole rest is taken and the loop ends; empty entries such as those of ";;"
    // are skipped.
    value.remove_prefix(end == std::u16string_view::npos ? value.size() : end + 1);
    if (entry.empty()) continue;
    // With no program folder, relative entries stay relative. For example, "a.yar; C:\r\b.yar"
    // with folder "C:\torv" gives "C:\torv\a.yar" and "C:\r\b.yar".
    if (IsAbsolutePath(entry) || programFolder.empty()) {
      paths.emplace_back(entry);
    } else {
      std::u16string joined(programFolder);
      if (joined.back() != u'\\' && joined.back() != u'/') joined += u'\\';
      joined += entry;
      paths.push_back(std::move(joined));
    }
  }
  return paths;
}

int32_t YaraTimeoutFromValue(std::u16string_view value) {
  const int64_t seconds = ParseDecimal(value);
  // Zero or negative values give 10 seconds; larger values are capped at the int32 maximum.
  return seconds > 0 ? static_cast<int32_t>(std::min<int64_t>(seconds, std::numeric_limits<int32_t>::max()))
                     : kDefaultYaraTimeout;
}

YaraSettings ReadYaraSettings(std::u16string_view settingsPath, std::u16string_view programFolder) {
  return {YaraRulePathsFromValue(ReadSetting(settingsPath, u"[Yara]", u"Rules"), programFolder),
          YaraTimeoutFromValue(ReadSetting(settingsPath, u"[Yara]", u"Timeout"))};
}

// An empty value means on; otherwise only the first character counts, so "1" and "10" are on, and
// "0" and "yes" are off.
bool UpdateCheckEnabledFromValue(std::u16string_view value) { return value.empty() || value[0] == u'1'; }

}  // namespace torv::shell
