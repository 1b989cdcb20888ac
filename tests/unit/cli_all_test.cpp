// torv-cli --all: every node once, each with its upper list and the lower
// list of every upper row, in text and as JSON; bounded per node.
#include <gtest/gtest.h>

// nlohmann-json is a native header here; the MinGW builds run these checks
// of portable code natively only.
#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>

#include "cli/all_nodes.h"
#include "dispatch/navigation.h"
#include "document/text.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::FilledSection;
using test::PeBuilder;

// Three imported libraries (two functions in a.dll, one each in b.dll and c.dll) and two exports
// with only the first one named, so the tests can check lists of different lengths.
Bytes ImportingImage() {
  const std::vector<test::ImportSpec> libs = {{"a.dll", {{"One", 0, {}}, {"Two", 1, {}}}},
                                              {"b.dll", {{"Three", 2, {}}}},
                                              {"c.dll", {{"Four", 3, {}}}}};
  test::ExportSpec exports;
  exports.functions = {0x1000, 0x1010};
  exports.names = {{"Alpha", 0}};
  // ExportTable writes the table's size here, and the export Directory entry in the same chain
  // reads it.
  uint32_t exportSize = 0;
  return PeBuilder::Pe32()
      .Dll()
      .AddSection(FilledSection(".text", 0x60000020, 0xCC, 0x200))
      .AddSection(FilledSection(".rdata", 0x40000040, 0, 0x2000))
      .PlaceAt(0x2000, test::ImportTable(0x2000, false, libs))
      .PlaceAt(0x3000, test::ExportTable(0x3000, exports, &exportSize))
      .Directory(1, 0x2000, 80)
      .Directory(0, 0x3000, exportSize)
      .Build();
}

nlohmann::json AllAsJson(const Bytes& bytes, cli::AllLimits limits = {}) {
  Document doc;
  // Passes an explicit copy, so the caller's bytes stay untouched and one image can serve several
  // loads.
  LoadDocument(doc, u"/tmp/all.dll", Bytes(bytes));
  std::string out;
  // The sink appends every chunk, so only the concatenated output has to form a single JSON
  // document; parse throws if it doesn't, which fails the test.
  cli::WriteAllNodes(doc, cli::AllFormat::Json, cli::MarkStyle::Tags, [&](std::string_view t) { out += t; }, limits);
  return nlohmann::json::parse(out);
}

const nlohmann::json* NodeNamed(const nlohmann::json& all, const std::string& label) {
  for (const auto& node : all["nodes"])
    if (node["label"] == label) return &node;
  // Callers must check for null before dereferencing the result.
  return nullptr;
}

TEST(CliAll, EveryNodeWithItsListsAndDetails) {
  const auto all = AllAsJson(ImportingImage());
  ASSERT_EQ(all["nodes"].size(), all["tree"].size());
  // The nodes must come in the same order as the tree.
  for (size_t i = 0; i < all["tree"].size(); ++i) EXPECT_EQ(all["nodes"][i]["label"], all["tree"][i]["label"]);
  const auto* imports = NodeNamed(all, "DIRECTORY_ENTRY_IMPORT");
  ASSERT_TRUE(imports);
  EXPECT_EQ((*imports)["nodeId"], 0x108);
  ASSERT_EQ((*imports)["details"].size(), 3u);
  // Detail 1 belongs to upper row 1, which is b.dll, so it has exactly one lower row, holding
  // "Three".
  const auto& second = (*imports)["details"][1];
  EXPECT_EQ(second["index"], 1);
  ASSERT_EQ(second["lower"]["rows"].size(), 1u);
  EXPECT_EQ(second["lower"]["rows"][0]["cells"][3], "Three");
  EXPECT_EQ((*imports)["upper"]["rows"][2]["marks"]["2"], "orange");  // c.dll is in no system folder here
  // The export functions come with the view: the node's own lower list.
  const auto* exports = NodeNamed(all, "DIRECTORY_ENTRY_EXPORT");
  ASSERT_TRUE(exports);
  ASSERT_TRUE(exports->contains("lower"));
  EXPECT_EQ((*exports)["lower"]["rows"][0]["cells"][3], "Alpha");
  // The export node carries its own lower list but no per-row details.
  EXPECT_TRUE((*exports)["details"].empty());
  // Section headers have a detail per section.
  EXPECT_EQ((*NodeNamed(all, "Section Headers"))["details"].size(), 2u);
  // With default limits, three import rows are well within the bound, so no cut is flagged.
  EXPECT_FALSE(imports->contains("detailsCut"));
}

TEST(CliAll, DetailsStopAtTheBound) {
  struct Case {
    cli::AllLimits limits;
    size_t details;
  } cases[] = {{{2, 1000}, 2}, {{1000, 1}, 1}, {{1000, 3}, 2}};
  for (const auto& c : cases) {
    const auto all = AllAsJson(ImportingImage(), c.limits);
    const auto* imports = NodeNamed(all, "DIRECTORY_ENTRY_IMPORT");
    ASSERT_TRUE(imports);
    EXPECT_EQ((*imports)["details"].size(), c.details);
    EXPECT_EQ(imports->value("detailsCut", false), true);
  }
}

TEST(CliAll, TextNamesEachListItPrints) {
  Document doc;
  LoadDocument(doc, u"/tmp/all.dll", ImportingImage());
  std::string out;
  cli::WriteAllNodes(doc, cli::AllFormat::Text, cli::MarkStyle::Tags, [&](std::string_view t) { out += t; });
  // Headings mark each list: "[label]" for the upper list, "[label, row N]" for a detail, and
  // "[label, lower]" for the node's own lower list.
  for (const char* heading : {"\n[DOS Header]\n", "\n[DIRECTORY_ENTRY_IMPORT]\n", "\n[DIRECTORY_ENTRY_IMPORT, row 2]\n",
                              "\n[DIRECTORY_ENTRY_EXPORT, lower]\n", "\n[Section Headers, row 1]\n"})
    EXPECT_NE(out.find(heading), std::string::npos) << heading;
  // In Tags style, a mark is printed as a bracketed tag after the cell text.
  EXPECT_NE(out.find("c.dll [orange]"), std::string::npos);
}

}  // namespace
}  // namespace torv

#endif  // __has_include(<nlohmann/json.hpp>)
