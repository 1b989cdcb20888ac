// The "YARA" node: the user's rules matched against the file. The upper list
// has the compiler's messages, what stopped the scan, then one row per rule
// that matched; a rule's row opens its string matches in the lower list.
#include <algorithm>

#include "decoders/string_scan.h"
#include "document/text.h"
#include "identify/identify_views.h"
#include "identify/yara_engine.h"

namespace torv {

// One scan's outcome, kept while the node stays selected so that a row's
// lower list needs no second scan.
struct YaraViewCache {
  uint64_t image = 0;           // Document::imageGeneration it was computed for
  int32_t firstRuleIndex = 0;   // Indx of the first rule row (messages come before)
  YaraScanOutcome outcome;
};

namespace {

struct ColumnSpec {
  const char16_t* title;
  int width;
};

// Upper list: one row per message, note or matching rule.
enum UpperColumn : size_t { kRule = 1, kNamespace, kTags, kDescription, kMatches };
constexpr ColumnSpec kUpperColumns[] = {
    {u"Indx", 0}, {u"Rule", 180}, {u"Namespace", 120}, {u"Tags", 120}, {u"Description", 360}, {u"Matches", 70}};
// Lower list: one row per string match.
enum LowerColumn : size_t { kString = 1, kOffset, kLocation, kLength, kText, kHex };
constexpr ColumnSpec kLowerColumns[] = {{u"Indx", 0},    {u"String", 90}, {u"Offset", 70}, {u"Location", 140},
                                        {u"Length", 60}, {u"Text", 200},  {u"Hex", 300}};

// A match's Text and Hex cells show at most this many of its bytes.
constexpr size_t kShownBytes = 64;
// What one kept match costs as a record and as the lower row it becomes:
// no more are kept than the list could store.
constexpr size_t kBytesPerHit = 512;

constexpr char16_t kNoRulesText[] = u"No YARA rules compiled from the configured paths ([Yara] Rules=)";
constexpr char16_t kNoMatchText[] = u"No rule matched";
constexpr char16_t kKeptHitsComment[] =
    u"the other matches were counted, not kept: the scan keeps as many as this file's lists may show";

template <size_t N>
std::vector<Column> ColumnsOf(const ColumnSpec (&specs)[N]) {
  std::vector<Column> columns;
  for (const ColumnSpec& spec : specs) columns.push_back({spec.title, spec.width});
  return columns;
}

// A row that says something about the rules or the scan, its text in red
// (orange for a compiler's warning).
void AddNote(Document& doc, int32_t& index, std::u16string_view kind, std::u16string_view file,
             std::u16string_view where, std::u16string_view text, Colour colour = kRedMark) {
  if (doc.upper.AddRow(index, {kind, file, where, text, u""}) == ResultList::kNotStored) return;
  MarkCell(doc, index++, kDescription, colour);
}

void AddMessageRows(Document& doc, const std::vector<YaraMessage>& messages, int32_t& index) {
  for (const YaraMessage& message : messages) {
    const std::u16string where = message.line > 0 ? Concat({u"Line ", Dec(message.line)}) : std::u16string();
    AddNote(doc, index, message.warning ? u"Warning" : u"Error", message.file, where, message.text,
            message.warning ? kOrangeMark : kRedMark);
  }
}

std::u16string_view DescriptionOf(const YaraRuleHit& rule) {
  const std::u16string* description = rule.Meta(u"description");
  return description ? std::u16string_view(*description) : std::u16string_view();
}

// At most kShownBytes of a match, as hex.
std::u16string HexText(std::span<const uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    if (!text.empty()) text += u' ';
    AppendHex(text, b, 2);
  }
  return text;
}

}  // namespace

