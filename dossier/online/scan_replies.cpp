/*
 * Checks a key and MD5 and builds the request for each of two hash look-up services, then turns a
 * reply, a transport failure or an HTTP status with a body, into a tab caption and sorted result
 * rows. A body is parsed through a SAX handler that keeps whatever was complete before an error or
 * the size cut, so a partial reply still yields the engines read so far. Each service's parser
 * walks its engine map in reply order, stops at the first entry lacking a member, and stores texts
 * cut to fixed byte limits; rows are built from those texts and sorted with detections first.
 */
#include "dossier/online/scan_replies.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <nlohmann/json.hpp>

#include "document/text.h"

namespace torv::dossier {

namespace {

using Json = nlohmann::ordered_json;  // keeps the reply's key order, so engines stay in reply order

// ---- a DOM that survives a cut-off or malformed body ------------------------------
// nlohmann's own DOM parser gives nothing back on an error; this SAX handler
// keeps every value that was complete before the error.

constexpr size_t kMaxDepth = 64;

// Builds the document into the caller's root as events arrive; a callback returning false stops
// the parse with everything placed before it kept.
class PartialDom final : public nlohmann::json_sax<Json> {
 public:
  explicit PartialDom(Json& root) : root_(root) {}

  bool null() override { return Add(Json(nullptr)); }
  bool boolean(bool value) override { return Add(Json(value)); }
  bool number_integer(number_integer_t value) override { return Add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Add(Json(value)); }
  bool string(string_t& value) override { return Add(Json(std::move(value))); }
  // Binary values cannot come from JSON text; false stops the parse.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_array() override { return Close(); }
  // A syntax error or a cut body stops here, leaving the values already placed.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Where the next value goes: the root, the open array, or the open object under the last key.
  Json* Slot() {
    // At top level only one value is taken: a second one after the root was set is refused.
    if (open_.empty()) return rootSet_ ? nullptr : &root_;
    Json& top = *open_.back();
    if (top.is_array()) {
      // An array gets a null placeholder appended, which the caller then overwrites.
      top.push_back(nullptr);
      return &top.back();
    }
    // A repeated key replaces the earlier value, as JSON readers do.
    return &top[key_];
  }
  bool Add(Json value) {
    Json* slot = Slot();
    if (!slot) return false;
    *slot = std::move(value);
    if (open_.empty()) rootSet_ = true;
    return true;
  }
  bool Open(Json container) {
    // Beyond 64 nested containers the parse stops, which also bounds open_.
    if (open_.size() >= kMaxDepth) return false;
    Json* slot = Slot();
    if (!slot) return false;
    *slot = std::move(container);
    if (open_.empty()) rootSet_ = true;
    // Only the innermost open container grows, so this pointer stays valid until it closes.
    open_.push_back(slot);
    return true;
  }
  bool Close() {
    // A close with nothing open is refused.
    if (open_.empty()) return false;
    open_.pop_back();
    return true;
  }

