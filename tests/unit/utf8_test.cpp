// The one UTF-8 decoder: well-formed sequences only (no overlong forms, no
// encoded surrogates, nothing past U+10FFFF, no cut sequences), and file
// names that are not UTF-8 kept byte for byte from the command line or a
// folder walk to the record's JSON and back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/batch_record.h"
#include "cli/output_writer.h"
#include "document/fs_path.h"
#include "document/text.h"
#include "document/utf8.h"

namespace torv {
namespace {

// One ill-formed byte string, with its label and the number of U+FFFD it must become.
struct IllFormed {
  const char* what;
  std::string bytes;
  size_t replacements;  // U+FFFD in Utf8ToUtf16's text: one per maximal ill-formed subpart
};

const std::vector<IllFormed>& IllFormedCases() {
  // A function-local static builds the list once for both tests that read it. The counts follow
  // the maximal-subpart rule: a cut sequence with a valid start gives one U+FFFD, while bytes that
  // belong to no valid sequence, as in each overlong, surrogate or out-of-range form, give one
  // each.
  static const std::vector<IllFormed> cases = {
      {"overlong '/' in two bytes", "\xC0\xAF", 2},
      {"overlong '/' in three bytes", "\xE0\x80\xAF", 3},
      {"overlong '/' in four bytes", "\xF0\x80\x80\xAF", 4},
      {"overlong U+007F", "\xC1\xBF", 2},
      {"overlong U+07FF", "\xE0\x9F\xBF", 3},
      {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", 4},
      {"overlong NUL", std::string("\xC0\x80", 2), 2},
      {"surrogate U+D800", "\xED\xA0\x80", 3},
      {"surrogate U+DBFF", "\xED\xAF\xBF", 3},
      {"surrogate U+DC80 (an escaped byte's code)", "\xED\xB2\x80", 3},
      {"surrogate U+DFFF", "\xED\xBF\xBF", 3},
      {"surrogate pair as two sequences (CESU-8)", "\xED\xA0\xBD\xED\xB8\x80", 6},
      {"U+110000", "\xF4\x90\x80\x80", 4},
      {"U+13FFFF", "\xF4\xBF\xBF\xBF", 4},
      {"U+1FFFFF (F7)", "\xF7\xBF\xBF\xBF", 4},
      {"five-byte form", "\xF8\x88\x80\x80\x80", 5},
      {"six-byte form", "\xFC\x84\x80\x80\x80\x80", 6},
      {"FE and FF", "\xFE\xFF", 2},
      {"lone continuation byte", "\x80", 1},
      {"two-byte sequence cut", "\xC3", 1},
      {"three-byte sequence cut after two", "\xE2\x82", 1},
      {"four-byte sequence cut after three", "\xF0\x9F\x98", 1},
      {"sequence cut by an ASCII byte", "\xE2\x82" "A", 1},
      {"sequence cut by another lead byte", "\xE2\xF0", 2},
  };
  return cases;
}

TEST(Utf8Decoder, IllFormedSequencesNeverDecodeToTheirCodePoint) {
  for (const IllFormed& c : IllFormedCases()) {
    // Only the first step is checked. It must refuse the code point yet consume at least one byte,
    // so a caller walking the bytes always advances.
    const Utf8Step first = DecodeUtf8At(c.bytes, 0);
    EXPECT_EQ(first.codePoint, kNotUtf8) << c.what;
    EXPECT_GE(first.length, 1u) << c.what;
    const std::u16string text = Utf8ToUtf16(c.bytes);
    size_t replacements = 0;
    for (const char16_t unit : text) {
      if (unit == u'\xFFFD') ++replacements;
      else EXPECT_LT(unit, 0x80) << c.what << ": only the ASCII of the case may stand beside U+FFFD";
    }
    EXPECT_EQ(replacements, c.replacements) << c.what;
  }
}

TEST(Utf8Decoder, OverlongSlashAndDotsStayOutOfThePath) {
  // Utf8ToUtf16 turns each byte of the overlong slash into U+FFFD, so ".." followed by that text
  // can never read as "../". FileNameFromBytes keeps the same bytes as U+DCC0 and U+DCAF instead.
  EXPECT_EQ(Utf8ToUtf16("..\xC0\xAF" "etc"), u"..\xFFFD\xFFFD" u"etc");
  EXPECT_EQ(FileNameFromBytes("overlong\xC0\xAF.exe"), u"overlong\xDCC0\xDCAF.exe");
}

TEST(Utf8Decoder, WellFormedBoundaries) {
  // Most cases are the first or last code point of an encoded length, or the code points next to
  // the surrogate range. Each must decode from exactly its bytes and round-trip through UTF-16.
  const struct {
    std::string bytes;
    uint32_t codePoint;
  } cases[] = {
      {std::string(1, '\0'), 0},      {"\x7F", 0x7F},         {"\xC2\x80", 0x80},
      {"\xDF\xBF", 0x7FF},            {"\xE0\xA0\x80", 0x800}, {"\xED\x9F\xBF", 0xD7FF},
      {"\xEE\x80\x80", 0xE000},       {"\xEF\xBF\xBF", 0xFFFF}, {"\xF0\x90\x80\x80", 0x10000},
      {"\xF0\x9F\x98\x80", 0x1F600},  {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& c : cases) {
    const Utf8Step step = DecodeUtf8At(c.bytes, 0);
    EXPECT_EQ(step.codePoint, c.codePoint);
    EXPECT_EQ(step.length, c.bytes.size());
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.bytes)), c.bytes);
  }
  // A code point above U+FFFF becomes a surrogate pair in UTF-16.
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(FileNames, BytesThatAreNotUtf8BecomeLoneSurrogatesAndComeBack) {
  // What Python's os.fsdecode gives for the same bytes.
  EXPECT_EQ(FileNameFromBytes("bad\xFF\xFEname.exe"), u"bad\xDCFF\xDCFEname.exe");
  EXPECT_EQ(FileNameFromBytes("\x80"), u"\xDC80");
  EXPECT_EQ(FileNameFromBytes("caf\xC3\xA9\r.exe"), u"caf\u00E9\r.exe");
  // Encoded U+DCFF is itself ill-formed, so its three bytes escape one by one and can never be
  // mistaken for an escaped 0xFF byte.
  EXPECT_EQ(FileNameFromBytes("\xED\xB3\xBF"), u"\xDCED\xDCB3\xDCBF");  // U+DCFF encoded: three bytes
  for (const IllFormed& c : IllFormedCases()) {
    const std::u16string name = FileNameFromBytes(c.bytes);
    EXPECT_EQ(BytesOfFileName(name), c.bytes) << c.what;
    EXPECT_EQ(Utf16ToUtf8(name).find('/'), std::string::npos) << c.what;  // shown: U+FFFD, never '/'
  }
  // Any bytes at all come back unchanged.
  std::mt19937 random(35);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 12, '\0');
    // Names of 0 to 11 bytes, about six in seven above 0x7F and the rest printable ASCII, mix
    // valid and broken sequences. Every one must come back byte for byte.
    for (char& b : bytes) b = static_cast<char>(random() % 7 == 0 ? 0x20 + random() % 0x60 : 0x80 + random() % 0x80);
    ASSERT_EQ(BytesOfFileName(FileNameFromBytes(bytes)), bytes) << round;
  }
}