void ShowYara(Document& doc) {
  doc.upper.SetColumns(ColumnsOf(kUpperColumns));
  auto cache = std::make_shared<YaraViewCache>();
  cache->image = doc.imageGeneration;
  const auto rules = CachedYaraRules(doc.scanSettings.yaraRulePaths);
  int32_t index = 0;
  AddMessageRows(doc, rules->Messages(), index);
  if (!rules->HasRules()) {
    AddNote(doc, index, u"No rules", u"", u"", kNoRulesText);
  } else {
    const size_t maxHits = doc.upper.Store().ByteBudget() / kBytesPerHit;
    cache->outcome = rules->Scan(doc.image.FileBytes(), YaraTimeoutSeconds(doc), maxHits);
    const YaraScanOutcome& outcome = cache->outcome;
    if (outcome.timedOut)
      AddNote(doc, index, u"Time-out", u"", u"",
              Concat({u"Scan stopped at its time-out of ", Dec(YaraTimeoutSeconds(doc)),
                      u" s: only the rules that matched before are listed"}));
    if (!outcome.error.empty()) AddNote(doc, index, u"Scan error", u"", u"", outcome.error);
    if (outcome.rules.empty() && !outcome.timedOut && outcome.error.empty())
      doc.upper.AddRow(index++, {u"", u"", u"", kNoMatchText, u""});
  }
  cache->firstRuleIndex = index;
  for (const YaraRuleHit& rule : cache->outcome.rules) {
    if (doc.upper.AddRow(index++, {rule.rule, rule.ruleNamespace, rule.tags, DescriptionOf(rule),
                                   DecU(rule.stringMatchCount)}) == ResultList::kNotStored)
      break;
  }
  doc.yara = std::move(cache);
}

void ShowYaraMatches(Document& doc, int32_t upperIndex) {
  PrepareLowerList(doc, ColumnsOf(kLowerColumns));
  const YaraViewCache* cache = doc.yara.get();
  if (!cache || cache->image != doc.imageGeneration || upperIndex < cache->firstRuleIndex) return;
  const size_t ruleAt = static_cast<size_t>(upperIndex - cache->firstRuleIndex);
  if (ruleAt >= cache->outcome.rules.size()) return;
  const YaraRuleHit& rule = cache->outcome.rules[ruleAt];
  const LocationMap locations = MapLocations(doc.image);
  const std::span<const uint8_t> file = doc.image.FileBytes();
  int32_t row = 0;
  for (const YaraStringHit& hit : rule.strings) {
    const uint64_t start = std::min<uint64_t>(hit.offset, file.size());
    const size_t shown = static_cast<size_t>(std::min<uint64_t>({hit.length, kShownBytes, file.size() - start}));
    const auto bytes = file.subspan(static_cast<size_t>(start), shown);
    const size_t stored = doc.lower.AddRow(row++, {hit.identifier, Hex8(hit.offset), locations.TextOf(hit.offset),
                                                   DecU(hit.length), MatchText(bytes), HexText(bytes)});
    if (stored == ResultList::kNotStored) return;
    // The match's bytes, for the editor and for "Follow in Hex editor".
    if (shown > 0)
      doc.lower.SetField(stored, kText, CellField::Text(start, static_cast<uint8_t>(std::min<size_t>(shown, 255))));
  }
  if (rule.strings.size() < rule.stringMatchCount)
    doc.lower.AddRow(-1, {kRowLimitMember,
                          Concat({DecU(rule.strings.size()), u" of ", DecU(rule.stringMatchCount)}), u"", u"",
                          kKeptHitsComment, u""});
}

std::optional<uint64_t> FollowOffset(const Document& doc, ListId list, int64_t position) {
  if (doc.nodeId != kYaraNode || list != ListId::Lower || !doc.lowerExists || position < 0) return std::nullopt;
  const ResultList& matches = doc.lower;
  if (static_cast<size_t>(position) >= matches.VisibleCount()) return std::nullopt;
  const CellField* field = matches.Store().Field(matches.StoreRowAt(static_cast<size_t>(position)), kText);
  if (!field) return std::nullopt;
  return field->offset;
}

int32_t YaraTimeoutSeconds(const Document& doc) {
  return doc.scanSettings.yaraTimeoutSeconds > 0 ? doc.scanSettings.yaraTimeoutSeconds : kDefaultYaraTimeoutSeconds;
}

std::u16string MatchText(std::span<const uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (uint8_t b : bytes) text += IsPrintableUnit(b) ? static_cast<char16_t>(b) : u'.';
  return text;
}

}  // namespace torv