  Json& root_;
  // Set once a value has taken the root slot.
  bool rootSet_ = false;
  // Pointers to the open containers, innermost last.
  std::vector<Json*> open_;
  // The key last read; the next value of the open object goes under it.
  std::string key_;
};

struct ParsedBody {
  Json root;
  bool wellFormed = false;
};

ParsedBody ParseBody(std::string_view body) {
  ParsedBody parsed;
  // A body over kMaxReplyBytes is parsed only up to that size and is never well formed.
  const bool cut = body.size() > kMaxReplyBytes;
  if (cut) body = body.substr(0, kMaxReplyBytes);
  PartialDom dom(parsed.root);
  // Strict parsing treats anything after the first value as an error. Trace: a body {"a":1,"b":[2,
  // ends early, so root becomes {"a":1,"b":[2]} and wellFormed is false.
  const bool complete = Json::sax_parse(body.begin(), body.end(), &dom, nlohmann::json::input_format_t::json, true);
  // Both services answer with one object; anything else is no report.
  parsed.wellFormed = complete && !cut && parsed.root.is_object();
  return parsed;
}

// ---- values ------------------------------------------------------------------------

// At most `capacity` bytes, never ending inside a UTF-8 sequence.
std::string Cut(std::string text, size_t capacity) {
  if (text.size() <= capacity) return text;
  // Steps back while the byte at the cut is a continuation byte. Trace: bytes 61 C3 A9 with
  // capacity 2: byte 2 is A9, so end becomes 1 and only "a" is kept.
  size_t end = capacity;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// The value as it stands in the reply: strings in quotation marks, null as null.
std::string RawText(const Json& value, size_t capacity) {
  // Compact dump without indentation, non-ASCII kept as UTF-8, invalid UTF-8 replaced by U+FFFD; a
  // string comes out with its quotation marks.
  return Cut(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), capacity);
}

// A string's content without quotation marks; other values as RawText.
std::string StringText(const Json& value, size_t capacity) {
  if (value.is_string()) return Cut(value.get<std::string>(), capacity);
  return RawText(value, capacity);
}

const Json* Member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so the prefix must be given in lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// "%d" of the raw text: optional sign and leading digits, else 0; saturates at the int32 range.
int32_t LeadingDecimal(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // The cap at INT32_MAX + 1 keeps the sum from overflowing and lets "-2147483648" come out
    // exact; "99999999999" clamps to 2147483647.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
  }
  value = negative ? -value : value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// ---- VirusTotal --------------------------------------------------------------------

bool TakeVirusTotalEngine(const std::string& name, const Json& scan, VirusTotalEngine& engine) {
  const Json* detected = Member(scan, "detected");
  const Json* version = Member(scan, "version");
  const Json* result = Member(scan, "result");
  const Json* update = Member(scan, "update");
  // An engine lacking any of the four members is not taken, and the caller stops its walk there.
  if (!detected || !version || !result || !update) return false;
  engine.name = Cut(name, 39);
  // Raw texts: detected reads true or false, and a string version or result keeps its quotation
  // marks. Capacities are bytes; 5 fits "false".
  engine.detected = RawText(*detected, 5);
  engine.version = RawText(*version, 39);
  engine.result = RawText(*result, 255);
  engine.update = RawText(*update, 14);
  return true;
}

// The trailer after the engines, in its chain: a missing key ends the chain.
void TakeVirusTotalTrailer(const Json& root, VirusTotalRecord& record) {
  const Json* responseCode = Member(root, "response_code");
  if (!responseCode) return;
  record.responseCode = LeadingDecimal(RawText(*responseCode, 32));
  // Each member is needed before the next is read: without scan_date neither total nor positives
  // are taken.
  if (!Member(root, "scan_date")) return;
  const Json* total = Member(root, "total");
  if (!total) return;
  record.total = RawText(*total, 3);
  const Json* positives = Member(root, "positives");
  if (!positives) return;
  record.positives = RawText(*positives, 3);
}

// ---- MetaDefender ------------------------------------------------------------------

bool TakeMetaDefenderEngine(const std::string& name, const Json& scan, MetaDefenderEngine& engine) {
  const Json* definitionsTime = Member(scan, "def_time");
  const Json* resultCode = Member(scan, "scan_result_i");
  const Json* scanTime = Member(scan, "scan_time");
  const Json* threat = Member(scan, "threat_found");
  if (!definitionsTime || !resultCode || !scanTime || !threat) return false;
  engine.name = Cut(name, 39);
  engine.definitionsTime = StringText(*definitionsTime, 49);
  // The raw text is kept, and only "1" later counts as a detection.
  engine.resultCode = RawText(*resultCode, 2);
  engine.scanTime = RawText(*scanTime, 19);
  engine.threat = StringText(*threat, 255);
  // An empty threat string shows as two quotation marks, like a raw empty string.
  if (engine.threat.empty()) engine.threat = "\"\"";
  return true;
}

std::u16string Text(std::string_view utf8) { return Utf8ToUtf16(utf8); }

}  // namespace

VirusTotalRecord ParseVirusTotalReply(std::string_view body) {
  VirusTotalRecord record;
  const ParsedBody parsed = ParseBody(body);
  record.wellFormed = parsed.wellFormed;
  const Json* scans = Member(parsed.root, "scans");
  // Without scans the record returns with wellFormed as parsed and nothing else filled.
  if (!scans) return record;  // an unknown hash: response code 0
  if (!scans->is_object()) {
    record.wellFormed = false;  // not a report we can read, and no sign of an unknown hash either
    return record;
  }
  // Engines come in reply order; the walk stops at kMaxEngines, at a key starting with scan_id in
  // any case, or at the first engine that cannot be taken.
  for (const auto& [name, scan] : scans->items()) {
    if (record.engines.size() >= kMaxEngines || StartsWithNoCase(name, "scan_id")) break;
    VirusTotalEngine engine;
    if (!TakeVirusTotalEngine(name, scan, engine)) break;
    record.engines.push_back(std::move(engine));
  }
  // The trailer is read even when the walk stopped early.
  TakeVirusTotalTrailer(parsed.root, record);
  return record;
}

MetaDefenderRecord ParseMetaDefenderReply(std::string_view body) {
  MetaDefenderRecord record;
  // Any "Not Found" string in the first kMaxReplyBytes bytes marks the hash unknown, before any
  // parsing.
  if (body.substr(0, kMaxReplyBytes).find("\"Not Found\"") != std::string_view::npos) {
    record.notFound = true;
    return record;
  }
  const ParsedBody parsed = ParseBody(body);
  record.wellFormed = parsed.wellFormed;
  const Json* results = Member(parsed.root, "scan_results");
  const Json* details = results ? Member(*results, "scan_details") : nullptr;
  // Without scan_results.scan_details as an object no engines are taken and the counts are left
  // untouched.
  if (!details || !details->is_object()) return record;
  size_t detections = 0;
  for (const auto& [name, scan] : details->items()) {
    if (record.engines.size() >= kMaxEngines || StartsWithNoCase(name, "rescan_")) break;
    MetaDefenderEngine engine;
    if (!TakeMetaDefenderEngine(name, scan, engine)) break;
    // Counted as engines are taken, so the count covers only the engines kept.
    if (engine.resultCode == "1") ++detections;
    record.engines.push_back(std::move(engine));
  }
  record.detections = std::to_string(detections);
  // totalEngines is taken only when start_time is present; results is not null here because
  // details was found in it.
  if (Member(*results, "start_time")) {
    if (const Json* total = Member(*results, "total_avs")) record.totalEngines = RawText(*total, 3);
  }
  return record;
}

// ---- requests ------------------------------------------------------------------------

namespace {

// ASCII only, so letters and digits of other scripts do not pass.
bool IsAlnum(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// A key goes into a path or a header line as it is, so it may hold only letters and digits.
LookupFailure CheckKeyAndMd5(std::u16string_view md5, std::u16string_view apiKey) {
  if (apiKey.empty()) return LookupFailure::NoApiKey;
  // Checks run in this order, so an empty key is reported before a bad MD5; a key may hold up to
  // 255 letters and digits.
  if (apiKey.size() > 255 || !std::all_of(apiKey.begin(), apiKey.end(), IsAlnum)) return LookupFailure::BadApiKey;
  // An MD5 is 32 hex digits in either case.
  if (md5.size() != 32 || !std::all_of(md5.begin(), md5.end(), IsHexDigit)) return LookupFailure::BadMd5;
  return LookupFailure::None;
}

// "name" or "name:port"; a name of letters, digits, dots and hyphens.
bool ParseHost(std::u16string_view setting, std::u16string_view defaultHost, LookupRequest& request) {
  // An empty setting falls back to the service's default host.
  if (setting.empty()) setting = defaultHost;
  const size_t colon = setting.find(u':');
  const std::u16string_view name = setting.substr(0, colon);
  // 253 characters is the longest DNS name.
  if (name.empty() || name.size() > 253) return false;
  for (char16_t c : name) {
    if (!IsAlnum(c) && c != u'.' && c != u'-') return false;
  }
  // Port 443 when no colon is given.
  uint32_t port = 443;
  if (colon != std::u16string_view::npos) {
    const std::u16string_view digits = setting.substr(colon + 1);
    // At most 5 digits keeps port below 100000, so the uint32 cannot overflow; 0 and values over
    // 65535 are then refused. Trace: "h:8443" gives host h and port 8443, while "h:" fails.
    if (digits.empty() || digits.size() > 5) return false;
    port = 0;
    for (char16_t c : digits) {
      if (c < u'0' || c > u'9') return false;
      port = port * 10 + (c - u'0');
    }
    if (port == 0 || port > 65535) return false;
  }
  request.host = std::u16string(name);
  request.port = static_cast<uint16_t>(port);
  return true;
}

}  // namespace

LookupFailure PrepareVirusTotalRequest(std::u16string_view md5, std::u16string_view apiKey,
                                       std::u16string_view hostSetting, LookupRequest& request) {
  // The request is cleared first, so on any failure it is left empty.
  request = {};
  if (const LookupFailure failure = CheckKeyAndMd5(md5, apiKey); failure != LookupFailure::None) return failure;
  if (!ParseHost(hostSetting, kVirusTotalDefaultHost, request)) return LookupFailure::BadHost;
  // The key goes into the query, which is why CheckKeyAndMd5 allows only letters and digits.
  request.path = u"/vtapi/v2/file/report?apikey=" + std::u16string(apiKey) + u"&resource=" + std::u16string(md5);
  return LookupFailure::None;
}

LookupFailure PrepareMetaDefenderRequest(std::u16string_view md5, std::u16string_view apiKey,
                                         std::u16string_view hostSetting, LookupRequest& request) {
  request = {};
  if (const LookupFailure failure = CheckKeyAndMd5(md5, apiKey); failure != LookupFailure::None) return failure;
  if (!ParseHost(hostSetting, kMetaDefenderDefaultHost, request)) return LookupFailure::BadHost;
  request.path = u"/v4/hash/" + std::u16string(md5);
  // Here the key travels in a header line instead of the path.
  request.extraHeaders = u"Apikey: " + std::u16string(apiKey);
  return LookupFailure::None;
}

// ---- captions and rows -------------------------------------------------------------

namespace {

std::u16string FailureCaption(std::u16string_view service, LookupFailure failure) {
  std::u16string_view reason;
  switch (failure) {
    case LookupFailure::NoApiKey: reason = u"NoApiKey"; break;
    case LookupFailure::BadApiKey: reason = u"BadApiKey"; break;
    case LookupFailure::BadHost: reason = u"BadHost"; break;
    // A bad MD5 is shown as NoMd5.
    case LookupFailure::BadMd5: reason = u"NoMd5"; break;
    case LookupFailure::NoConnection: reason = u"NoConnection"; break;
    case LookupFailure::Cancelled: reason = u"Cancelled"; break;
    // None never arrives from the two outcomes, which call this only on a failure; it would give
    // "Service()".
    case LookupFailure::None: break;
  }
  return std::u16string(service) + u"(" + std::u16string(reason) + u")";
}

bool IsClientError(uint32_t status) { return status >= 400 && status <= 499; }

// Statuses other than 200 and 4xx: the body is not read.
std::u16string OtherStatusCaption(std::u16string_view service, uint32_t status) {
  return std::u16string(service) + u"(HTTP " + DecU(status) + u")";
}

std::u16string VirusTotalClientErrorCaption(uint32_t status) {
  // Only the last digit decides: 401 gives Unauthorized, 403 Forbidden, 404 NotFound, 408 Timeout;
  // a 4xx ending in another digit gives an empty caption.
  switch (status % 10) {  // the status text's third character
    case 1: return u"Virustotal(Unauthorized)";
    case 3: return u"Virustotal(Forbidden)";
    case 4: return u"Virustotal(NotFound)";
    case 8: return u"Virustotal(Timeout)";
    default: return u"";
  }
}

std::u16string MetaDefenderClientErrorCaption(uint32_t status) {
  // 403 gives LimitReached and 404 NotFound; other 4xx give an empty caption.
  switch (status % 10) {
    case 3: return u"Metadefender(LimitReached)";
    case 4: return u"Metadefender(NotFound)";
    default: return u"";
  }
}

// "(a/b)" of two texts.
std::u16string CountCaption(std::u16string_view service, std::string_view count, std::string_view total) {
  // Both counts are UTF-8 raw texts, e.g. "Virustotal(5/70)".
  return std::u16string(service) + u"(" + Text(count) + u"/" + Text(total) + u")";
}

}  // namespace

std::vector<ScanRow> VirusTotalRows(const VirusTotalRecord& record) {
  std::vector<ScanRow> rows;
  rows.reserve(record.engines.size());
  for (size_t i = 0; i < record.engines.size(); ++i) {
    const VirusTotalEngine& engine = record.engines[i];
    ScanRow row;
    // detected is the raw JSON text, so true starts with t.
    row.detected = !engine.detected.empty() && (engine.detected[0] == 't' || engine.detected[0] == 'T');
    // The index is the engine's place in reply order, fixed before sorting; the detect cell holds
    // one space when detected and is empty otherwise.
    row.cells = {DecU(i), Text(engine.name), row.detected ? u" " : u"", Text(engine.version), Text(engine.result),
                 Text(engine.update)};
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ScanRow> MetaDefenderRows(const MetaDefenderRecord& record) {
  std::vector<ScanRow> rows;
  rows.reserve(record.engines.size());
  for (size_t i = 0; i < record.engines.size(); ++i) {
    const MetaDefenderEngine& engine = record.engines[i];
    ScanRow row;
    row.detected = engine.resultCode == "1";
    row.cells = {DecU(i), Text(engine.name), row.detected ? u" " : u"", Text(engine.threat),
                 Text(engine.definitionsTime), Text(engine.scanTime)};
    rows.push_back(std::move(row));
  }
  return rows;
}

void SortScanRows(std::vector<ScanRow>& rows) {
  // Names are folded once, not in every comparison.
  std::vector<std::pair<std::u16string, size_t>> keys;
  keys.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(FoldCase(rows[i].cells[1]), i);
  // Detected rows come first, then names compare by folded code units; stable_sort keeps reply
  // order for equal names.
  std::stable_sort(keys.begin(), keys.end(), [&rows](const auto& a, const auto& b) {
    const bool detectedA = rows[a.second].detected, detectedB = rows[b.second].detected;
    if (detectedA != detectedB) return detectedA;
    return a.first < b.first;
  });
  std::vector<ScanRow> sorted;
  sorted.reserve(rows.size());
  // Each row is moved once into its sorted place.
  for (const auto& key : keys) sorted.push_back(std::move(rows[key.second]));
  rows = std::move(sorted);
}

ScanOutcome VirusTotalOutcome(const LookupReply& reply) {
  constexpr std::u16string_view kService = u"Virustotal";
  ScanOutcome outcome;
  // Checks go transport failure, then 4xx, then any status other than 200; only a 200 body is
  // parsed.
  if (reply.failure != LookupFailure::None) {
    outcome.caption = FailureCaption(kService, reply.failure);
    return outcome;
  }
  if (IsClientError(reply.status)) {
    outcome.caption = VirusTotalClientErrorCaption(reply.status);
    return outcome;
  }
  if (reply.status != 200) {
    outcome.caption = OtherStatusCaption(kService, reply.status);
    return outcome;
  }
  const VirusTotalRecord record = ParseVirusTotalReply(reply.body);
  const bool complete = record.wellFormed && !reply.truncated;
  // A positives count gives the count caption even from a partial reply; a complete reply with
  // response code 0 means an unknown hash and shows no rows.
  if (!record.positives.empty()) {
    outcome.caption = CountCaption(kService, record.positives, record.total);
  } else if (complete && record.responseCode == 0) {
    outcome.caption = u"Virustotal(NotFound)";
    return outcome;
  } else {
    // A reply cut short or not shaped like a report: the engines read so far still show.
    outcome.caption = u"Virustotal(BadReply)";
  }
  outcome.rows = VirusTotalRows(record);
  SortScanRows(outcome.rows);
  return outcome;
}

ScanOutcome MetaDefenderOutcome(const LookupReply& reply) {
  constexpr std::u16string_view kService = u"Metadefender";
  ScanOutcome outcome;
  if (reply.failure != LookupFailure::None) {
    outcome.caption = FailureCaption(kService, reply.failure);
    return outcome;
  }
  if (IsClientError(reply.status)) {
    outcome.caption = MetaDefenderClientErrorCaption(reply.status);
    return outcome;
  }
  if (reply.status != 200) {
    outcome.caption = OtherStatusCaption(kService, reply.status);
    return outcome;
  }
  const MetaDefenderRecord record = ParseMetaDefenderReply(reply.body);
  if (record.notFound) {
    outcome.caption = u"Metadefender(NotFound)";
    return outcome;
  }
  // Without total_avs the caption reads BadReply, yet the engines already read still fill the
  // list.
  outcome.caption = record.totalEngines.empty() ? u"Metadefender(BadReply)"
                                                : CountCaption(kService, record.detections, record.totalEngines);
  outcome.rows = MetaDefenderRows(record);
  SortScanRows(outcome.rows);
  return outcome;
}

}  // namespace torv::dossier
