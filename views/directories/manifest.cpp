// The application manifest: found among the resource types by ID 24 or by
// the name RT_MANIFEST, and shown as its main settings (identity, requested
// execution level, DPI awareness, supported systems), picked out of the text
// by case-insensitive searches. Every search and every value stays inside
// the text; a missing quote, ">" or "/" ends that search.
#include <algorithm>
#include <array>

#include "document/document.h"
#include "document/text.h"
#include "views/fit_column.h"
#include "decoders/resource_walk.h"
#include "views/views.h"

namespace torv {

namespace {

// Longest value Slice returns, in characters.
constexpr size_t kValueCapacity = 339;
constexpr uint16_t kManifestTypeId = 24;
constexpr std::u16string_view kManifestTypeName = u"RT_MANIFEST";
constexpr std::u16string_view kIndent = u"        ";
constexpr size_t npos = std::u16string::npos;

// ASCII letters only, for the case folding in NamesManifest.
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The stored name, control characters dropped, begins with RT_MANIFEST in
// either case (the underscore exactly).
bool NamesManifest(std::u16string_view name) {
  // Control characters (0..31) are skipped and the rest must match as a prefix: "rt_Manifest" and
  // "RT_MANIFESTX" match, "RT MANIFEST" fails at the space, and an empty name fails.
  size_t matched = 0;
  for (const char16_t c : name) {
    if (matched == kManifestTypeName.size()) break;
    if (c <= 31) continue;
    const char16_t want = kManifestTypeName[matched];
    // Letters compare with bit 0x20 cleared, which folds ASCII case; other characters such as '_'
    // must match exactly.
    const bool same = IsAsciiLetter(want) ? IsAsciiLetter(c) && (c & ~0x20) == want : c == want;
    if (!same) return false;
    ++matched;
  }
  return matched == kManifestTypeName.size();
}

// Only root-level types are checked and the first match wins, either numeric ID 24 or a matching
// name.
std::optional<ResourceEntry> ManifestType(const ResourceTree& tree) {
  const uint32_t count = tree.EntryCount(tree.Root());
  for (uint32_t k = 0; k < count; ++k) {
    const auto entry = tree.Entry(tree.Root(), k);
    if (!entry) break;
    if (!entry->Named()) {
      if (entry->Id() == kManifestTypeId) return entry;
      continue;
    }
    const auto name = tree.Name(*entry, kResourceNameCapacity);
    if (name && NamesManifest(*name)) return entry;
  }
  return std::nullopt;
}

// The manifest bytes widened one character per byte, with a folded copy for
// the case-insensitive searches.
class ManifestText {
 public:
  // Find searches folded_ but its positions are used with At and Slice on text_, so the two
  // strings must line up character for character.
  explicit ManifestText(std::span<const uint8_t> bytes) : text_(Widen(bytes)), folded_(FoldCase(text_)) {}

  // Position of the first occurrence at or after `from`, or npos.
  size_t Find(std::u16string_view needle, size_t from) const {
    // An npos start passes straight through, so a chain of searches stays npos after its first
    // failure.
    if (from == npos || from > folded_.size()) return npos;
    return folded_.find(FoldCase(needle), from);
  }
  size_t FindChar(char16_t c, size_t from) const {
    if (from == npos || from > text_.size()) return npos;
    return text_.find(c, from);
  }
  // Returns NUL past the end, so callers can peek after a match without a bounds check.
  char16_t At(size_t position) const { return position < text_.size() ? text_[position] : u'\0'; }
  std::u16string Slice(size_t from, size_t to) const {
    to = std::min(to, text_.size());
    if (from >= to) return {};
    // The end is clamped and the length capped: from 10 to 500 in a long text gives 339
    // characters.
    return text_.substr(from, std::min(to - from, kValueCapacity));
  }
  size_t Size() const { return text_.size(); }

