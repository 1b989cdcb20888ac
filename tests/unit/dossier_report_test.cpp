// The file-information report: the import-hash list on crafted import
// tables, the measures on edge inputs, version strings, and the report's
// lines (size units, attributes, times, order) on files with known facts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <numeric>
#include <string>

#include "document/text.h"
#include "dossier/report/measures.h"
#include "dossier/report/report.h"
#include "platform/file_facts.h"
#include "tests/support/dossier_fixtures.h"
#include "tests/support/pe_builder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace torv::dossier {
namespace {

using test::Bytes;
using test::ImphashFunctionSpec;
using test::LibrarySpec;
using test::PeBuilder;

// Virtual address of the .idata section and of the import directory. ImportTable lays its RVAs out
// from this base, so an RVA minus kImportRva is an offset inside the section's data, which the
// hint-name test relies on.
constexpr uint32_t kImportRva = 0x2000;

// Builds a small PE32 or PE32+ image. Its second section, .idata at kImportRva, holds an import
// table for the given libraries, and data directory 1 (the import directory in the PE layout)
// spans that whole section. Every ImportHash test that needs real imports starts from this image.
Bytes WithImports(const std::vector<LibrarySpec>& libraries, bool pe32Plus = false) {
  PeBuilder pe = pe32Plus ? PeBuilder::Pe32Plus() : PeBuilder::Pe32();
  pe.AddSection(test::FilledSection(".text"));
  test::SectionSpec data{".idata"};
  data.virtualAddress = kImportRva;
  data.data = test::ImportTable(kImportRva, libraries, pe32Plus);
  data.characteristics = 0xC0000040;
  // The size is read before the spec is moved into the builder, because the moved-from vector
  // cannot be relied on afterwards.
  const uint32_t size = static_cast<uint32_t>(data.data.size());
  pe.AddSection(std::move(data));
  pe.Directory(1, kImportRva, size);
  return pe.Build();
}

// A function spec is a name plus an ordinal. Named imports carry ordinal 0, and Ordinal below
// leaves the name empty.
ImphashFunctionSpec Named(std::string name) { return {std::move(name), 0}; }
ImphashFunctionSpec Ordinal(uint16_t ordinal) { return {"", ordinal}; }

// One parameterised case: a label, the descriptors to build, whether the image is PE32+, and the
// exact comma-joined list ImportHashList must return.
struct ImportCase {
  const char* what;
  std::vector<LibrarySpec> libraries;
  bool pe32Plus;
  const char* list;
  // Names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.what; }
};

class ImportHashListTest : public ::testing::TestWithParam<ImportCase> {};

// Each case must yield a list rather than nullopt and match it character for character, so both
// order and letter case matter.
TEST_P(ImportHashListTest, ListsLibraryDotFunctionPairs) {
  const ImportCase& c = GetParam();
  const auto list = ImportHashList(FileImage(WithImports(c.libraries, c.pe32Plus)));
  ASSERT_TRUE(list.has_value()) << c.what;
  EXPECT_EQ(*list, c.list) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportHashListTest,
    ::testing::Values(
        ImportCase{"extensions dll/sys are cut, exe kept, names lower-cased",
                   {{"KERNEL32.DLL", {Named("ExitProcess"), Named("GetLastError")}},
                    {"msvcrt.dll", {Named("printf")}},
                    {"HAL.SYS", {Named("KeStallExecutionProcessor")}},
                    {"ntoskrnl.exe", {Named("IoCreateDevice")}}},
                   false,
                   "kernel32.exitprocess,kernel32.getlasterror,msvcrt.printf,hal.kestallexecutionprocessor,"
                   "ntoskrnl.exe.iocreatedevice"},
        ImportCase{"ordinals: known names of wsock32 and oleaut32, ordN elsewhere",
                   {{"WSOCK32.dll", {Ordinal(115), Ordinal(9999)}},
                    {"OLEAUT32.dll", {Ordinal(2), Ordinal(443)}},
                    {"user32.dll", {Ordinal(9999)}}},
                   false, "wsock32.wsastartup,wsock32.ord9999,oleaut32.sysallocstring,"
                          "oleaut32.unregistertypelibforuser,user32.ord9999"},
        ImportCase{"PE32+: bit 63 marks an ordinal even with bit 31 clear",
                   {{"ws2_32.dll", {Ordinal(23), Named("bind")}}},
                   true, "ws2_32.socket,ws2_32.bind"},
        ImportCase{"a name without a dot keeps its letters; ocx is cut",
                   {{"NODOTDLL", {Named("A")}}, {"ctl.OCX", {Named("B")}}},
                   false, "nodotdll.a,ctl.b"},
        ImportCase{"no lookup table: the address table is walked",
                   {{"a.dll", {Named("One"), Named("Two")}, false}},
                   false, "a.one,a.two"},
        ImportCase{"a descriptor without functions adds nothing", {{"empty.dll", {}}, {"b.dll", {Named("F")}}},
                   false, "b.f"}));

// The two empty results are told apart. A valid PE without an import directory hashes to 32 '0'
// characters, the width of an MD5 hex digest. Input that is not a PE, including an empty
// FileImage, gives an empty string.
TEST(ImportHash, FileWithoutImportsGivesZerosAndNotPeGivesNothing) {
  PeBuilder pe = PeBuilder::Pe32();
  pe.AddSection(test::FilledSection(".text"));
  EXPECT_EQ(ImportHash(FileImage(pe.Build())), std::u16string(32, u'0'));

  // 600 bytes of 0x41 never begin with MZ.
  Bytes notPe(600, 0x41);
  EXPECT_EQ(ImportHash(FileImage(notPe)), u"");
  EXPECT_EQ(ImportHash(FileImage()), u"");
  // MZ, but e_lfanew points past the end: the NT headers are not in the file.
  Bytes shortPe = pe.Build();
  // The new offset is the file size minus 100, which leaves only 100 bytes after it. The
  // signature, file header and PE32 optional header need more than that.
  test::Put32(shortPe, 0x3C, static_cast<uint32_t>(shortPe.size() - 100));
  EXPECT_EQ(ImportHash(FileImage(shortPe)), u"");
}

TEST(ImportHash, DigestIsMd5OfTheList) {
  // md5("kernel32.exitprocess"), from md5sum.
  const Bytes file = WithImports({{"KERNEL32.dll", {Named("ExitProcess")}}});
  // The digest comes back as 32 upper-case hex digits of the MD5 of the list, built as in
  // ListsLibraryDotFunctionPairs.
  EXPECT_EQ(ImportHash(FileImage(file)), u"F9ADE0AA18F660A34A4FA23392E21838");
}

// One unreadable address table discards the whole list. b.dll is read first and succeeds, yet the
// result is nullopt rather than a partial list.
TEST(ImportHash, UnreadableAddressTableEmptiesTheHash) {
  LibrarySpec broken{"a.dll", {Named("F")}};
  broken.addressRva = 0x7FFF0000;  // far outside every section
  EXPECT_FALSE(ImportHashList(FileImage(WithImports({{"b.dll", {Named("G")}}, broken}))).has_value());
}

// Unlike the address-table case, an unreadable name only ends its own descriptor: a.dll keeps
// First and drops Second, and b.dll still adds Third.
TEST(ImportHash, UnreadableHintNameSkipsTheRestOfItsDescriptor) {
  Bytes file = WithImports({{"a.dll", {Named("First"), Named("Second")}}, {"b.dll", {Named("Third")}}});
  // The .idata section follows .text; find the descriptor table through the directory.
  const uint32_t nt = test::Get32(file, 0x3C);
  const uint32_t sectionTable = nt + 0x18 + test::Get16(file, nt + 0x14);
  // Each section header is 40 bytes, so this is .idata's header. Its PointerToRawData at +0x14 is
  // the section's file offset.
  const uint32_t idataRaw = test::Get32(file, sectionTable + 40 + 0x14);
  // The first dword of the first descriptor is the RVA of its lookup table.
  const uint32_t firstLookup = test::Get32(file, idataRaw);
  // The second lookup entry of a.dll points far away: its name cannot be read.
  test::Put32(file, idataRaw + (firstLookup - kImportRva) + 4, 0x7FFFFFF0);
  const auto list = ImportHashList(FileImage(file));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, "a.first,b.third");
}

