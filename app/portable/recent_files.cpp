/*
 * Keeps the recent-file entries in one vector, oldest first, and hands out command identifiers
 * from a fixed range. Record and AppendLoaded both take the lowest identifier that no entry holds.
 * The load and save helpers map the vector to numbered settings keys and back.
 */
#include "app/portable/recent_files.h"

#include <algorithm>

#include "app/portable/settings.h"
#include "document/text.h"

namespace torv::shell {

uint16_t RecentFiles::FreeCommand() const {
  // There are sixteen identifiers for at most eight entries, so a free one is always found.
  for (uint32_t command = kFirstRecentFileCommand; command <= kLastRecentFileCommand; ++command) {
    const bool used = std::any_of(entries_.begin(), entries_.end(),
                                  [&](const RecentFile& entry) { return entry.command == command; });
    if (!used) return static_cast<uint16_t>(command);
  }
  return 0;  // not reached: the range is larger than the list
}

RecentFilesChange RecentFiles::Record(std::u16string_view path) {
  RecentFilesChange change;
  const auto same = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const RecentFile& entry) { return entry.path == path; });
  // The duplicate goes first, so reopening one of eight listed paths leaves seven entries and
  // evicts nothing.
  if (same != entries_.end()) {
    change.removedDuplicate = same->command;
    entries_.erase(same);
  }
  if (entries_.size() >= kMaxRecentFiles) {
    change.removedOldest = entries_.front().command;
    entries_.erase(entries_.begin());
  }
  // Chosen after the removals, so the new entry may reuse an identifier just freed; added can then
  // equal removedDuplicate or removedOldest.
  change.added = RecentFile{std::u16string(path), FreeCommand()};
  entries_.push_back(change.added);
  change.becameNonEmpty = entries_.size() == 1;
  return change;
}

void RecentFiles::AppendLoaded(std::u16string_view path) {
  if (entries_.size() >= kMaxRecentFiles) return;
  entries_.push_back(RecentFile{std::u16string(path), FreeCommand()});
}

std::vector<RecentFile> RecentFiles::MenuOrder() const { return {entries_.rbegin(), entries_.rend()}; }

// A nonzero notification code in the high word makes the value exceed every identifier, so such a
// command finds nothing.
const RecentFile* RecentFiles::FindCommand(uint32_t commandValue) const {
  for (const RecentFile& entry : entries_) {
    if (entry.command == commandValue) return &entry;
  }
  return nullptr;
}

std::vector<std::pair<std::u16string, std::u16string>> RecentFiles::SettingKeyValues() const {
  std::vector<std::pair<std::u16string, std::u16string>> keys;
  for (size_t i = 0; i < entries_.size(); ++i) keys.emplace_back(RecentFileKey(i), entries_[i].path);
  return keys;
}

std::u16string RecentFileKey(size_t position) { return DecU(position) + u"="; }

RecentFiles RecentFilesFromSettingsText(std::u16string_view settingsText) {
  RecentFiles files;
  for (size_t n = 0; n < kMaxRecentFiles; ++n) {
    const std::u16string path = ReadSettingFromText(settingsText, kRecentFilesSection, RecentFileKey(n));
    // Reading stops at the first missing or empty key: with keys 0, 1 and 3 set, only two entries
    // load.
    if (path.empty()) break;
    files.AppendLoaded(path);
  }
  return files;
}

RecentFiles LoadRecentFiles(std::u16string_view settingsPath) {
  RecentFiles files;
  for (size_t n = 0; n < kMaxRecentFiles; ++n) {
    const std::u16string path = ReadSetting(settingsPath, kRecentFilesSection, RecentFileKey(n));
    if (path.empty()) break;
    files.AppendLoaded(path);
  }
  return files;
}

bool SaveRecentFiles(std::u16string_view settingsPath, const RecentFiles& files) {
  return WriteSettings(settingsPath, kRecentFilesSection, files.SettingKeyValues());
}

}  // namespace torv::shell
