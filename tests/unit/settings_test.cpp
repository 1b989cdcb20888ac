/*
 * Tests the settings layer at three levels: text functions that read or write one key of a
 * bracketed section in an INI-style string, parsers that turn a read value into a number, a
 * minimum string length or an update-check flag, and the file functions `ReadSetting`,
 * `WriteSetting` and `WriteSettings` that apply the same text rules to a UTF-8 file on disk. The
 * text tests are tables of cases run in a loop, with each case's name added to any failure. The
 * file tests share a fixture that gives each test its own freshly emptied temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/portable/settings.h"
#include "document/text.h"

namespace torv::shell {
namespace {

// One row of the write table: `section` is passed with its brackets, `key` usually with its equals
// sign, and `after` is the exact expected text, line ends included.
struct WriteCase {
  const char* name;
  std::u16string before;
  std::u16string section;
  std::u16string key;
  std::u16string value;
  std::u16string after;
};

// The rows fix where new text goes: a missing key becomes the first line under its section header,
// ahead of existing keys. A missing section is appended after a CRLF, unless the text already ends
// with a line end. Only text at the start of a line counts as a key or section, so "0=C:\a1=b.exe"
// does not hold key "1=".
TEST(SettingsText, WriteSetsOneValueAndKeepsEverythingElse) {
  const WriteCase cases[] = {
      {"first write into an empty file", u"", u"[Splitter]", u"Vertical=", u"300", u"[Splitter]\r\nVertical=300"},
      {"missing key becomes the first line of its section", u"[Splitter]\r\nHorizontal=200", u"[Splitter]",
       u"Vertical=", u"300", u"[Splitter]\r\nVertical=300\r\nHorizontal=200"},
      {"shorter value leaves nothing of the old one", u"[Splitter]\r\nVertical=12345\r\nHorizontal=2", u"[Splitter]",
       u"Vertical=", u"7", u"[Splitter]\r\nVertical=7\r\nHorizontal=2"},
      {"longer value at the end of the text", u"[Splitter]\r\nVertical=1", u"[Splitter]", u"Vertical=", u"65535",
       u"[Splitter]\r\nVertical=65535"},
      {"section as the last line without a line end", u"[MainWindow]\r\nLeft=1\r\n[Splitter]", u"[Splitter]",
       u"Vertical=", u"300", u"[MainWindow]\r\nLeft=1\r\n[Splitter]\r\nVertical=300"},
      {"missing section is appended on a line of its own", u"[MainWindow]\r\nLeft=1", u"[Splitter]", u"Vertical=",
       u"300", u"[MainWindow]\r\nLeft=1\r\n[Splitter]\r\nVertical=300"},
      {"no empty line when the text already ends with a line end", u"[MainWindow]\r\nLeft=1\r\n", u"[Splitter]",
       u"Vertical=", u"300", u"[MainWindow]\r\nLeft=1\r\n[Splitter]\r\nVertical=300"},
      {"text not starting with a section still gets a line break", u"; notes", u"[Splitter]", u"Vertical=", u"3",
       u"; notes\r\n[Splitter]\r\nVertical=3"},
      {"key given without its equals sign", u"[Splitter]\r\nVertical=1", u"[Splitter]", u"Vertical", u"2",
       u"[Splitter]\r\nVertical=2"},
      {"empty value", u"[NewVersionDlg]\r\nShowDialog=1", u"[NewVersionDlg]", u"ShowDialog=", u"",
       u"[NewVersionDlg]\r\nShowDialog="},
      {"the same key of a later section is not touched", u"[Splitter]\r\nHorizontal=1\r\n[Other]\r\nVertical=5",
       u"[Splitter]", u"Vertical=", u"300", u"[Splitter]\r\nVertical=300\r\nHorizontal=1\r\n[Other]\r\nVertical=5"},
      {"key text inside a value is not a key", u"[RecentFiles]\r\n0=C:\\a1=b.exe", u"[RecentFiles]", u"1=",
       u"D:\\x.exe", u"[RecentFiles]\r\n1=D:\\x.exe\r\n0=C:\\a1=b.exe"},
      {"section text inside a value is not a section", u"[RecentFiles]\r\n0=C:\\[Splitter]\\a.exe", u"[Splitter]",
       u"Vertical=", u"9", u"[RecentFiles]\r\n0=C:\\[Splitter]\\a.exe\r\n[Splitter]\r\nVertical=9"},
      {"a longer key with the same beginning is another key", u"[Splitter]\r\nVerticalOld=1", u"[Splitter]",
       u"Vertical=", u"2", u"[Splitter]\r\nVertical=2\r\nVerticalOld=1"},
      {"byte-order mark of another editor stays", u"\uFEFF[Splitter]\r\nVertical=1", u"[Splitter]", u"Vertical=",
       u"2", u"\uFEFF[Splitter]\r\nVertical=2"},
      {"file with line feeds only", u"[Splitter]\nVertical=1\nHorizontal=4\n", u"[Splitter]", u"Vertical=", u"22",
       u"[Splitter]\nVertical=22\nHorizontal=4\n"},
      {"blanks after the section name", u"[Splitter]  \r\nHorizontal=1", u"[Splitter]", u"Vertical=", u"2",
       u"[Splitter]  \r\nVertical=2\r\nHorizontal=1"},
  };
  // The case name is streamed into the failure message, so a failing row can be told apart from
  // the others.
  for (const WriteCase& c : cases) {
    EXPECT_EQ(WriteSettingToText(c.before, c.section, c.key, c.value), c.after) << c.name;
  }
}

// `value` is the expected result; a missing key, a missing section and empty text all expect the
// empty string here.
struct ReadCase {
  const char* name;
  std::u16string text;
  std::u16string section;
  std::u16string key;
  std::u16string value;
};

// The shared text ends without a line end and has values that contain equals signs and
// backslashes, so a read must stop only at a line end and take everything after the first equals
// sign.
TEST(SettingsText, ReadFindsTheValueOfItsOwnSection) {
  const std::u16string text =
      u"[MainWindow]\r\nLeft=10\r\nTop=-20\r\nRight=800\r\nBotton=600\r\n[Splitter]\r\nVertical=250\r\n"
      u"[RecentFiles]\r\n0=C:\\Program Files\\a=b.exe\r\n1=D:\\x.dll";
  // Matching is case-sensitive and works with or without the key's equals sign. In "Vertical =
  // 300" the blank before the equals sign is passed over, but the blank after it stays in the
  // value " 300". CR, LF or CRLF each end a value, and a leading byte-order mark does not hide the
  // first section.
  const ReadCase cases[] = {
      {"first key", text, u"[MainWindow]", u"Left", u"10"},
      {"negative text", text, u"[MainWindow]", u"Top", u"-20"},
      {"key before the end of the text", text, u"[Splitter]", u"Vertical", u"250"},
      {"numbered key passed with its equals sign", text, u"[RecentFiles]", u"0=", u"C:\\Program Files\\a=b.exe"},
      {"last value without a line end", text, u"[RecentFiles]", u"1=", u"D:\\x.dll"},
      {"missing key", text, u"[Splitter]", u"Horizontal", u""},
      {"missing section", text, u"[StringLength]", u"MinLength", u""},
      {"key of another section", text, u"[Splitter]", u"Left", u""},
      {"empty text", u"", u"[Splitter]", u"Vertical", u""},
      {"blanks before the equals sign", u"[Splitter]\r\nVertical = 300", u"[Splitter]", u"Vertical", u" 300"},
      {"value ends at a line feed", u"[Splitter]\nVertical=3\nHorizontal=4", u"[Splitter]", u"Vertical", u"3"},
      {"value ends at a lone carriage return", u"[Splitter]\rVertical=3\rHorizontal=4", u"[Splitter]", u"Horizontal",
       u"4"},
      {"key text inside a value", u"[RecentFiles]\r\n0=C:\\a1=b.exe", u"[RecentFiles]", u"1=", u""},
      {"letter case of keys matters", u"[Splitter]\r\nvertical=5", u"[Splitter]", u"Vertical", u""},
      {"after a byte-order mark", u"\uFEFF[Splitter]\r\nVertical=5", u"[Splitter]", u"Vertical", u"5"},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(ReadSettingFromText(c.text, c.section, c.key), c.value) << c.name;
  }
}

// A 300-character value is written with `WriteSettingToText` and read back with
// `ReadSettingFromText` as only its first 259 characters.
TEST(SettingsText, LongValuesAreCutTo259CharactersOnReading) {
  const std::u16string value(300, u'x');
  const std::u16string text = WriteSettingToText(u"", u"[RecentFiles]", u"0=", value);
  EXPECT_EQ(ReadSettingFromText(text, u"[RecentFiles]", u"0="), std::u16string(259, u'x'));
}

// `SettingNumber` takes a leading signed integer and stops at the first non-digit, so "-12px"
// gives -12; text with no digits gives 0.
TEST(SettingsValues, NumbersAndTheMinimumStringLength) {
  EXPECT_EQ(SettingNumber(u"300"), 300);
  EXPECT_EQ(SettingNumber(u"-12px"), -12);
  EXPECT_EQ(SettingNumber(u"abc"), 0);
  EXPECT_EQ(SettingNumber(u""), 0);

  // Empty, zero or unparsable values fall back to 2, while surrounding blanks around a number are
  // accepted.
  EXPECT_EQ(MinStringLengthFromValue(u""), 2);     // missing key
  EXPECT_EQ(MinStringLengthFromValue(u"0"), 2);
  EXPECT_EQ(MinStringLengthFromValue(u"junk"), 2); // reads as 0
  EXPECT_EQ(MinStringLengthFromValue(u"5"), 5);
  EXPECT_EQ(MinStringLengthFromValue(u" 7 "), 7);
  EXPECT_EQ(MinStringLengthFromValue(u"-1"), -1);  // the scan compares unsigned: nothing is reported
  // A number too large for 32 bits saturates at INT32_MAX instead of wrapping.
  EXPECT_EQ(MinStringLengthFromValue(u"99999999999"), INT32_MAX);

  // An empty value, "1" or "17" enables the update check, and "0" or " 1" disables it, so unlike
  // `MinStringLengthFromValue` a leading blank is not skipped here.
  EXPECT_TRUE(UpdateCheckEnabledFromValue(u""));
  EXPECT_TRUE(UpdateCheckEnabledFromValue(u"1"));
  EXPECT_TRUE(UpdateCheckEnabledFromValue(u"17"));
  EXPECT_FALSE(UpdateCheckEnabledFromValue(u"0"));
  EXPECT_FALSE(UpdateCheckEnabledFromValue(u" 1"));
}

// The last three characters are replaced whatever they are, in any letter case: "EXE" and "cli"
// both become "ini". A path shorter than three characters gives an empty path.
TEST(SettingsPath, LastThreeCharactersBecomeIni) {
  EXPECT_EQ(SettingsPathFor(u"C:\\Tools\\TORV.exe"), u"C:\\Tools\\TORV.ini");
  EXPECT_EQ(SettingsPathFor(u"C:\\Tools\\TORV.EXE"), u"C:\\Tools\\TORV.ini");
  EXPECT_EQ(SettingsPathFor(u"/opt/torv/torv-cli"), u"/opt/torv/torv-ini");
  EXPECT_EQ(SettingsPathFor(u"exe"), u"ini");
  EXPECT_EQ(SettingsPathFor(u"ab"), u"");
}

// ---- the file --------------------------------------------------------------------

class SettingsFile : public ::testing::Test {
 protected:
  // Each test gets a folder named after itself, and anything left from an earlier run is removed
  // before the folder is created again, so no file carries over between runs.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / (std::string("torv-settings-") + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Returns the full path as UTF-16, the form the settings functions take.
  std::u16string PathOf(const char* name) const { return (dir_ / name).u16string(); }
  // Reads the file in binary mode, so line ends and a byte-order mark are compared exactly as
  // stored.
  std::string Bytes(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Writes raw bytes in binary mode, replacing any earlier content of the file.
  void Put(const char* name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  std::filesystem::path dir_;
};

// The first write creates the file with no line end after the value. A second key of the same
// section is inserted above the first one, as in the text tests.
TEST_F(SettingsFile, FirstWriteCreatesTheFileWithoutAFinalLineEnd) {
  const std::u16string path = PathOf("TORV.ini");
  EXPECT_EQ(ReadSetting(path, u"[Splitter]", u"Vertical"), u"");
  ASSERT_TRUE(WriteSetting(path, u"[Splitter]", u"Vertical=", u"300"));
  EXPECT_EQ(Bytes("TORV.ini"), "[Splitter]\r\nVertical=300");
  ASSERT_TRUE(WriteSetting(path, u"[Splitter]", u"Horizontal=", u"120"));
  EXPECT_EQ(Bytes("TORV.ini"), "[Splitter]\r\nHorizontal=120\r\nVertical=300");
  EXPECT_EQ(ReadSetting(path, u"[Splitter]", u"Vertical"), u"300");
  EXPECT_EQ(ReadSetting(path, u"[Splitter]", u"Horizontal"), u"120");
}

// Non-ASCII path characters must be stored as plain UTF-8 with no byte-order mark, and must read
// back unchanged.
TEST_F(SettingsFile, TextIsUtf8WithoutAByteOrderMark) {
  const std::u16string path = PathOf("TORV.ini");
  const std::u16string recent = u"C:\\Users\\J\u00F6rg\\\u6587\u4EF6\\a.exe";
  ASSERT_TRUE(WriteSetting(path, u"[RecentFiles]", u"0=", recent));
  EXPECT_EQ(Bytes("TORV.ini"), "[RecentFiles]\r\n0=" + Utf16ToUtf8(recent));
  EXPECT_EQ(ReadSetting(path, u"[RecentFiles]", u"0="), recent);
}

// A UTF-8 byte-order mark already in the file is accepted on reading and written back unchanged
// when a value is replaced.
TEST_F(SettingsFile, AByteOrderMarkFromAnotherEditorIsKept) {
  Put("TORV.ini", "\xEF\xBB\xBF[Splitter]\r\nVertical=1");
  EXPECT_EQ(ReadSetting(PathOf("TORV.ini"), u"[Splitter]", u"Vertical"), u"1");
  ASSERT_TRUE(WriteSetting(PathOf("TORV.ini"), u"[Splitter]", u"Vertical=", u"2"));
  EXPECT_EQ(Bytes("TORV.ini"), "\xEF\xBB\xBF[Splitter]\r\nVertical=2");
}

// An empty file, a missing file and an empty path all read as empty values, and the minimum length
// then falls back to 2.
TEST_F(SettingsFile, EmptyOrMissingFilesReadAsIfEveryKeyWereAbsent) {
  Put("empty.ini", "");
  EXPECT_EQ(ReadSetting(PathOf("empty.ini"), u"[Splitter]", u"Vertical"), u"");
  EXPECT_EQ(ReadSetting(PathOf("missing.ini"), u"[Splitter]", u"Vertical"), u"");
  EXPECT_EQ(ReadMinStringLength(PathOf("missing.ini")), 2);
  EXPECT_EQ(ReadSetting(u"", u"[Splitter]", u"Vertical"), u"");
}

TEST_F(SettingsFile, MinLengthIsReadFromItsSection) {
  Put("TORV.ini", "[StringLength]\r\nMinLength=5\r\n");
  EXPECT_EQ(ReadMinStringLength(PathOf("TORV.ini")), 5);
  Put("TORV.ini", "[StringLength]\r\nMinLength=0\r\n");
  // A stored 0 is treated like a missing value and gives the default of 2.
  EXPECT_EQ(ReadMinStringLength(PathOf("TORV.ini")), 2);
}

// Each failed write must return false and leave the disk as it was: no missing folder is created,
// and a directory at the settings path is not replaced.
TEST_F(SettingsFile, FailedWritesReportFailureAndDestroyNothing) {
  // The folder does not exist: nothing can be created.
  EXPECT_FALSE(WriteSetting(PathOf("no-such-folder/TORV.ini"), u"[Splitter]", u"Vertical=", u"1"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-folder"));
  // Something that exists but cannot be read as a file is not replaced.
  std::filesystem::create_directories(dir_ / "TORV.ini" / "inside");
  EXPECT_FALSE(WriteSetting(PathOf("TORV.ini"), u"[Splitter]", u"Vertical=", u"1"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "TORV.ini" / "inside"));
  EXPECT_FALSE(WriteSetting(u"", u"[Splitter]", u"Vertical=", u"1"));
}

// The existing keys "0=" and "1=" are overwritten where they stand, while the missing "2=" becomes
// the first line of the section, giving the order 2, 0, 1. The other section is left untouched.
TEST_F(SettingsFile, SeveralKeysOfOneSectionInOneRewrite) {
  Put("TORV.ini", "[MainWindow]\r\nLeft=1\r\n[RecentFiles]\r\n0=old\r\n1=older");
  ASSERT_TRUE(WriteSettings(PathOf("TORV.ini"), u"[RecentFiles]", {{u"0=", u"a"}, {u"1=", u"b"}, {u"2=", u"c"}}));
  EXPECT_EQ(Bytes("TORV.ini"), "[MainWindow]\r\nLeft=1\r\n[RecentFiles]\r\n2=c\r\n0=a\r\n1=b");
}

}  // namespace
}  // namespace torv::shell
