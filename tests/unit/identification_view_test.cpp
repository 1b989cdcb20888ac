/*
 * Tests the Identification node's upper list, built by compiling a YARA rule file named in the
 * scan settings and running it on a loaded PE. Each test builds a PE with chosen bytes at the
 * start of .text and writes the rules to a temp file. It then loads the document and selects the
 * Identification node, and RulesetRows keeps only the rows that come from rules or report on the
 * rule set. The cases cover kind, name, version and evidence taken from rule meta and matches.
 * They also cover compile errors and a missing rule file shown as red rows, the shipped rule set
 * on plain and marked files, and an orange mark on a high-entropy entry section.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "identify/identify_views.h"
#include "platform/program_files.h"
#include "tests/support/byte_texts.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Ascii;
using test::Bytes;
using test::PeBuilder;

// Column numbers of the upper list that these tests read; column 0 is never read here.
constexpr size_t kKind = 1, kName = 2, kVersion = 3, kEvidence = 4;

// A PE whose .text section holds `text` at its start (file offset 0x200).
Bytes PeWithText(const std::string& text) {
  test::SectionSpec section = test::FilledSection(".text", 0x60000020, 0x90);
  // std::copy does not grow the vector, so the text must fit inside section.data; the bytes after
  // it keep the section's fill.
  std::copy(text.begin(), text.end(), section.data.begin());
  return PeBuilder::Pe32().AddSection(section).Build();
}

Document OpenWithRules(const Bytes& bytes, const std::string& rules, const std::string& rulesName) {
  Document doc;
  // Empty rules with an empty file name leave the rules path empty. Any other pair writes the text
  // to a temp file of that name, so a case with empty rules but a name still gets a file.
  doc.scanSettings.identificationRulesPath =
      rules.empty() && rulesName.empty() ? u"" : Utf8ToUtf16(test::WriteTempFile(rulesName, Ascii(rules)));
  LoadDocument(doc, u"sample.exe", Bytes(bytes));
  // The helpers below read doc.upper only after this selection, so every document is returned with
  // the Identification node selected.
  SelectNode(doc, doc.tree.Find(kIdentificationLabel));
  return doc;
}

// One upper-list row as text, in column order from kKind to kEvidence.
struct RuleRow {
  std::u16string kind, name, version, evidence;
};

// Keeps a row when its evidence starts with "rule " or its kind is "rules", which is the kind the
// rule-set problem rows use. Rows from other checks, such as the entry point row, are dropped, so
// the tests can count rule rows exactly.
std::vector<RuleRow> RulesetRows(const Document& doc) {
  std::vector<RuleRow> rows;
  for (size_t p = 0; p < doc.upper.VisibleCount(); ++p) {
    const std::u16string evidence = doc.upper.CellText(p, kEvidence);
    // rfind with start position 0 can only match at index 0, so this is a prefix test on the
    // evidence.
    if (evidence.rfind(u"rule ", 0) != 0 && doc.upper.CellText(p, kKind) != u"rules") continue;
    rows.push_back({doc.upper.CellText(p, kKind), doc.upper.CellText(p, kName), doc.upper.CellText(p, kVersion),
                    evidence});
  }
  return rows;
}

TEST(IdentificationView, RulesGiveKindNameVersionAndEvidence) {
  const std::string rules = R"(
rule packed_by_example {
  meta:
    kind = "packer"
    name = "Example Packer"
    version_string = "$v"
  strings:
    $marker = "EXPACK!"
    $v = /Example Packer v[0-9.]+/
  condition:
    $marker and ($v or true)
}
rule fixed_version {
  meta:
    kind = "installer"
    version = "2.1"
    evidence = "structure only"
  condition:
    uint16(0) == 0x5A4D
}
rule no_kind {
  strings:
    $marker = "EXPACK!"
  condition:
    $marker
}
rule not_matching {
  meta:
    kind = "protector"
  strings:
    $absent = "NOT IN THE FILE"
  condition:
    $absent
}
)";
  // The explicit length 37 keeps the embedded NULs: "EXPACK!" (7) + NUL (1) + "Example Packer
  // v3.14." (21) + NUL (1) + "EXPACK!" (7). packed_by_example and no_kind match on $marker,
  // fixed_version matches on its header condition, and not_matching's string is absent.
  Document doc = OpenWithRules(PeWithText(std::string("EXPACK!\0Example Packer v3.14.\0EXPACK!", 37)), rules, "rules-ok.yar");
  EXPECT_EQ(doc.nodeId, kIdentificationNode);
  const auto rows = RulesetRows(doc);
  // The indexes below expect rows in the order the rules appear in the file, with not_matching
  // giving no row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].kind, u"packer");
  EXPECT_EQ(rows[0].name, u"Example Packer");
  // The regex [0-9.]+ matches "3.14." greedily, so the dot is removed after the version_string
  // match is taken.
  EXPECT_EQ(rows[0].version, u"3.14");  // the trailing dot is not part of it
  // The evidence names a match of a string other than the version's, with its location.
  EXPECT_EQ(rows[0].evidence.substr(0, 47), u"rule packed_by_example: $marker at 0x00000200 (");
  EXPECT_NE(rows[0].evidence.find(u".text"), std::u16string::npos) << Utf16ToUtf8(rows[0].evidence);
  EXPECT_EQ(rows[1].kind, u"installer");
  EXPECT_EQ(rows[1].name, u"fixed_version");  // no name: the rule's name
  // A fixed meta version is shown as written, and with no strings the evidence is the rule name
  // followed by the meta evidence text.
  EXPECT_EQ(rows[1].version, u"2.1");
  EXPECT_EQ(rows[1].evidence, u"rule fixed_version: structure only");
  // A rule without kind meta falls back to the kind "other" and, like fixed_version, to its rule
  // name.
  EXPECT_EQ(rows[2].kind, u"other");
  EXPECT_EQ(rows[2].name, u"no_kind");
}

TEST(IdentificationView, RuleSetProblemsAreRedRows) {
  struct Case {
    const char* what;
    std::string rules;
    std::string fileName;
    std::u16string line;  // the red row's Name after the file name
  };
  const std::vector<Case> cases = {
      {"compile error with its line", "rule a {\n  condition:\n    no_such_identifier\n}\n", "broken-rules.yar",
       u"(3)"},
  };
  for (const auto& c : cases) {
    Document doc = OpenWithRules(PeWithText("x"), c.rules, c.fileName);
    const auto rows = RulesetRows(doc);
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0].kind, u"rules") << c.what;
    EXPECT_EQ(rows[0].name, FileNameOf(doc.scanSettings.identificationRulesPath) + c.line) << c.what;
    EXPECT_FALSE(rows[0].evidence.empty()) << c.what;
    bool red = false;
    // Red is searched for anywhere in the node's mark chain, not on one particular cell.
    for (const CellMark& mark : doc.marks.Chain(kIdentificationNode)) red |= mark.colour == kRedMark;
    EXPECT_TRUE(red) << c.what;
  }
  // A rule set that is not there is named, not skipped.
  Document missing;
  // The folder does not exist, so no file can be read there; the Name then shows the bare file
  // name with no line part.
  missing.scanSettings.identificationRulesPath = Utf8ToUtf16(testing::TempDir() + "no-such-dir/Identification.yar");
  LoadDocument(missing, u"sample.exe", PeWithText("x"));
  SelectNode(missing, missing.tree.Find(kIdentificationLabel));
  const auto rows = RulesetRows(missing);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, u"rules");
  EXPECT_EQ(rows[0].name, u"Identification.yar");
}

TEST(IdentificationView, TheShippedRuleSetCompilesAndNamesNothingInAPlainFile) {
  Document doc;
  // The build copies the rule set beside every program that reads it, this test included.
  doc.scanSettings.identificationRulesPath = platform::BesideProgram(kIdentificationRulesFileName);
  LoadDocument(doc, u"plain.exe", PeWithText("plain"));
  SelectNode(doc, doc.tree.Find(kIdentificationLabel));
  // Any row, including a "rules" compile-error row, fails the test. This checks both that the
  // shipped set compiles and that it matches nothing in a file holding only "plain".
  for (const auto& row : RulesetRows(doc)) ADD_FAILURE() << Utf16ToUtf8(row.name) << ": " << Utf16ToUtf8(row.evidence);
}

TEST(IdentificationView, AHighEntropyEntrySectionIsMarkedOrange) {
  struct Case {
    const char* what;
    bool random;
    bool orange;
  };
  for (const Case c : {Case{"random bytes", true, true}, Case{"code-like bytes", false, false}}) {
    test::SectionSpec text = test::FilledSection(".text", 0x60000020, 0x90, 0x2000);
    // A fixed-seed linear congruential generator gives the same bytes on every run, and the top
    // byte of each state is used. The other case repeats 0 to 6, whose low entropy must stay
    // unmarked.
    uint32_t state = 12345;
    for (size_t i = 0; i < text.data.size(); ++i) {
      state = state * 1103515245u + 12345u;
      text.data[i] = c.random ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>(i % 7);
    }
    Document doc;
    // An entry point is set so the list gets an "entry point" row for this section.
    LoadDocument(doc, u"sample.exe", PeBuilder::Pe32().EntryPoint(0x1000).AddSection(text).Build());
    SelectNode(doc, doc.tree.Find(kIdentificationLabel));
    int32_t entryRow = -1;
    for (size_t p = 0; p < doc.upper.VisibleCount(); ++p)
      if (doc.upper.CellText(p, kKind) == u"entry point") entryRow = doc.upper.IndexAt(p);
    ASSERT_GE(entryRow, 0) << c.what;
    // The mark is looked up on the Evidence cell; value_or(0) lets a missing mark compare equal to
    // 0 in the unmarked case.
    EXPECT_EQ(doc.marks.Find(kIdentificationNode, entryRow, static_cast<int32_t>(kEvidence)).value_or(0),
              c.orange ? kOrangeMark : 0)
        << c.what;
  }
}

// Each shipped rule on a small file that carries just its marks: sections by
// name, text in a section, or an overlay. The expected row comes from the
// rule (kind, name and, where the text holds one, the version).
TEST(IdentificationRules, EachShippedRuleNamesItsMarks) {
  struct Case {
    const char* what;
    std::vector<std::string> sections;  // names of extra sections
    std::string text;                   // bytes at the start of the first section
    std::string overlay;                // bytes after the last section
    std::u16string kind, name, version;
  };
  // The explicit length keeps the leading NULs; constructing from a plain char pointer would stop
  // at the first one.
  const std::string nsisOverlay = std::string("\0\0\0\0\xEF\xBE\xAD\xDENullsoftInst", 20);
  const std::vector<Case> cases = {
      {"UPX sections", {"UPX0", "UPX1"}, "", "", u"packer", u"UPX", u""},
      {"MPRESS", {".MPRESS1", ".MPRESS2"}, "", "", u"packer", u"MPRESS", u""},
      {"ASPack", {".aspack", ".adata"}, "", "", u"packer", u"ASPack", u""},
      {"PECompact", {"PEC2TO"}, "", "", u"packer", u"PECompact", u""},
      {"Petite", {".petite"}, "", "", u"packer", u"Petite", u""},
      {"Themida", {".themida"}, "", "", u"protector", u"Themida/WinLicense", u""},
      {"VMProtect", {".vmp0", ".vmp1"}, "", "", u"protector", u"VMProtect", u""},
      {"Enigma", {".enigma1"}, "", "", u"protector", u"Enigma Protector", u""},
      {"WiX Burn", {".wixburn"}, "", "", u"installer", u"WiX Burn bundle", u""},
      {"ConfuserEx", {}, std::string("ConfusedByAttribute\0ConfuserEx v1.6.0\0", 37), "", u"protector",
       u"ConfuserEx (.NET obfuscator)", u"1.6.0"},
      {"NSIS", {}, "Nullsoft Install System v3.09", nsisOverlay, u"installer", u"NSIS", u"3.09"},
      {"Inno Setup", {}, "Inno Setup Setup Data (6.2.2) (u)", "", u"installer", u"Inno Setup", u"6.2.2"},
      {"7-Zip SFX", {}, "", std::string("7z\xBC\xAF\x27\x1C\0\x04", 8), u"archive or script bundle",
       u"7-Zip self-extracting archive", u""},
      {"PyInstaller", {}, std::string("python311.dll\0MEI\x0C\x0B\x0A\x0B\x0E", 22), "",
       u"archive or script bundle", u"PyInstaller", u""},
      {"AutoIt", {}, "AU3!EA06", "", u"archive or script bundle", u"AutoIt script", u""},
      {"Electron", {}, std::string("ELECTRON_RUN_AS_NODE\0electron.asar", 34), "", u"archive or script bundle",
       u"Electron application", u""},
      {"Go without build information", {}, std::string("Go build ID: \"abc\"\0go1.21.4", 27), "",
       u"language runtime", u"Go", u"1.21.4"},
      {"Rust", {}, std::string("rust_panic\0RUST_BACKTRACE", 25), "", u"language runtime", u"Rust", u""},
      {"Delphi", {}, "SOFTWARE\\Borland\\Delphi\\RTL", "", u"language runtime", u"Delphi", u""},
      {"Nim", {}, std::string("NimMainModule\0fatal.nim", 23), "", u"language runtime", u"Nim", u""},
      {"MinGW GCC", {}, "GCC: (GNU) 13.2.0", "", u"compiler", u"GCC (MinGW-w64)", u"13.2.0"},
      {"Visual Basic", {}, std::string("VB5!\0MSVBVM60.DLL", 17), "", u"language runtime", u"Visual Basic 5/6", u""},
  };
  for (const auto& c : cases) {
    // Each case builds a fresh image: the text goes at the start of .text, each named section is
    // added after it, and a non-empty overlay is appended past the last section.
    test::SectionSpec first = test::FilledSection(".text", 0x60000020, 0x90);
    std::copy(c.text.begin(), c.text.end(), first.data.begin());
    PeBuilder pe = PeBuilder::Pe32();
    pe.AddSection(first);
    for (const auto& name : c.sections) pe.AddSection(test::FilledSection(name, 0xE0000020, 0x90));
    if (!c.overlay.empty()) pe.AppendData(Bytes(c.overlay.begin(), c.overlay.end()));
    Document doc;
    doc.scanSettings.identificationRulesPath = platform::BesideProgram(kIdentificationRulesFileName);
    LoadDocument(doc, u"marked.exe", pe.Build());
    SelectNode(doc, doc.tree.Find(kIdentificationLabel));
    const auto rows = RulesetRows(doc);
    // Exactly one rule row is allowed, so a second shipped rule that also fires on these marks
    // fails here; the first row's name is printed to show which rule it was.
    ASSERT_EQ(rows.size(), 1u) << c.what << (rows.empty() ? "" : ": " + Utf16ToUtf8(rows[0].name));
    EXPECT_EQ(rows[0].kind, c.kind) << c.what;
    EXPECT_EQ(rows[0].name, c.name) << c.what;
    EXPECT_EQ(rows[0].version, c.version) << c.what;
  }
}

}  // namespace
}  // namespace torv
