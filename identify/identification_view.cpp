// The "Identification" node: what built, packed or wraps the file. One row
// per finding: first what the decoded structures say (the Rich header's
// toolchain, the linker version, the .NET runtime, the overlay, the entry
// point's section, Go's build information), then every rule of the
// identification rule set ("Identification.yar" beside the program) that
// matches. Problems with the rule set (missing file, compile errors, a scan
// that hit its time-out) are rows in red, never a silent skip.
#include <algorithm>
#include <array>

#include "decoders/string_scan.h"
#include "document/document.h"
#include "document/text.h"
#include "identify/identification_facts.h"
#include "identify/identify_views.h"
#include "identify/yara_engine.h"

namespace torv {

namespace {

enum IdentificationColumn : size_t { kKindColumn = 1, kNameColumn, kVersionColumn, kEvidenceColumn };

std::vector<Column> IdentificationColumns() {
  return {{u"Indx", 0}, {u"Kind", 150}, {u"Name", 200}, {u"Version", 130}, {u"Comment", 450}};
}

// A rule that matches everywhere keeps only this many string matches; a row
// names just the first. The scan records only the first match of a string
// that its rule tests just for being there, so there are no match counts.
constexpr size_t kMaxRuleStringHits = 4096;
// A version read from a match stops at this many characters.
constexpr size_t kMaxVersionLength = 40;

struct Row {
  std::u16string kind, name, version, evidence;
  Colour mark = 0;  // colour of the evidence cell, 0: none
};

class RowWriter {
 public:
  explicit RowWriter(Document& doc) : doc_(doc) {}

  void Add(const Row& row) {
    const size_t stored = doc_.upper.AddRowN(next_, {row.kind, row.name, row.version, row.evidence});
    if (stored == ResultList::kNotStored) return;
    if (row.mark != 0) {
      MarkCell(doc_, next_, static_cast<int32_t>(kNameColumn), row.mark);
      MarkCell(doc_, next_, static_cast<int32_t>(kEvidenceColumn), row.mark);
    }
    ++next_;
  }

 private:
  Document& doc_;
  int32_t next_ = 0;
};

// The version inside a matched text: from its first digit, the digits,
// letters, dots and "+-~" that follow, without a trailing dot.
std::u16string VersionInText(std::u16string_view text) {
  const size_t start = text.find_first_of(u"0123456789");
  if (start == std::u16string_view::npos) return {};
  size_t end = start;
  const auto versionChar = [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.' ||
           c == u'+' || c == u'-' || c == u'~';
  };
  while (end < text.size() && end - start < kMaxVersionLength && versionChar(text[end])) ++end;
  while (end > start && text[end - 1] == u'.') --end;
  return std::u16string(text.substr(start, end - start));
}

std::u16string MatchedText(const FileImage& image, const YaraStringHit& hit) {
  return MatchText(image.Bytes(hit.offset, std::min<uint64_t>(hit.length, 256)));
}

const YaraStringHit* FirstHitOf(const YaraRuleHit& hit, std::u16string_view identifier) {
  for (const auto& s : hit.strings)
    if (s.identifier == identifier) return &s;
  return nullptr;
}

std::u16string RuleVersion(const FileImage& image, const YaraRuleHit& hit) {
  if (const auto* version = hit.Meta(u"version")) return *version;
  const auto* identifier = hit.Meta(u"version_string");
  if (!identifier) return {};
  const YaraStringHit* match = FirstHitOf(hit, *identifier);
  return match ? VersionInText(MatchedText(image, *match)) : std::u16string();
}

// The first match of a string other than the version's, else of any string.
const YaraStringHit* EvidenceHit(const YaraRuleHit& hit) {
  const auto* versionString = hit.Meta(u"version_string");
  for (const auto& s : hit.strings)
    if (!versionString || s.identifier != *versionString) return &s;
  return hit.strings.empty() ? nullptr : &hit.strings.front();
}

Row RuleRow(const FileImage& image, const YaraRuleHit& hit) {
  Row row;
  const auto* kindText = hit.Meta(u"kind");
  const auto kind = kindText ? FindingKindFromText(*kindText) : std::nullopt;
  row.kind = kind ? std::u16string(FindingKindText(*kind)) : u"other";
  const auto* name = hit.Meta(u"name");
  row.name = name ? *name : hit.rule;
  row.version = RuleVersion(image, hit);
  std::u16string evidence = u"rule " + hit.rule;
  if (const YaraStringHit* match = EvidenceHit(hit)) {
    evidence += u": " + match->identifier + u" at 0x" + Hex8(match->offset);
    const std::u16string location = LocationOf(image, match->offset);
    if (!location.empty()) evidence += u" (" + location + u")";
  } else if (const auto* text = hit.Meta(u"evidence")) {
    evidence += u": " + *text;
  }
  row.evidence = std::move(evidence);
  return row;
}

Row ProblemRow(std::u16string name, std::u16string evidence) {
  Row row;
  row.kind = u"rules";
  row.name = std::move(name);
  row.evidence = std::move(evidence);
  row.mark = kRedMark;
  return row;
}

Row FactRow(const Finding& finding) {
  Row row;
  row.kind = std::u16string(FindingKindText(finding.kind));
  row.name = finding.name;
  row.version = finding.version;
  row.evidence = finding.evidence;
  if (finding.packedHint) row.mark = kOrangeMark;
  return row;
}

// A rule's row adds nothing when a decoded finding names the same thing,
// unless the rule knows a version the decoded finding lacks (Go's module
// information without the build header holds no Go version).
bool AlreadyFound(const std::vector<Finding>& facts, const Row& row) {
  return std::any_of(facts.begin(), facts.end(), [&](const Finding& f) {
    return FindingKindText(f.kind) == row.kind && f.name == row.name && (!f.version.empty() || row.version.empty());
  });
}

void AddRuleRows(Document& doc, RowWriter& rows, const std::vector<Finding>& facts) {
  const std::u16string& path = doc.scanSettings.identificationRulesPath;
  if (path.empty()) return;
  const auto rules = CachedYaraRules({path});
  for (const YaraMessage& message : rules->Messages()) {
    if (message.warning) continue;
    std::u16string where = FileNameOf(message.file);
    if (message.line > 0) where += u"(" + Dec(message.line) + u")";
    rows.Add(ProblemRow(std::move(where), message.text));
  }
  if (!rules->HasRules()) return;
  const int32_t timeout = YaraTimeoutSeconds(doc);
  const YaraScanOutcome outcome = rules->Scan(doc.image.FileBytes(), timeout, kMaxRuleStringHits, true);
  for (const YaraRuleHit& hit : outcome.rules) {
    const Row row = RuleRow(doc.image, hit);
    if (!AlreadyFound(facts, row)) rows.Add(row);
  }
  if (outcome.timedOut)
    rows.Add(ProblemRow(std::u16string(kIdentificationRulesFileName),
                        u"Err: the scan stopped at its time-out of " + Dec(timeout) +
                            u" s; the rules that matched before are listed"));
  if (!outcome.error.empty()) rows.Add(ProblemRow(std::u16string(kIdentificationRulesFileName), outcome.error));
}

}  // namespace

void ShowIdentification(Document& doc) {
  doc.upper.SetColumns(IdentificationColumns());
  RowWriter rows(doc);
  const std::vector<Finding> facts = IdentificationFacts(doc.image);
  for (const Finding& finding : facts) rows.Add(FactRow(finding));
  AddRuleRows(doc, rows, facts);
}

}  // namespace torv
