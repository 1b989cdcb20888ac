/*
 * Exercises the YARA wrapper. CompileYaraRules turns a list of files and folders into a rule set
 * that keeps per-file messages. The set's Scan reports matching rules with namespace, tags, meta
 * and string hits, bounded by a hit limit and a time-out. CachedYaraRules returns the same
 * compiled set until a listed file or folder changes. Each test writes its rules into a fresh
 * folder under this process's temp path, compiles them, and scans byte buffers built from text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "document/text.h"
#include "identify/yara_engine.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// A fresh folder of this test process for one case's rules files.
fs::path RulesFolder(const std::string& name) {
  const fs::path folder = test::ProcessTempPath() / ("yara-" + name);
  // Removing first means files from an earlier run cannot join a folder's rules.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::u16string WriteRules(const fs::path& path, const std::string& text) {
  // Truncating makes each write replace the whole file. The path comes back in the UTF-16 form
  // CompileYaraRules takes.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path.u16string();
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<std::u16string> RuleNames(const YaraScanOutcome& outcome) {
  std::vector<std::u16string> names;
  // "namespace:rule" texts let a test compare all hits, in the order reported, with one vector.
  for (const auto& rule : outcome.rules) names.push_back(rule.ruleNamespace + u":" + rule.rule);
  return names;
}

// The namespace is the file's stem and tags come joined by a space. Meta values come as text in
// declared order, the integer and the boolean included.
TEST(YaraEngine, ReportsRulesWithNamespaceTagsMetaAndStringOffsets) {
  const fs::path folder = RulesFolder("basic");
  const auto path = WriteRules(folder / "sample.yar", R"(
rule Header : pe loader {
  meta:
    description = "two magics"
    weight = -7
    checked = true
  strings:
    $mz = "MZ"
    $pe = { 50 45 00 00 }
  condition:
    $mz and $pe
}
rule Absent { strings: $x = "never here" condition: $x }
)");
  const auto rules = CompileYaraRules({path});
  ASSERT_TRUE(rules->HasRules());
  EXPECT_TRUE(rules->Messages().empty());
  // MZ lies at 0 and 4, and PE with two zeros at 8. So $mz matches twice and $pe once, three
  // string hits in all, and Absent is not reported.
  const Bytes bytes = BytesOf(std::string("MZ..MZ..PE\0\0", 12));
  const YaraScanOutcome outcome = rules->Scan(bytes, 0, 100);
  ASSERT_EQ(outcome.rules.size(), 1u);
  const YaraRuleHit& hit = outcome.rules[0];
  EXPECT_EQ(hit.rule, u"Header");
  EXPECT_EQ(hit.ruleNamespace, u"sample");
  EXPECT_EQ(hit.tags, u"pe loader");
  using Meta = std::vector<std::pair<std::u16string, std::u16string>>;
  EXPECT_EQ(hit.meta, (Meta{{u"description", u"two magics"}, {u"weight", u"-7"}, {u"checked", u"true"}}));
  EXPECT_EQ(hit.stringMatchCount, 3u);
  ASSERT_EQ(hit.strings.size(), 3u);
  EXPECT_EQ(hit.strings[0].identifier, u"$mz");
  EXPECT_EQ(hit.strings[0].offset, 0u);
  EXPECT_EQ(hit.strings[1].offset, 4u);
  EXPECT_EQ(hit.strings[2].identifier, u"$pe");
  EXPECT_EQ(hit.strings[2].offset, 8u);
  EXPECT_EQ(hit.strings[2].length, 4u);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_FALSE(outcome.truncated);
  EXPECT_TRUE(outcome.error.empty());
}

TEST(YaraEngine, ABrokenFileIsReportedAndTheOtherFilesRulesStay) {
  const fs::path folder = RulesFolder("folder");
  WriteRules(folder / "a_first.yar", "rule First { strings: $a = \"alpha\" condition: $a }\n");
  WriteRules(folder / "b_broken.yar", "rule Fine { condition: true }\n\nrule Broken { condition: $missing }\n");
  WriteRules(folder / "c_last.yara", "rule Last { strings: $c = \"gamma\" condition: $c }\n");
  WriteRules(folder / "notes.txt", "rule NotRules { condition: true }\n");
  fs::create_directories(folder / "sub");
  WriteRules(folder / "sub" / "deeper.yar", "rule Deeper { condition: true }\n");
  const auto rules = CompileYaraRules({folder.u16string()});
  ASSERT_EQ(rules->Messages().size(), 1u);
  const YaraMessage& message = rules->Messages()[0];
  EXPECT_EQ(message.file, (folder / "b_broken.yar").u16string());
  EXPECT_EQ(message.line, 3);
  EXPECT_FALSE(message.warning);
  EXPECT_NE(message.text.find(u"$missing"), std::u16string::npos) << Utf16ToUtf8(message.text);
  const auto outcome = rules->Scan(BytesOf("..gamma..alpha.."), 0, 100);
  EXPECT_EQ(RuleNames(outcome), (std::vector<std::u16string>{u"a_first:First", u"c_last:Last"}));
}

TEST(YaraEngine, PathsThatCannotBeReadBecomeMessages) {
  const fs::path folder = RulesFolder("unreadable");
  fs::create_directories(folder / "empty");
  const auto good = WriteRules(folder / "good.yar", "rule Good { condition: true }\n");
  const auto missing = (folder / "missing.yar").u16string();
  // A missing file and a folder without rule files each give one message, in the order of the
  // paths, while the readable file still compiles.
  const auto rules = CompileYaraRules({missing, (folder / "empty").u16string(), good});
  ASSERT_EQ(rules->Messages().size(), 2u);
  EXPECT_EQ(rules->Messages()[0].file, missing);
  EXPECT_FALSE(rules->Messages()[0].warning);
  EXPECT_EQ(rules->Messages()[1].file, (folder / "empty").u16string());
  EXPECT_EQ(RuleNames(rules->Scan(BytesOf("x"), 0, 10)), std::vector<std::u16string>{u"good:Good"});

  // A set that compiled no rules scans to an empty outcome with no error.
  const auto none = CompileYaraRules({missing});
  EXPECT_FALSE(none->HasRules());
  const auto outcome = none->Scan(BytesOf("x"), 0, 10);
  EXPECT_TRUE(outcome.rules.empty());
  EXPECT_TRUE(outcome.error.empty());
}

TEST(YaraEngine, WarningsAreMessagesThatKeepTheRule) {
  const fs::path folder = RulesFolder("warning");
  const auto path = WriteRules(folder / "slow.yar", "rule Slow {\n strings: $a = \"x\"\n condition: $a }\n");
  const auto rules = CompileYaraRules({path});
  ASSERT_EQ(rules->Messages().size(), 1u);
  EXPECT_TRUE(rules->Messages()[0].warning);
  EXPECT_EQ(rules->Messages()[0].line, 2);
  EXPECT_EQ(RuleNames(rules->Scan(BytesOf("axa"), 0, 10)), std::vector<std::u16string>{u"slow:Slow"});
}

// The include is named relative to the including file's folder. The working folder is moved
// elsewhere during compiling, so a path resolved from it would fail, and it is restored straight
// after. Included rules take the including file's namespace, here a non-ASCII name.
TEST(YaraEngine, IncludesResolveBesideTheIncludingFileAndNamesMayBeNonAscii) {
  const fs::path folder = RulesFolder("include");
  fs::create_directories(folder / "lib");
  WriteRules(folder / "lib" / "common.yar", "rule Common { strings: $c = \"shared\" condition: $c }\n");
  const fs::path main = folder / fs::path(u"r\u00E8gles.yar");
  WriteRules(main, "include \"lib/common.yar\"\nrule Own { condition: Common }\n");
  const fs::path before = fs::current_path();
  fs::current_path(test::ProcessTempPath());  // not the rules' folder
  const auto rules = CompileYaraRules({main.u16string()});
  fs::current_path(before);
  EXPECT_TRUE(rules->Messages().empty()) << Utf16ToUtf8(rules->Messages().empty() ? u"" : rules->Messages()[0].text);
  EXPECT_EQ(RuleNames(rules->Scan(BytesOf("a shared b"), 0, 10)),
            (std::vector<std::u16string>{u"r\u00E8gles:Common", u"r\u00E8gles:Own"}));
}

TEST(YaraEngine, ARuleThatMatchesEverywhereKeepsOnlyTheBoundOfHits) {
  const fs::path folder = RulesFolder("everywhere");
  const auto path = WriteRules(folder / "zeros.yar", "rule Zeros { strings: $z = { 00 } condition: $z }\n");
  // 4 MiB of zeros hit at every offset. With a bound of 1000, the first 1000 hits (offsets 0 to
  // 999) are kept, while the count goes past it and truncated is set.
  const Bytes zeros(4u << 20, 0);
  const auto outcome = CompileYaraRules({path})->Scan(zeros, 0, 1000);
  ASSERT_EQ(outcome.rules.size(), 1u);
  EXPECT_EQ(outcome.rules[0].strings.size(), 1000u);
  EXPECT_GT(outcome.rules[0].stringMatchCount, 1000u);
  EXPECT_TRUE(outcome.truncated);
  EXPECT_EQ(outcome.rules[0].strings[999].offset, 999u);
}

TEST(YaraEngine, ASlowRuleStopsAtTheTimeOutAndSaysSo) {
  const fs::path folder = RulesFolder("slow");
  // Every pair of bytes: 64 KiB squared comparisons, minutes of work.
  const auto path = WriteRules(folder / "pairs.yar", R"(
rule Quick { strings: $a = { 00 00 00 00 } condition: $a at 0 }
rule Pairs { condition: for all i in (0..filesize - 1) : (for all j in (0..filesize - 1) : (uint8(i) == uint8(j))) }
)");
  const Bytes zeros(64u << 10, 0);
  // With 1 as the time-out argument, the scan stops and reports timedOut without an error, and
  // Pairs is not reported; Quick may still appear.
  const auto outcome = CompileYaraRules({path})->Scan(zeros, 1, 100);
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_TRUE(outcome.error.empty());
  for (const auto& rule : outcome.rules) EXPECT_NE(rule.rule, u"Pairs");
}

TEST(YaraEngine, TenThousandRulesCompileAndScan) {
  const fs::path folder = RulesFolder("many");
  std::string text;
  // Rule rN looks for the token numbered 100000 + N. The text holds r7's and r9999's tokens, and
  // "token1000x" matches none.
  for (int i = 0; i < 10000; ++i)
    text += "rule r" + std::to_string(i) + " { strings: $a = \"token" + std::to_string(100000 + i) +
            "\" condition: $a }\n";
  const auto rules = CompileYaraRules({WriteRules(folder / "many.yar", text)});
  EXPECT_TRUE(rules->Messages().empty());
  const auto outcome = rules->Scan(BytesOf("..token100007..token109999..token1000x"), 0, 100);
  EXPECT_EQ(RuleNames(outcome), (std::vector<std::u16string>{u"many:r7", u"many:r9999"}));
}

TEST(YaraEngine, TheCachedSetIsCompiledAgainOnlyAfterAChange) {
  const fs::path folder = RulesFolder("cache");
  const auto path = WriteRules(folder / "cached.yar", "rule One { condition: true }\n");
  const auto first = CachedYaraRules({path});
  // An unchanged path list returns the same set object. Rewriting the file compiles a new set
  // holding both rules.
  EXPECT_EQ(CachedYaraRules({path}), first);
  WriteRules(folder / "cached.yar", "rule One { condition: true }\nrule Two { condition: true }\n");
  const auto second = CachedYaraRules({path});
  EXPECT_NE(second, first);
  EXPECT_EQ(second->Scan(BytesOf("x"), 0, 1).rules.size(), 2u);
  // A new file in a folder is a change too.
  const auto byFolder = CachedYaraRules({folder.u16string()});
  WriteRules(folder / "more.yar", "rule Three { condition: true }\n");
  EXPECT_NE(CachedYaraRules({folder.u16string()}), byFolder);
  EXPECT_EQ(CachedYaraRules({folder.u16string()})->Scan(BytesOf("x"), 0, 1).rules.size(), 3u);
  // Two lists used in turn keep their own sets.
  const auto byFile = CachedYaraRules({path});
  const auto byFolderAgain = CachedYaraRules({folder.u16string()});
  // Each list's set comes back unchanged after the other list was used in between.
  EXPECT_EQ(CachedYaraRules({path}), byFile);
  EXPECT_EQ(CachedYaraRules({folder.u16string()}), byFolderAgain);
}

TEST(YaraEngine, OneSetScansFromSeveralThreadsAtOnce) {
  const fs::path folder = RulesFolder("threads");
  const auto rules = CompileYaraRules(
      {WriteRules(folder / "t.yar", "rule T { strings: $a = \"abc\" condition: #a > 2 }\n")});
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "..abc";
  const Bytes bytes = BytesOf(text);
  std::vector<uint64_t> counts(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const auto outcome = rules->Scan(bytes, 0, 10);
        counts[t] += outcome.rules.empty() ? 0 : outcome.rules[0].stringMatchCount;
      }
    });
  for (auto& thread : threads) thread.join();
  for (uint64_t count : counts) EXPECT_EQ(count, 20u * 2000u);
}

}  // namespace
}  // namespace torv