TEST(ImportHash, SharedThunkTablesStopAtTheEntryCap) {
  // Thousands of descriptors that all point at one long table would multiply
  // into a huge list: the walk stops at the cap instead.
  std::vector<ImphashFunctionSpec> many(2000, Named("F"));
  std::vector<LibrarySpec> libraries(200, LibrarySpec{"x.dll", many});
  const auto list = ImportHashList(FileImage(WithImports(libraries)));
  ASSERT_TRUE(list.has_value());
  // Counting commas and adding one gives the number of entries. 200 descriptors of 2000 functions
  // would give 400000, but the walk stops at exactly kImportHashEntryCap.
  EXPECT_EQ(static_cast<uint32_t>(std::count(list->begin(), list->end(), ',')) + 1, kImportHashEntryCap);
}

TEST(ImportHash, DescriptorsSharingOneEndlessNameStayBounded) {
  // 100000 descriptors whose name runs on for a megabyte: each name read
  // stops early, and the walk stops after its descriptor bound.
  const uint32_t count = 100000;
  // Each import descriptor is 20 bytes, and the extra all-zero descriptor ends the table. The
  // count is widened to 64 bits before the multiplication.
  Bytes table(uint64_t{count + 1} * 20, 0);
  const uint32_t nameRva = kImportRva + static_cast<uint32_t>(table.size());
  for (uint32_t i = 0; i < count; ++i) {
    // Offset 12 of a descriptor is its name RVA and offset 16 its address table RVA. Both point at
    // the same run of 'A' bytes.
    test::Put32(table, uint64_t{i} * 20 + 12, nameRva);
    test::Put32(table, uint64_t{i} * 20 + 16, nameRva);  // the address table's first entry is "AAAA": not zero
    test::Put32(table, uint64_t{i} * 20, nameRva + (1u << 20));  // lookup table: the zeros after the name
  }
  // The megabyte of 'A' is the shared name, with no terminator anywhere inside it.
  table.resize(table.size() + (1u << 20), 'A');
  // These zeros end the name. At nameRva + 1 MiB they also form each lookup table's first entry,
  // so no descriptor adds a function and the list is present but empty. The walk must still finish
  // within its bounds for the test to end.
  table.resize(table.size() + 64, 0);
  PeBuilder pe = PeBuilder::Pe32();
  pe.AddSection(test::FilledSection(".text"));
  test::SectionSpec data{".idata"};
  data.virtualAddress = kImportRva;
  data.data = std::move(table);
  const uint32_t size = static_cast<uint32_t>(data.data.size());
  pe.AddSection(std::move(data));
  pe.Directory(1, kImportRva, size);
  const auto list = ImportHashList(FileImage(pe.Build()));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, "");
}

