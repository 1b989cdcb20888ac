/*
 * Checks the portable shell helpers: the recent-file list, clipboard texts, web look-up URLs and
 * context-menu additions. RecentFiles::Record returns a RecentFilesChange naming the menu commands
 * to remove or add. Entries() is ordered oldest first, while MenuOrder() is newest first. The list
 * is written to and read from the settings file through SaveRecentFiles and LoadRecentFiles. The
 * clipboard tests build a ResultList with StandardColumns, add rows, then call Refilter before
 * reading. Selections are given as visible positions, so the copied text follows the filtered
 * order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/portable/clipboard_text.h"
#include "app/portable/context_menu.h"
#include "app/portable/recent_files.h"
#include "app/portable/settings.h"
#include "app/portable/web_search.h"
#include "app/resources/resource.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"

namespace torv::shell {
namespace {

// Distinct paths such as C:\files\f12.exe, numbered with Dec.
std::u16string Path(int n) { return u"C:\\files\\f" + Dec(n) + u".exe"; }

// Reduces entries to their paths, so that comparisons ignore command ids.
std::vector<std::u16string> Paths(const std::vector<RecentFile>& entries) {
  std::vector<std::u16string> out;
  for (const RecentFile& e : entries) out.push_back(e.path);
  return out;
}

// ---- recent files ------------------------------------------------------------------

TEST(RecentFiles, NineOpensKeepTheEightNewestNewestOnTop) {
  RecentFiles files;
  // The first record on an empty list is reported as making it non-empty.
  RecentFilesChange first = files.Record(Path(1));
  EXPECT_TRUE(first.becameNonEmpty);
  // While the list has room, removedOldest converts to false.
  for (int n = 2; n <= 8; ++n) EXPECT_FALSE(files.Record(Path(n)).removedOldest);
  // Entries() is oldest first, so its front is Path(1)'s entry, the one the ninth record must
  // report as dropped.
  const uint16_t oldestCommand = files.Entries().front().command;
  const RecentFilesChange ninth = files.Record(Path(9));
  EXPECT_EQ(ninth.removedOldest, oldestCommand);
  EXPECT_FALSE(ninth.removedDuplicate);
  EXPECT_FALSE(ninth.becameNonEmpty);

  // After nine records with a limit of eight, Path(1) is gone and the rest stay in opening order.
  EXPECT_EQ(Paths(files.Entries()),
            (std::vector<std::u16string>{Path(2), Path(3), Path(4), Path(5), Path(6), Path(7), Path(8), Path(9)}));
  // MenuOrder reverses Entries, so the newest file is at the top of the menu.
  EXPECT_EQ(Paths(files.MenuOrder()).front(), Path(9));
  EXPECT_EQ(Paths(files.MenuOrder()).back(), Path(2));

  // Keys are numbered from 0 in Entries order and include the '='. So "0=" holds the oldest path,
  // Path(2), and "7=" holds the newest, Path(9).
  const auto keys = files.SettingKeyValues();
  ASSERT_EQ(keys.size(), 8u);
  EXPECT_EQ(keys[0], (std::pair<std::u16string, std::u16string>{u"0=", Path(2)}));
  EXPECT_EQ(keys[7], (std::pair<std::u16string, std::u16string>{u"7=", Path(9)}));
}

TEST(RecentFiles, ReopeningMovesTheEntryToTheTopAndLetterCaseMatters) {
  RecentFiles files;
  files.Record(u"C:\\a.exe");
  // b's command is kept so it can be matched against the removal report when b is reopened.
  const uint16_t bCommand = files.Record(u"C:\\b.exe").added.command;
  files.Record(u"C:\\c.exe");
  // Reopening b removes its old entry, reports that entry's command, and appends b as newest. With
  // three entries, nothing old is dropped.
  const RecentFilesChange again = files.Record(u"C:\\b.exe");
  EXPECT_EQ(again.removedDuplicate, bCommand);
  EXPECT_FALSE(again.removedOldest);
  EXPECT_EQ(Paths(files.Entries()), (std::vector<std::u16string>{u"C:\\a.exe", u"C:\\c.exe", u"C:\\b.exe"}));

  // Paths are compared with letter case, so A.EXE becomes a fourth entry.
  files.Record(u"C:\\A.EXE");
  EXPECT_EQ(files.Size(), 4u);
  EXPECT_EQ(files.MenuOrder().front().path, u"C:\\A.EXE");
}

TEST(RecentFiles, ReopeningTheNewestOfAFullListKeepsEightEntries) {
  RecentFiles files;
  for (int n = 1; n <= 8; ++n) files.Record(Path(n));
  // With eight entries, re-recording Path(8) removes its duplicate first. That frees a slot, so
  // Path(1) survives.
  const RecentFilesChange change = files.Record(Path(8));
  EXPECT_TRUE(change.removedDuplicate);
  EXPECT_FALSE(change.removedOldest);  // the duplicate made room
  EXPECT_EQ(files.Size(), 8u);
  EXPECT_EQ(files.Entries().front().path, Path(1));
}

TEST(RecentFiles, CommandsAreUniqueAndCollideWithNoFixedCommand) {
  RecentFiles files;
  // Cycling 100 records through 13 paths mixes duplicate removals with evictions. After every
  // step, each live command must be distinct and inside the recent-file range.
  for (int n = 0; n < 100; ++n) {
    files.Record(Path(n % 13));
    std::set<uint16_t> commands;
    for (const RecentFile& e : files.Entries()) {
      EXPECT_GE(e.command, IDM_RECENT_FILE_FIRST);
      EXPECT_LE(e.command, IDM_RECENT_FILE_LAST);
      commands.insert(e.command);
    }
    ASSERT_EQ(commands.size(), files.Size());
  }
  // These compile-time checks keep the recent-file range between IDM_DUMP and the plugin range,
  // and keep the plugin range below 0xF000, where the Windows system commands begin.
  static_assert(kFirstRecentFileCommand == IDM_RECENT_FILE_FIRST && kLastRecentFileCommand == IDM_RECENT_FILE_LAST);
  static_assert(IDM_RECENT_FILE_FIRST > IDM_DUMP && IDM_RECENT_FILE_LAST < IDM_PLUGIN_FIRST);
  static_assert(IDM_PLUGIN_LAST < 0xF000);

  const RecentFile newest = files.MenuOrder().front();
  ASSERT_NE(files.FindCommand(newest.command), nullptr);
  EXPECT_EQ(files.FindCommand(newest.command)->path, newest.path);
  // An accelerator or control notification carries a code in the high word.
  EXPECT_EQ(files.FindCommand(newest.command | 0x10000u), nullptr);
  // A fixed menu command is not a recent-file command.
  EXPECT_EQ(files.FindCommand(IDM_OPEN), nullptr);
}

TEST(RecentFiles, ReadBackFromSettingsUpToTheFirstEmptyValueAndAtMostEight) {
  // A file without a [RecentFiles] section gives an empty list.
  const RecentFiles none = RecentFilesFromSettingsText(u"[Splitter]\r\nVertical=1");
  EXPECT_TRUE(none.Empty());

  // Reading stops at the first missing key: "2=" is absent, so "3=" is never read.
  const RecentFiles two = RecentFilesFromSettingsText(u"[RecentFiles]\r\n0=C:\\a.exe\r\n1=C:\\b.exe\r\n3=C:\\d.exe");
  EXPECT_EQ(Paths(two.Entries()), (std::vector<std::u16string>{u"C:\\a.exe", u"C:\\b.exe"}));

  std::u16string text = u"[RecentFiles]";
  // Twelve keys are written, 0 to 11. Only 0 to 7 are read, so the last entry loaded is Path(7).
  for (int n = 0; n < 12; ++n) text += u"\r\n" + Dec(n) + u"=" + Path(n);
  const RecentFiles eight = RecentFilesFromSettingsText(text);
  ASSERT_EQ(eight.Size(), 8u);
  EXPECT_EQ(eight.Entries().back().path, Path(7));
}

TEST(RecentFiles, SavedListLoadsBackInTheSameOrder) {
  // A fixed directory under the temp path, cleared first so a failed earlier run leaves nothing
  // behind.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "torv-recent-files-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::u16string settings = (dir / "TORV.ini").u16string();

  // Before anything is saved, the settings file does not exist, and loading it gives an empty
  // list.
  EXPECT_TRUE(LoadRecentFiles(settings).Empty());
  RecentFiles files;
  // Saving after every record means later saves must replace earlier keys. Trace: after ten
  // records the list is Path(3)…Path(10). Re-recording Path(5) gives 3,4,6,7,8,9,10,5, so "0="
  // holds Path(3) and "7=" holds Path(5).
  for (int n = 1; n <= 10; ++n) {
    files.Record(Path(n));
    ASSERT_TRUE(SaveRecentFiles(settings, files));
  }
  files.Record(Path(5));
  ASSERT_TRUE(SaveRecentFiles(settings, files));
  // Another section is written after the list, and loading must still read the list back
  // unchanged.
  ASSERT_TRUE(WriteSetting(settings, u"[Splitter]", u"Vertical=", u"250"));

  const RecentFiles loaded = LoadRecentFiles(settings);
  EXPECT_EQ(Paths(loaded.Entries()), Paths(files.Entries()));
  EXPECT_EQ(ReadSetting(settings, kRecentFilesSection, u"0="), Path(3));
  EXPECT_EQ(ReadSetting(settings, kRecentFilesSection, u"7="), Path(5));
  std::filesystem::remove_all(dir);
}

// ---- clipboard texts -------------------------------------------------------------

ResultList FourColumnList() {
  // Three rows with indices 0 to 2. The third cell of row 1 is empty, which shows how empty cells
  // are copied.
  ResultList list;
  list.SetColumns(StandardColumns());
  list.AddRow(0, {u"e_magic", u"5A4D", u"MZ"});
  list.AddRow(1, {u"e_cblp", u"0090", u""});
  list.AddRow(2, {u"e_cp", u"0003", u"pages"});
  list.Refilter();
  return list;
}

TEST(ClipboardText, CopyRowsSeparatesCellsByTabsAndRowsByLineFeeds) {
  const ResultList list = FourColumnList();
  const std::vector<size_t> selected{0, 2};
  // Each copied cell is followed by a tab, including the last one, and each row ends with a line
  // feed. The index column is not copied.
  EXPECT_EQ(CopyRowsText(list, selected), u"e_magic\t5A4D\tMZ\t\ne_cp\t0003\tpages\t\n");
  const std::vector<size_t> withEmptyCell{1};
  EXPECT_EQ(CopyRowsText(list, withEmptyCell), u"e_cblp\t0090\t\t\n");
  EXPECT_EQ(CopyRowsText(list, {}), u"");
  const std::vector<size_t> outside{7};
  // A position past the visible rows adds nothing.
  EXPECT_EQ(CopyRowsText(list, outside), u"");
}

TEST(ClipboardText, CopyRowsFollowsTheVisibleOrder) {
  ResultList list = FourColumnList();
  // The filter "e_c" leaves only e_cblp and e_cp. Positions 0 and 1 then name those two rows, not
  // the first two rows that were added.
  list.SetFilter(u"e_c");
  list.Refilter();
  const std::vector<size_t> both{0, 1};
  EXPECT_EQ(CopyRowsText(list, both), u"e_cblp\t0090\t\t\ne_cp\t0003\tpages\t\n");
}

TEST(ClipboardText, CopyRowsStopsAt4095Characters) {
  ResultList list;
  list.SetColumns(StandardColumns());
  const std::u16string member(1000, u'm');
  // Each row copies as 1000 characters plus "\t1\t2\t\n", which is 1006 in all. Four rows make
  // 4024 characters, so 71 characters of the fifth row fit into 4095.
  for (int i = 0; i < 10; ++i) list.AddRow(i, {member, u"1", u"2"});
  list.Refilter();
  std::vector<size_t> all;
  for (size_t i = 0; i < 10; ++i) all.push_back(i);
  const std::u16string text = CopyRowsText(list, all);
  ASSERT_EQ(text.size(), 4095u);
  const std::u16string row = member + u"\t1\t2\t\n";
  EXPECT_EQ(text, (row + row + row + row + row).substr(0, 4095));  // four rows and part of the fifth

  // Exactly 4095 characters are kept whole.
  ResultList exact;
  exact.SetColumns(StandardColumns());
  // 4091 characters plus "\t\t\t\n" is exactly 4095, so the closing line feed is kept.
  exact.AddRow(0, {std::u16string(4091, u'x'), u"", u""});
  exact.Refilter();
  const std::vector<size_t> first{0};
  EXPECT_EQ(CopyRowsText(exact, first).size(), 4095u);
  EXPECT_EQ(CopyRowsText(exact, first).back(), u'\n');
}

TEST(ClipboardText, TheCutNeverSplitsASurrogatePair) {
  ResultList list;
  list.SetColumns(StandardColumns());
  std::u16string member(4094, u'a');
  // The row has more than 4095 units. Cutting at 4095 would keep only the high half of the pair,
  // so both halves are dropped, leaving 4094 units.
  member += u"\U0001F600";  // a pair at positions 4094 and 4095
  list.AddRow(0, {member, u"", u""});
  list.Refilter();
  const std::vector<size_t> first{0};
  EXPECT_EQ(CopyRowsText(list, first), std::u16string(4094, u'a'));
}

TEST(ClipboardText, ClickedCellIsCutTo680CharactersAndEmptyWithoutARow) {
  ResultList list;
  list.SetColumns(StandardColumns());
  list.AddRow(5, {u"name", std::u16string(1000, u'v'), u"c"});
  list.Refilter();
  EXPECT_EQ(CopyItemText(list, 0, 1), u"name");
  // Cell text is cut at 680 units. Column 0 gives the stored row index (5), not the position. A
  // row of -1, a row past the single row, or a column past the columns all give empty text.
  EXPECT_EQ(CopyItemText(list, 0, 2), std::u16string(680, u'v'));
  EXPECT_EQ(CopyItemText(list, 0, 0), u"5");  // the hidden index column
  EXPECT_EQ(CopyItemText(list, -1, 1), u"");
  EXPECT_EQ(CopyItemText(list, 1, 1), u"");
  EXPECT_EQ(CopyItemText(list, 0, 4), u"");
}

// ---- web look-ups --------------------------------------------------------------------

TEST(WebSearch, UrlsOfEveryServiceWithTheTextEncoded) {
  // Each command paired with the full URL expected for the text "CreateFileW".
  struct Case {
    uint32_t command;
    std::u16string url;
  };
  const Case cases[] = {
      {IDM_SEARCH_GOOGLE, u"https://www.google.com/search?q=CreateFileW"},
      {IDM_SEARCH_MSDN, u"https://social.msdn.microsoft.com/Search/en-US/?Query=CreateFileW"},
      {IDM_WHOIS_DOMAINTOOLS, u"http://whois.domaintools.com/CreateFileW"},
      {IDM_WHOIS_ROBTEX, u"https://www.robtex.com/?q=CreateFileW"},
      {IDM_WHOIS_THREATCROWD, u"https://www.threatcrowd.org/domain.php?domain=CreateFileW"},
  };
  for (const Case& c : cases) {
    const std::optional<WebLookup> lookup = WebLookupForCommand(c.command);
    ASSERT_TRUE(lookup) << c.command;
    EXPECT_EQ(WebLookupUrl(*lookup, u"CreateFileW"), c.url);
  }
  // A command that is not a look-up gives nothing. So does a look-up command with a high word set.
  EXPECT_FALSE(WebLookupForCommand(IDM_COPY_ITEM));
  EXPECT_FALSE(WebLookupForCommand(IDM_SEARCH_GOOGLE | 0x10000u));
  EXPECT_EQ(WebLookupMenuText(WebLookup::ThreatCrowd), u"Threatcrowd");
  EXPECT_EQ(WebLookupMenuText(WebLookup::Msdn), u"MSDN");
}

TEST(WebSearch, CellTextCannotChangeTheMeaningOfTheUrl) {
  // Space, '&', '=' and '#' are escaped, so the text stays inside the q value and cannot add a
  // parameter or a fragment.
  EXPECT_EQ(WebLookupUrl(WebLookup::Google, u"two words"), u"https://www.google.com/search?q=two%20words");
  EXPECT_EQ(WebLookupUrl(WebLookup::Google, u"a&btnI=1#x"), u"https://www.google.com/search?q=a%26btnI%3D1%23x");
  // '/' and '?' are escaped, so the text stays one path segment on the whois host.
  EXPECT_EQ(WebLookupUrl(WebLookup::DomainTools, u"../../evil.com/?x"),
            u"http://whois.domaintools.com/..%2F..%2Fevil.com%2F%3Fx");
  EXPECT_EQ(WebLookupUrl(WebLookup::Robtex, u"@evil.com"), u"https://www.robtex.com/?q=%40evil.com");
  // '%' itself becomes %25, so "%41" in the cell is not read as an existing escape. CR and LF are
  // encoded too.
  EXPECT_EQ(WebLookupUrl(WebLookup::Google, u"\"quoted\" %41\r\n"),
            u"https://www.google.com/search?q=%22quoted%22%20%2541%0D%0A");
  EXPECT_EQ(WebLookupUrl(WebLookup::Google, u""), u"https://www.google.com/search?q=");
}

TEST(WebSearch, PercentEncodingIsUtf8WithUnreservedCharactersKept) {
  // Letters, digits and "-._~" pass through unchanged.
  EXPECT_EQ(PercentEncode(u"AZaz09-._~"), u"AZaz09-._~");
  // Characters are encoded as their UTF-8 bytes: two, three or four bytes. A surrogate pair is
  // combined into a single four-byte character.
  EXPECT_EQ(PercentEncode(u"\u00E9"), u"%C3%A9");
  EXPECT_EQ(PercentEncode(u"\u6587"), u"%E6%96%87");
  EXPECT_EQ(PercentEncode(u"\U0001F600"), u"%F0%9F%98%80");
  // A lone surrogate is encoded as U+FFFD, the replacement character.
  EXPECT_EQ(PercentEncode(std::u16string(1, char16_t(0xD800))), u"%EF%BF%BD");  // lone surrogate
  EXPECT_EQ(PercentEncode(std::u16string(1, u'\0')), u"%00");
}

TEST(WebSearch, UrlsAreCutTo1023CharactersBetweenWholeCharacters) {
  const std::u16string base = u"https://www.google.com/search?q=";
  // Plain ASCII text is cut so that the whole URL is exactly 1023 characters.
  const std::u16string plain = WebLookupUrl(WebLookup::Google, std::u16string(2000, u'a'));
  EXPECT_EQ(plain, base + std::u16string(1023 - base.size(), u'a'));

  // Each character here expands to a 9-character escape. 1023 − 32 = 991 characters remain for the
  // text, which holds 110 whole escapes (990 characters). The URL is therefore 1022 long, never
  // ending in a partial escape.
  const std::u16string wide = WebLookupUrl(WebLookup::Google, std::u16string(680, u'\u6587'));
  EXPECT_LE(wide.size(), 1023u);
  EXPECT_EQ((wide.size() - base.size()) % 9, 0u);  // whole "%E6%96%87" escapes only
  EXPECT_GT(wide.size(), 1023u - 9);
}

// ---- context menu ---------------------------------------------------------------------

TEST(ContextMenu, DumpAndWhoisAppearWhereTheViewHasThem) {
  // Inputs: the tree node id, the row position and the stream count. Expected: the dump and whois
  // flags.
  struct Case {
    int32_t nodeId;
    int64_t position;
    uint32_t streams;
    bool dump;
    bool whois;
  };
  // For the metadata header with 5 streams, dump applies only to rows 10 through 14. With 0
  // streams, row 10 gets no dump either.
  const Case cases[] = {
      {0x106, 0, 0, true, false},    // section headers
      {0x106, -1, 0, true, false},
      {0x121, 2, 0, true, false},    // resource entry
      {0x11F, 2, 0, false, false},   // .NET runtime header: positions 3 and 6..11
      {0x11F, 3, 0, true, false},
      {0x11F, 4, 0, false, false},
      {0x11F, 5, 0, false, false},
      {0x11F, 6, 0, true, false},
      {0x11F, 11, 0, true, false},
      {0x11F, 12, 0, false, false},
      {0x300, 9, 5, false, false},   // metadata header: stream rows 10..14
      {0x300, 10, 5, true, false},
      {0x300, 14, 5, true, false},
      {0x300, 15, 5, false, false},
      {0x300, 10, 0, false, false},
      {0x124, 0, 0, false, true},    // ASCII
      {0x125, 0, 0, false, true},    // UNICODE
      {0x126, 0, 0, false, true},    // URL
      {0x128, 0, 0, false, true},    // Suspicious
      {0x127, 0, 0, false, false},   // Registry
      {0x123, 0, 0, false, false},   // Strings in file
      {0x100, 0, 0, false, false},
      {-1, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    // The additions depend only on these three values.
    const ContextMenuAdditions additions = UpperListMenuAdditions(c.nodeId, c.position, c.streams);
    EXPECT_EQ(additions.dump, c.dump) << std::hex << c.nodeId << " at " << std::dec << c.position;
    EXPECT_EQ(additions.whois, c.whois) << std::hex << c.nodeId;
  }
}

}  // namespace
}  // namespace torv::shell