TEST(FileNames, FileSystemPathsKeepTheBytes) {
#ifndef _WIN32
  // Outside Windows a path's native form is its bytes, so the escaped name must give the original
  // bytes and come back from them.
  const std::string bytes = "dir/bad\xFF\xFEname.exe";
  EXPECT_EQ(ToFsPath(FileNameFromBytes(bytes)).native(), bytes);
  EXPECT_EQ(FromFsPath(std::filesystem::path(bytes)), FileNameFromBytes(bytes));
#endif
  // On every platform, a well-formed name with a code point above U+FFFF round-trips through the
  // file-system path.
  EXPECT_EQ(FromFsPath(ToFsPath(u"a/\u00E9\U0001F600.exe")), u"a/\u00E9\U0001F600.exe");
}

std::string Written(void (cli::OutputWriter::*put)(std::u16string_view), std::u16string_view text) {
  // Runs one OutputWriter member on the text and collects what it writes through the callback. The
  // inner block ends the writer before out is returned, so anything it writes at its end is
  // included.
  std::string out;
  {
    cli::OutputWriter writer([&](std::string_view piece) { out += piece; });
    (writer.*put)(text);
  }
  return out;
}

TEST(FileNames, JsonPathsKeepLoneSurrogatesAsEscapes) {
  const std::u16string name = u"bad\xDCFF\xDCFE\"\u00E9\r\U0001F600";
  EXPECT_EQ(Written(&cli::OutputWriter::PutJsonPath, name), "\"bad\\udcff\\udcfe\\\"\xC3\xA9\\r\xF0\x9F\x98\x80\"");
  // Other texts show such a unit as U+FFFD.
  EXPECT_EQ(Written(&cli::OutputWriter::PutJsonString, name),
            "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\\\"\xC3\xA9\\r\xF0\x9F\x98\x80\"");
}

TEST(FileNames, ResumeReadsRecordedPathsExactly) {
  const std::u16string names[] = {u"bad\xDCFF\xDCFEname.exe", u"\xDC80", u"overlong\xDCC0\xDCAF.exe",
                                  u"caf\u00E9.exe", u"car\rriage.exe", u"quote\"back\\slash"};
  const std::string path = testing::TempDir() + "resume-names.jsonl";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (const std::u16string& name : names) ASSERT_TRUE(cli::WriteRecord(file, cli::ErrorRecord(name, "test")));
    std::fputs("{\"path\": \"a \\u00e9 \\ud83d\\ude00 \\/\"}\n", file);  // escapes another writer may use
    std::fputs("{\"path\": \"cut", file);                               // a last line cut short
    std::fclose(file);
  }
  std::vector<std::u16string> recorded;
  // The temp path goes through FileNameFromBytes so its bytes reach the file system unchanged.
  ASSERT_TRUE(cli::ReadRecordedPaths(FileNameFromBytes(path), recorded));
  std::vector<std::u16string> want(std::begin(names), std::end(names));
  want.push_back(u"a \u00E9 \U0001F600 /");
  // The six names must come back exactly, in file order, followed by the decoded seventh path; the
  // cut line adds nothing.
  EXPECT_EQ(recorded, want);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace torv
