// The recent-files list: at most eight paths, oldest first, each with the
// menu command that reopens it. Pure bookkeeping; the window mirrors every
// change in its "Recent Files" popup (newest on top) and the settings file
// keeps the list across runs in "[RecentFiles]", keys "0".."7" oldest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv::shell {

inline constexpr size_t kMaxRecentFiles = 8;
inline constexpr char16_t kRecentFilesSection[] = u"[RecentFiles]";
inline constexpr char16_t kRecentFilesPopupText[] = u"Recent Files";
// Position of the "Recent Files" popup in the "&File" menu.
inline constexpr int kRecentFilesPopupPosition = 1;

// Command identifiers of recent-file menu items. They lie above every fixed
// command of the menus, accelerators, toolbar and context menu (the largest is
// 32825) and below the system commands (0xF000), and apart from the range
// kept for plug-in entries (40200..40299). Must match resource.h.
inline constexpr uint16_t kFirstRecentFileCommand = 40100;
inline constexpr uint16_t kLastRecentFileCommand = 40115;

struct RecentFile {
  std::u16string path;
  uint16_t command = 0;
};

// What one recorded open changed, so the window can update its popup.
struct RecentFilesChange {
  std::optional<uint16_t> removedDuplicate;  // same path seen before: its item goes
  std::optional<uint16_t> removedOldest;     // the list was full: the bottom item goes
  RecentFile added;                          // goes on top of the popup
  bool becameNonEmpty = false;               // insert the popup into "&File" now
};

class RecentFiles {
 public:
  // Records an open of `path`: an entry with exactly the same path (same
  // UTF-16 code units; letter case matters) is removed, the oldest entry goes
  // when eight remain, and the path becomes the newest entry with a command
  // of its own.
  RecentFilesChange Record(std::u16string_view path);
  // Appends an entry as the newest, as read back from the settings; ignored
  // once the list is full.
  void AppendLoaded(std::u16string_view path);

  // Oldest first.
  const std::vector<RecentFile>& Entries() const { return entries_; }
  // Newest first: the order of the popup's items.
  std::vector<RecentFile> MenuOrder() const;
  bool Empty() const { return entries_.empty(); }
  size_t Size() const { return entries_.size(); }

  // The entry whose command equals the whole command value of a WM_COMMAND
  // (identifier and notification code together), or null.
  const RecentFile* FindCommand(uint32_t commandValue) const;

  // The "[RecentFiles]" keys and values: "0=" oldest ... in list order.
  std::vector<std::pair<std::u16string, std::u16string>> SettingKeyValues() const;

 private:
  uint16_t FreeCommand() const;
  std::vector<RecentFile> entries_;
};

// The settings key of position n: "%d=".
std::u16string RecentFileKey(size_t position);

// The list as the settings text holds it: keys "0=", "1=", ... up to the
// first empty value, at most eight.
RecentFiles RecentFilesFromSettingsText(std::u16string_view settingsText);
// The same from the settings file (an empty list when it is missing).
RecentFiles LoadRecentFiles(std::u16string_view settingsPath);
// Writes every entry's key in one rewrite of the settings file.
bool SaveRecentFiles(std::u16string_view settingsPath, const RecentFiles& files);

}  // namespace torv::shell