 private:
  std::u16string text_;
  std::u16string folded_;
};

struct AttributeValue {
  std::u16string text;
  size_t end = npos;  // where the value ended (its closing quote), npos when there was none
};

// The text between the first quote after `from` and the next one.
AttributeValue ValueAfter(const ManifestText& text, size_t from, char16_t quote) {
  const size_t open = text.FindChar(quote, from);
  if (open == npos) return {};
  const size_t close = text.FindChar(quote, open + 1);
  // With no closing quote the value runs to the end of the text (still capped) and `end` stays
  // npos.
  return {text.Slice(open + 1, close == npos ? text.Size() : close), close};
}

char16_t ValueChar(const std::u16string& value, size_t i) { return i < value.size() ? value[i] : u'\0'; }

// Adds rows numbered from 0 in order; Add returns the row so a caller can mark its cells.
class ManifestRows {
 public:
  explicit ManifestRows(Document& doc) : doc_(doc) {}
  int32_t Add(std::u16string_view member, std::u16string_view value = {}, std::u16string_view comment = {}) {
    AddRow(doc_, ListId::Upper, row_, member, value, comment);
    return row_++;
  }
  void Blank() { Add(u""); }

 private:
  Document& doc_;
  int32_t row_ = 0;
};

// Only the first letter decides, which tells asInvoker, highestAvailable and requireAdministrator
// apart.
std::u16string_view LevelComment(char16_t first) {
  switch (first) {
    case u'a': case u'A': return u"No additional permissions";
    case u'h': case u'H': return u"Highest permissions available to the current user";
    case u'r': case u'R': return u"Full administrator permissions";
    default: return u"";
  }
}

// Only the value's second character picks the comment; any other character leaves it blank.
std::u16string_view SupportedOsComment(char16_t second) {
  switch (second) {
    case u'1': return u"Windows 8.1 and Windows Server 2012 R2";
    case u'3': return u"Windows 7 and Windows Server 2008 R2";
    case u'4': return u"Windows 8 and Windows Server 2012";
    case u'8': return u"Windows 10 and Windows Server 2016";
    case u'e': case u'E': return u"Windows Vista and Windows Server 2008";
    default: return u"";
  }
}

// Returns the "<" that opened the assemblyIdentity search (npos when none).
size_t AddIdentity(const ManifestText& text, ManifestRows& rows, size_t from, char16_t& quote) {
  const size_t open = text.FindChar(u'<', from);
  // The identity tag may lie anywhere after the first "<" that follows the manifestVersion value.
  const size_t identity = text.Find(u"assemblyIdentity", open);
  if (open == npos || identity == npos) return open;
  rows.Blank();
  rows.Add(u"AssemblyIdentity:");
  struct Attribute {
    std::u16string_view search;
    std::u16string_view member;
  };
  static constexpr std::array<Attribute, 6> kAttributes = {{{u"name=", u"Name"},
                                                            {u"type=", u"Type"},
                                                            {u"version=", u"Version"},
                                                            {u"language=", u"Language"},
                                                            {u"processorArchitecture", u"ProcessorArchitecture"},
                                                            {u"publicKeyToken=", u"PublicKeyToken"}}};
  for (const auto& attribute : kAttributes) {
    // Each attribute is searched from the identity tag on its own, so their order in the text does
    // not matter, though an attribute missing here can be found in a later element.
    const size_t at = text.Find(attribute.search, identity);
    if (at == npos) continue;
    // `quote` is shared with the caller: a name= directly followed by a double quote switches
    // every later value search to double quotes.
    if (attribute.member == u"Name" && text.At(at + attribute.search.size()) == u'"') quote = u'"';
    const auto value = ValueAfter(text, at, quote);
    std::u16string_view comment;
    if (attribute.member == u"Language" && ValueChar(value.text, 0) == u'*') comment = u"Neutral";
    if (attribute.member == u"ProcessorArchitecture" && ValueChar(value.text, 0) == u'*')
      comment = u"All architectures";
    rows.Add(std::u16string(kIndent) + std::u16string(attribute.member), value.text, comment);
  }
  return open;
}

void AddPrivileges(Document& doc, const ManifestText& text, ManifestRows& rows, size_t from, char16_t quote) {
  size_t at = from;
  for (const std::u16string_view step : {u"trustInfo", u"<", u"security", u"requestedPrivileges",
                                         u"requestedExecutionLevel"})
    at = text.Find(step, at);
  if (at == npos) return;
  rows.Blank();
  rows.Add(u"RequestedPrivileges:");
  if (const size_t level = text.Find(u"level=", at); level != npos) {
    const auto value = ValueAfter(text, level, quote);
    const char16_t first = ValueChar(value.text, 0);
    const int32_t row = rows.Add(std::u16string(kIndent) + u"Level", value.text, LevelComment(first));
    // Levels beginning with h or r get orange marks in columns 0, 1 and 3.
    if (first == u'h' || first == u'H' || first == u'r' || first == u'R') {
      MarkCell(doc, row, 1, kOrangeMark);
      MarkCell(doc, row, 0, kOrangeMark);
      MarkCell(doc, row, 3, kOrangeMark);
    }
  }
  if (const size_t ui = text.Find(u"uiAccess=", at); ui != npos)
    rows.Add(std::u16string(kIndent) + u"uiAccess", ValueAfter(text, ui, quote).text);
}

void AddDpiAware(const ManifestText& text, ManifestRows& rows) {
  const size_t key = text.Find(u"dpiAware", 0);
  // The value is the text between the first ">" after dpiAware and the next "<", and a "/" must
  // follow: "<dpiAware>true</dpiAware>" gives "true".
  const size_t close = text.FindChar(u'>', key);
  const size_t open = text.FindChar(u'<', close);
  if (key == npos || close == npos || open == npos || text.FindChar(u'/', open) == npos) return;
  rows.Blank();
  rows.Add(u"dpiAware", text.Slice(close + 1, open));
}

void AddSupportedOs(const ManifestText& text, ManifestRows& rows, char16_t quote) {
  size_t from = 0;
  while (true) {
    const size_t os = text.Find(u"supportedOS", from);
    const size_t id = text.Find(u"Id=", os);
    if (os == npos || id == npos) return;
    const auto value = ValueAfter(text, id, quote);
    rows.Add(u"SupportedOS", value.text, SupportedOsComment(ValueChar(value.text, 1)));
    // The next search starts after the "/" and ">" that follow the value, so an unclosed value or
    // element stops the loop.
    const size_t slash = text.FindChar(u'/', value.end);
    const size_t next = text.FindChar(u'>', slash);
    if (value.end == npos || slash == npos || next == npos) return;
    from = next;  // after the value, so every round moves forward
  }
}

}  // namespace

bool FindManifest(const Document& doc) {
  // Does the same lookup as ShowManifest, so a node is offered only when the view can find the
  // type.
  const auto tree = ResourceTree::Open(doc.image);
  return tree && ManifestType(*tree).has_value();
}

void ShowManifest(Document& doc) {
  const auto tree = ResourceTree::Open(doc.image);
  if (!tree) return;
  const auto type = ManifestType(*tree);
  if (!type) return;
  // Only the first name under the manifest type, and its first data entry, is shown.
  const auto name = tree->Entry(tree->Target(type->offsetToData), 0);
  if (!name) return;
  const auto dataEntry = tree->FirstDataEntry(*name);
  if (!dataEntry) return;
  const ManifestText text(ReadResourceData(doc.image, *dataEntry).bytes);

  const size_t open = text.FindChar(u'<', 0);
  const size_t assembly = text.Find(u"assembly", open);
  const size_t version = text.Find(u"manifestVersion", assembly);
  if (open == npos || assembly == npos || version == npos) return;
  char16_t quote = u'"';
  // The quote style comes from the character right after the first "=" after manifestVersion;
  // double quote otherwise.
  if (const size_t equals = text.FindChar(u'=', version); equals != npos && text.At(equals + 1) == u'\'')
    quote = u'\'';
  ManifestRows rows(doc);
  const auto manifestVersion = ValueAfter(text, version, quote);
  const int32_t versionRow = rows.Add(u"ManifestVersion", manifestVersion.text);
  // Marked red only when neither the first character is '1' nor the third is '0': "1.0" and "2.0"
  // stay plain, "2.1" is marked.
  if (ValueChar(manifestVersion.text, 0) != u'1' && ValueChar(manifestVersion.text, 2) != u'0')
    MarkCell(doc, versionRow, 0, kRedMark);

  // When the version value had no closing quote, the npos start makes both the identity and the
  // privilege sections skip.
  const size_t identityOpen = AddIdentity(text, rows, manifestVersion.end, quote);
  if (identityOpen != npos) AddPrivileges(doc, text, rows, identityOpen, quote);
  // The dpiAware and supportedOS searches start from the beginning of the text, independent of the
  // sections above.
  AddDpiAware(text, rows);
  rows.Blank();
  AddSupportedOs(text, rows, quote);
  FitColumnToText(doc.upper, 2);
  FitColumnToText(doc.upper, 3);
}

}  // namespace torv