// Empty input gives neutral values: entropy 0, CRC 0, no TLSH digest, and the ssdeep text "3::",
// meaning block size 3 with both hash parts empty.
TEST(Measures, EdgeInputs) {
  EXPECT_EQ(Entropy({}), 0.0f);
  EXPECT_EQ(Crc32({}), 0u);
  EXPECT_EQ(TlshText({}), "");
  EXPECT_EQ(SsdeepText({}), "3::");
  // All 256 byte values, once each, give the maximum of 8 bits per byte. A single repeated value
  // gives 0.
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_FLOAT_EQ(Entropy(all), 8.0f);
  EXPECT_EQ(Entropy(Bytes(1000, 7)), 0.0f);
  // zlib's CRC-32 of "123456789", the standard check value.
  const std::string check = "123456789";
  EXPECT_EQ(Crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
}

// Fills n bytes from a fixed-seed linear congruential sequence, so every run and every test sees
// the same bytes. Each byte is bits 16 to 23 of the 32-bit state, and unsigned overflow wraps
// modulo 2^32.
Bytes Noise(size_t n) {
  Bytes b(n);
  uint32_t x = 12345;
  for (auto& v : b) {
    x = x * 1103515245 + 12345;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// TLSH needs at least 50 bytes: 49 noise bytes give no digest and 50 do. A long run of a single
// byte value also gives none. A digest is 72 characters and starts with T1.
TEST(Tlsh, ShortOrUniformInputHasNoDigest) {
  EXPECT_EQ(TlshText(Noise(49)), "");
  EXPECT_EQ(TlshText(Bytes(5000, 0x41)), "");
  const std::string digest = TlshText(Noise(50));
  EXPECT_EQ(digest.size(), 72u);
  EXPECT_EQ(digest.substr(0, 2), "T1");
}

// The digest must be the same whether the bytes are fed whole or in blocks of 1 to 511 bytes, so
// the streaming state has to carry across Update calls.
TEST(Tlsh, DigestDoesNotDependOnHowTheBytesAreFed) {
  const Bytes data = Noise(600);
  const std::string whole = TlshText(data);
  for (size_t split : {1u, 4u, 5u, 88u, 511u}) {
    TlshDigest digest;
    // The last block takes what is left. With split 88, the 600 bytes go in as six blocks of 88
    // and one of 72.
    for (size_t at = 0; at < data.size(); at += split)
      digest.Update(std::span<const uint8_t>(data).subspan(at, std::min(split, data.size() - at)));
    EXPECT_EQ(digest.Final(), whole) << "blocks of " << split;
  }
}

std::string Temp(const std::string& name, const Bytes& bytes) { return test::WriteTempFile(name, bytes); }

std::u16string Path(const std::string& s) { return Utf8ToUtf16(s); }

// The lambda builds a PE with a version resource in .rsrc at 0x2000, pointed to by data directory
// 2, the resource directory. Its flag decides whether the translation list is written.
TEST(VersionStrings, FirstTranslationEmptyValuesAndMissingTable) {
  const auto build = [](bool translation) {
    PeBuilder pe = PeBuilder::Pe32();
    pe.AddSection(test::FilledSection(".text"));
    test::SectionSpec rsrc{".rsrc"};
    rsrc.virtualAddress = 0x2000;
    rsrc.data = test::VersionResource(0x2000,
                                      {{u"FileVersion", u"1.2.3.4"},
                                       {u"CompanyName", u""},
                                       {u"Comments", std::u16string(6000, u'c')},
                                       {u"ProductVersion", u"5.6"},
                                       {u"OriginalFilename", u"x.exe"}},
                                      0x0409, 0x04B0, translation);
    const uint32_t size = static_cast<uint32_t>(rsrc.data.size());
    rsrc.characteristics = 0x40000040;
    pe.AddSection(std::move(rsrc));
    pe.Directory(2, 0x2000, size);
    return pe.Build();
  };
  // The names asked for, in the order the results must come back.
  static constexpr std::u16string_view kNames[] = {u"ProductVersion", u"FileVersion", u"CompanyName",
                                                   u"Comments", u"OriginalFilename"};
  const auto found = platform::ReadVersionStrings(Path(Temp("version.exe", build(true))), kNames);
  ASSERT_EQ(found.status, platform::VersionStatus::Found);
  // Results follow kNames, not the order in the resource. CompanyName is missing because its value
  // is empty, and the 6000-character Comments value comes back in full.
  const std::vector<std::pair<std::u16string, std::u16string>> want = {{u"ProductVersion", u"5.6"},
                                                                         {u"FileVersion", u"1.2.3.4"},
                                                                         {u"Comments", std::u16string(6000, u'c')},
                                                                         {u"OriginalFilename", u"x.exe"}};
  EXPECT_EQ(found.values, want);
  // A value longer than any fixed buffer reaches the summary whole.
  const Summary withTable = BuildSummary(Path(Temp("version.exe", build(true))), {});
  EXPECT_NE(withTable.text.find(u"\r\nComments:\t" + std::u16string(6000, u'c') + u"\r\n"), std::u16string::npos);

  // Without a translation list the summary still stands, without version lines.
  const std::string noTable = Temp("version-no-table.exe", build(false));
  // Without the translation list BuildSummary still succeeds: the hash line is there, no version
  // line is, and the text still ends with CRLF.
  const Summary summary = BuildSummary(Path(noTable), {});
  EXPECT_TRUE(summary.built);
  EXPECT_NE(summary.text.find(u"SHA256:\t\t"), std::u16string::npos);
  EXPECT_EQ(summary.text.find(u"FileVersion"), std::u16string::npos);
  EXPECT_EQ(summary.text.substr(summary.text.size() - 2), u"\r\n");
}

// An empty path gives built == false. For a missing file, BuildReport returns only the banner line
// and a blank line, with no measure lines after them.
TEST(Summary, NoPathGivesNoSummaryAndAMissingFileTheBannerAlone) {
  EXPECT_FALSE(BuildSummary(u"", {}).built);
  const std::u16string banner = u"> Report by Torvix (TORV) - zuffo, " + std::u16string(kProductWebAddress) + u" <\r\n\r\n";
  EXPECT_EQ(BuildReport(u"/nonexistent/torv-no-such-file.exe", {}), banner);
}

#ifndef _WIN32
// The report lines that depend on the file system, in UTC.
class ReportLines : public ::testing::Test {
 protected:
  // TZ is set to UTC and tzset reloads it, so the local-time lines below read the same on every
  // machine. The variable stays set for the rest of the process.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  static std::u16string Report(const std::string& path, const Bytes& image) {
    return BuildReport(Path(path), image);
  }
  // Returns the text from the first occurrence of the label up to the next CRLF, or to the end for
  // the last line. "(none)" marks a missing label, so a test can expect a line to be absent.
  static std::u16string Line(const std::u16string& report, std::u16string_view label) {
    const size_t at = report.find(label);
    if (at == std::u16string::npos) return u"(none)";
    const size_t end = report.find(u"\r\n", at);
    return report.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
  }
};

// The unit follows the byte count: below 1024 only bytes are shown, from 1024 KiB, from 1048576
// MiB and from 2^30 GiB, each with two decimals plus the exact count. 1048575 is one short of the
// MiB threshold, so it stays in KiB as 1024.00. 2^31 + 12345 rounds to 2.00 GiB.
TEST_F(ReportLines, SizeUnits) {
  struct Case {
    uint64_t size;
    const char16_t* line;
  } cases[] = {
      {0, u"File Size:\t\t0  bytes"},
      {1023, u"File Size:\t\t1023  bytes"},
      {1024, u"File Size:\t\t1.00 KiB (1024  bytes)"},
      {1048575, u"File Size:\t\t1024.00 KiB (1048575  bytes)"},
      {1048576, u"File Size:\t\t1.00 MiB (1048576  bytes)"},
      {(uint64_t{1} << 31) + 12345, u"File Size:\t\t2.00 GiB (2147495993  bytes)"},
      {uint64_t{5} << 30, u"File Size:\t\t5.00 GiB (5368709120  bytes)"},
  };
  for (const Case& c : cases) {
    // Each case writes an empty file, which truncate then extends to the size. The file is removed
    // after each check.
    const std::string path = Temp("size", {});
    // Sparse files: large sizes cost no disk.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
    EXPECT_EQ(Line(Report(path, {}), u"File Size:"), c.line) << c.size;
    std::remove(path.c_str());
  }
}

// Every regular file here reports Archive. Mode 0444 adds Readonly, and a leading dot in the name
// adds Hidden. The expected line with all three attributes has one tab instead of two, so the
// padding after the label depends on the value.
TEST_F(ReportLines, AttributesFromPermissionsAndName) {
  const std::string plain = Temp("attributes", Bytes(10, 1));
  EXPECT_EQ(Line(Report(plain, {}), u"Attributes:"), u"Attributes:\t\tArchive");
  chmod(plain.c_str(), 0444);
  EXPECT_EQ(Line(Report(plain, {}), u"Attributes:"), u"Attributes:\t\tArchive, Readonly");
  // The hidden file goes into the same directory as the temporary file.
  const std::string dir = plain.substr(0, plain.rfind('/'));
  const std::string hidden = dir + "/.torv-test-hidden";
  std::ofstream(hidden) << "x";
  chmod(hidden.c_str(), 0444);
  EXPECT_EQ(Line(Report(hidden, {}), u"Attributes:"), u"Attributes:\tArchive, Readonly, Hidden");
  chmod(hidden.c_str(), 0644);
  EXPECT_EQ(Line(Report(hidden, {}), u"Attributes:"), u"Attributes:\t\tArchive, Hidden");
  // Write permission is restored before cleanup.
  chmod(plain.c_str(), 0644);
  std::remove(hidden.c_str());
}

TEST_F(ReportLines, TimesAndLineOrder) {
  const Bytes bytes = Noise(700);
  const std::string path = Temp("times.exe", bytes);
  // 2021-03-04 05:06:07.089 UTC, as modification and access time.
  const struct timespec times[2] = {{1614834367, 89000000}, {1614834367, 89000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const std::u16string report = Report(path, bytes);
  // Times read month/day/year, two spaces, then hours:minutes:seconds, with the 89 ms fraction
  // after another colon.
  EXPECT_EQ(Line(report, u"Modified:"), u"Modified:\t\t03/04/2021  05:06:07:89");
  EXPECT_EQ(Line(report, u"Accessed:"), u"Accessed:\t\t03/04/2021  05:06:07:89");
  std::vector<std::u16string> labels;
  // Collects each label in order. For every CRLF, the label is the text after it up to the first
  // colon, if that colon comes before the next CRLF. Blank lines and the banner line before the
  // first CRLF add nothing.
  for (size_t at = 0; (at = report.find(u"\r\n", at)) != std::u16string::npos; at += 2) {
    const size_t colon = report.find(u':', at);
    const size_t next = report.find(u"\r\n", at + 2);
    if (colon != std::u16string::npos && colon < next) labels.push_back(report.substr(at + 2, colon - at - 2));
  }
  // There is no File Type line, because the noise bytes are not an executable.
  const std::vector<std::u16string> want = {u"File Size", u"File Entropy", u"Attributes", u"Created", u"Modified",
                                            u"Accessed",  u"SSDEEP",       u"TLSH",       u"CRC32"};
  EXPECT_EQ(labels, want);
  // The report ends with the CRC32 line and no trailing CRLF.
  EXPECT_TRUE(report.ends_with(u"\r\nCRC32:\t\t" + HexMin(Crc32(bytes))));
  EXPECT_EQ(Line(report, u"TLSH:"), u"TLSH:\t\t" + Widen(TlshText(bytes)));
}

TEST_F(ReportLines, MeasuresStopAtTheEndOfTheImage) {
  // The file on disk is longer than the viewer's image: the measures cover
  // the image only, and never read past it.
  const Bytes file = Noise(4096);
  const std::string path = Temp("grown.bin", file);
  // The image is the first 1000 of the file's 4096 bytes. CRC32 covers those 1000 bytes, while
  // File Size still reports the 4096 bytes on disk.
  const Bytes image(file.begin(), file.begin() + 1000);
  const std::u16string report = Report(path, image);
  EXPECT_EQ(Line(report, u"CRC32:"), u"CRC32:\t\t" + HexMin(Crc32(image)));
  EXPECT_EQ(Line(report, u"File Size:"), u"File Size:\t\t4.00 KiB (4096  bytes)");
  // An image longer than the file is measured for the file's length.
  Bytes longer = file;
  longer.resize(9000, 0xEE);
  EXPECT_EQ(Line(Report(path, longer), u"CRC32:"), u"CRC32:\t\t" + HexMin(Crc32(file)));
}

// 32-bit and 64-bit PE executables get a File Type line, while a DLL and plain text get none. Four
// bytes starting with MZ count as MS-DOS.
TEST_F(ReportLines, FileTypeOfExecutables) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char16_t* line;
  } cases[] = {
      {"type32.exe", [] { PeBuilder p = PeBuilder::Pe32(); p.AddSection(test::FilledSection(".text")); return p.Build(); }(),
       u"File Type:\t\t32-bit Windows-based"},
      {"type64.exe",
       [] { PeBuilder p = PeBuilder::Pe32Plus(); p.Machine(0x8664); p.AddSection(test::FilledSection(".text")); return p.Build(); }(),
       u"File Type:\t\t64-bit Windows-based"},
      {"type.dll", [] { PeBuilder p = PeBuilder::Pe32(); p.Dll(); p.AddSection(test::FilledSection(".text")); return p.Build(); }(),
       u"(none)"},
      {"dos.exe", Bytes{'M', 'Z', 0x90, 0}, u"File Type:\t\tMS-DOS \u2013 based"},
      {"plain.txt", Bytes(100, 'a'), u"(none)"},
  };
  // Each case's bytes are both written to the temporary file and passed as the image.
  for (const Case& c : cases) EXPECT_EQ(Line(Report(Temp(c.name, c.bytes), c.bytes), u"File Type:"), c.line) << c.name;
}
#endif

}  // namespace
}  // namespace torv::dossier
