// The online look-ups without the network: reply parsing, captions for every
// outcome, the list rows and their order, and the requests as they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dossier/online/scan_replies.h"
#include "tests/support/scan_reply_builder.h"

namespace torv::dossier {
namespace {

using test::MdEngineText;
using test::VtEngineText;

// Only status and body are set; failure and truncated keep their defaults, and tests override them
// where needed.
LookupReply Reply(uint32_t status, std::string body) {
  LookupReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// Collects one cell index from every row in row order, so a sort result can be compared as a
// single list.
std::vector<std::u16string> Column(const std::vector<ScanRow>& rows, size_t column) {
  std::vector<std::u16string> cells;
  for (const ScanRow& row : rows) cells.push_back(row.cells[column]);
  return cells;
}

// An independent reading of a report in the service's own layout: every value
// is the text between `"key": ` and its delimiter, searched onwards in the body.
struct ReferenceEngine {
  // Each field holds raw text as cut from the body, quotation marks included, so "null" and quoted
  // strings stay distinct.
  std::string name, detected, version, result, update;
};
// Walks the body without a JSON parser. It starts at the first quotation mark after "scans", reads
// a name up to `": `, then takes detected, version, result and update in that order. Each search
// starts from the current position, so a key counts only if it comes after the one before. A
// missing key ends the walk without keeping the half-read engine. It stops at 80 engines, matching
// the parser's cap tested below.
std::vector<ReferenceEngine> ReferenceVirusTotalEngines(const std::string& body) {
  std::vector<ReferenceEngine> engines;
  size_t at = body.find("\"scans\": ");
  if (at == std::string::npos) return engines;
  // at + 9 skips the nine characters of `"scans": `, and the next quotation mark opens the first
  // engine's name.
  at = body.find('"', at + 9);
  // On success the value runs from just after `"key": ` up to the delimiter, and the walk moves on
  // to that delimiter.
  auto take = [&](const char* key, char end, std::string& out) {
    const std::string search = std::string("\"") + key + "\": ";
    const size_t start = body.find(search, at);
    if (start == std::string::npos) return false;
    const size_t stop = body.find(end, start + search.size());
    if (stop == std::string::npos) return false;
    out = body.substr(start + search.size(), stop - start - search.size());
    at = stop;
    return true;
  };
  while (at != std::string::npos && engines.size() < 80) {
    const size_t nameEnd = body.find("\": ", at + 1);
    ReferenceEngine e;
    e.name = body.substr(at + 1, nameEnd - at - 1);
    // rfind with position 0 is a starts-with test; a scan_id key after the engines means the
    // trailer has been reached.
    if (e.name.rfind("scan_id", 0) == 0) break;
    at = nameEnd;
    if (!take("detected", ',', e.detected) || !take("version", ',', e.version) || !take("result", ',', e.result) ||
        !take("update", '}', e.update))
      break;
    engines.push_back(e);
    // After update's closing brace, the next comma separates engines and the quotation mark after
    // it starts the next name.
    at = body.find(',', at);
    at = at == std::string::npos ? at : body.find('"', at);
  }
  return engines;
}

TEST(VirusTotalReply, RawValueTextsMatchAReferenceReadingOfTheBody) {
  std::vector<VtEngineText> engines = test::NumberedVtEngines(12);
  // An unquoted null must come through as the four characters "null".
  engines[1].version = "null";
  engines[2].result = "\"W32/Agent.AB!tr\"";
  engines[4].update = "20260101";  // a number where a string is usual
  engines[5].version = "\"" + std::string(60, 'v') + "\"";  // cut to 39
  engines[6].result = "\"" + std::string(300, 'r') + "\"";  // cut to 255
  // The arguments after the engines are the response code, the total and the positives, as the
  // checks after the loop read back.
  const std::string body = test::VirusTotalReport(engines, 1, 70, 4);
  const VirusTotalRecord record = ParseVirusTotalReply(body);
  const std::vector<ReferenceEngine> reference = ReferenceVirusTotalEngines(body);
  ASSERT_EQ(record.engines.size(), reference.size());
  ASSERT_EQ(record.engines.size(), 12u);
  for (size_t i = 0; i < reference.size(); ++i) {
    // The caps per field are 39, 5, 39, 255 and 14 characters, so the reference values are cut the
    // same way before comparing.
    EXPECT_EQ(record.engines[i].name, reference[i].name.substr(0, 39));
    EXPECT_EQ(record.engines[i].detected, reference[i].detected.substr(0, 5));
    EXPECT_EQ(record.engines[i].version, reference[i].version.substr(0, 39)) << i;
    EXPECT_EQ(record.engines[i].result, reference[i].result.substr(0, 255)) << i;
    EXPECT_EQ(record.engines[i].update, reference[i].update.substr(0, 14)) << i;
  }
  EXPECT_EQ(record.responseCode, 1);
  EXPECT_EQ(record.total, "70");
  EXPECT_EQ(record.positives, "4");
  EXPECT_TRUE(record.wellFormed);
}

TEST(VirusTotalReply, AFoundReportFillsCaptionAndSortedRows) {
  const std::vector<VtEngineText> engines = {
      {"Zillya", "false", "\"2.0.0.4\"", "null", "\"20260102\""},
      {"avast", "true", "\"23.1\"", "\"Win32:Malware-gen\"", "\"20260103\""},
      {"Bkav", "false", "\"1.3.0\"", "null", "\"20260101\""},
      {"ALYac", "true", "\"1.1.3.1\"", "\"Gen:Variant.1\"", "\"20260104\""},
  };
  // The caption is positives over total, taken from the trailer.
  const ScanOutcome outcome = VirusTotalOutcome(Reply(200, test::VirusTotalReport(engines, 1, 4, 2)));
  EXPECT_EQ(outcome.caption, u"Virustotal(2/4)");
  ASSERT_EQ(outcome.rows.size(), 4u);
  // Detected engines come first (ALYac, avast), then the rest (Bkav, Zillya), each group ordered
  // by name without regard to case.
  EXPECT_EQ(Column(outcome.rows, 1), (std::vector<std::u16string>{u"ALYac", u"avast", u"Bkav", u"Zillya"}));
  // Cell 0 keeps each engine's index in the reply, so the sort can be traced back: ALYac was
  // fourth, with index 3.
  EXPECT_EQ(Column(outcome.rows, 0), (std::vector<std::u16string>{u"3", u"1", u"2", u"0"}));
  // Column 2 holds a single space for a detection and stays empty otherwise.
  EXPECT_EQ(Column(outcome.rows, 2), (std::vector<std::u16string>{u" ", u" ", u"", u""}));
  const std::array<std::u16string, 6> avast = {u"1", u"avast", u" ", u"\"23.1\"", u"\"Win32:Malware-gen\"",
                                               u"\"20260103\""};
  EXPECT_EQ(outcome.rows[1].cells, avast);
  EXPECT_TRUE(outcome.rows[1].detected);
  // An unquoted null result is kept as the text "null".
  EXPECT_EQ(outcome.rows[2].cells[4], u"null");
}

TEST(VirusTotalReply, AnUnknownHashIsNotFound) {
  const std::string bodies[] = {
      R"({"response_code": 0, "resource": "d41d8cd98f00b204e9800998ecf8427e", "verbose_msg": "The requested resource is not among the finished, queued or pending scans"})",
      R"({"response_code": -2, "verbose_msg": "queued"})",  // no "scans": nothing is read
      "{}",
  };
  // None of these bodies yields a positive response code. The second has -2 but no scans key, so
  // the parse reads nothing and the code stays 0, giving NotFound.
  for (const std::string& body : bodies) {
    const ScanOutcome outcome = VirusTotalOutcome(Reply(200, body));
    EXPECT_EQ(outcome.caption, u"Virustotal(NotFound)") << body;
    EXPECT_TRUE(outcome.rows.empty());
    EXPECT_EQ(ParseVirusTotalReply(body).responseCode, 0);
  }
}

TEST(VirusTotalReply, MoreThanEightyEnginesKeepTheFirstEightyInReplyOrder) {
  const VirusTotalRecord record = ParseVirusTotalReply(test::VirusTotalReport(test::NumberedVtEngines(95), 1, 95, 32));
  ASSERT_EQ(record.engines.size(), 80u);
  // Names are Engine00, Engine01 and so on, zero-padded to two digits; the first 80 are kept in
  // reply order, unsorted.
  for (size_t i = 0; i < 80; ++i) EXPECT_EQ(record.engines[i].name, "Engine" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  // The trailer counts come from the reply itself, not from the 80 engines kept.
  EXPECT_EQ(record.positives, "32");
  // Caption and row count follow the parser: 80 rows, yet the caption shows 32/95 from the
  // trailer.
  const ScanOutcome outcome = VirusTotalOutcome(Reply(200, test::VirusTotalReport(test::NumberedVtEngines(95), 1, 95, 32)));
  EXPECT_EQ(outcome.rows.size(), 80u);
  EXPECT_EQ(outcome.caption, u"Virustotal(32/95)");
}

TEST(VirusTotalReply, TrailerKeysAreFoundInAnyOrder) {
  const std::string body =
      R"({"positives": 1, "total": 2, "scan_date": "2026-01-01 10:00:00", "response_code": 1, "scans": {"A": {"detected": true, "version": "1", "result": "x", "update": "2"}}})";
  const ScanOutcome outcome = VirusTotalOutcome(Reply(200, body));
  EXPECT_EQ(outcome.caption, u"Virustotal(1/2)");
  EXPECT_EQ(outcome.rows.size(), 1u);
}

TEST(VirusTotalReply, AMissingKeyEndsTheWalkAndKeepsWhatCameBefore) {
  struct Case {
    const char* what;
    std::string body;
    size_t engines;
    int responseCode;
    std::string total, positives;
  };
  std::vector<VtEngineText> noVersion = test::NumberedVtEngines(6);
  // Clearing the version leaves `"version": , ` in the body; those 13 characters are erased so the
  // key disappears entirely.
  noVersion[3].version.clear();
  const std::string full = test::VirusTotalReport(test::NumberedVtEngines(6), 1, 6, 2);
  std::string noScanDate = full;
  // 11 is the length of `"scan_date"` with its quotation marks; renaming it keeps the body's shape
  // but hides the key.
  noScanDate.replace(noScanDate.find("\"scan_date\""), 11, "\"scan_dat\"");
  std::string noTotal = full;
  // 7 is the length of `"total"`; "totals" no longer matches the key.
  noTotal.replace(noTotal.find("\"total\""), 7, "\"totals\"");
  std::string engineWithoutVersion = test::VirusTotalReport(noVersion, 1, 6, 2);
  const size_t cut = engineWithoutVersion.find("\"version\": , ");
  engineWithoutVersion.erase(cut, 13);
  // Losing scan_date or total empties both counts but leaves the response code. A body cut
  // mid-engine also loses the code. Text after the closing braces is ignored.
  const Case cases[] = {
      // An engine without "version": the list ends before it; the trailer still counts.
      {"engine without a key", engineWithoutVersion, 3, 1, "6", "2"},
      {"no scan_date", noScanDate, 6, 1, "", ""},
      {"no total", noTotal, 6, 1, "", ""},
      // Cut inside engine 4's result: engines 0-3 stay, the trailer is lost.
      {"cut mid-engine", full.substr(0, full.find("\"Engine04\"") + 40), 4, 0, "", ""},
      {"cut in the trailer", full.substr(0, full.find("\"total\"")), 6, 1, "", ""},
      {"garbage after the object", full + "}}garbage", 6, 1, "6", "2"},
  };
  for (const Case& c : cases) {
    const VirusTotalRecord record = ParseVirusTotalReply(c.body);
    EXPECT_EQ(record.engines.size(), c.engines) << c.what;
    EXPECT_EQ(record.responseCode, c.responseCode) << c.what;
    EXPECT_EQ(record.total, c.total) << c.what;
    EXPECT_EQ(record.positives, c.positives) << c.what;
  }
}

TEST(VirusTotalReply, ABrokenReplyIsNeverCalledNotFound) {
  const std::string full = test::VirusTotalReport(test::NumberedVtEngines(6), 1, 6, 2);
  // The engines are complete but the body stops before response_code.
  const std::string cutBeforeCode = full.substr(0, full.find("\"response_code\""));
  ScanOutcome outcome = VirusTotalOutcome(Reply(200, cutBeforeCode));
  // A missing code gives BadReply, not NotFound, even though rows were read.
  EXPECT_EQ(outcome.caption, u"Virustotal(BadReply)");
  EXPECT_EQ(outcome.rows.size(), 6u);  // the engines read still show
  // Empty text, HTML, a bare array, scans that is no object, and a bare key: none may be taken for
  // a report that was not found.
  for (const char* body : {"", "<html>Service Unavailable</html>", "[1, 2, 3]", "{\"scans\": 5}", "\"scans\": "}) {
    outcome = VirusTotalOutcome(Reply(200, body));
    EXPECT_NE(outcome.caption, u"Virustotal(NotFound)") << body;
    EXPECT_TRUE(outcome.rows.empty()) << body;
  }
  // Well-formed, but a report without counts.
  outcome = VirusTotalOutcome(Reply(200, R"({"scans": {}, "response_code": 1})"));
  EXPECT_EQ(outcome.caption, u"Virustotal(BadReply)");
}

TEST(VirusTotalReply, AnOversizedBodyIsReadOnlyUpToTheCap) {
  std::vector<VtEngineText> engines = test::NumberedVtEngines(3);
  // A result of kMaxReplyBytes characters pushes the body past the cap. Engine 1's result then
  // never ends within what is read, so only engine 0 stays and the trailer is lost.
  engines[1].result = "\"" + std::string(kMaxReplyBytes, 'x') + "\"";
  const std::string body = test::VirusTotalReport(engines, 1, 3, 1);
  const VirusTotalRecord record = ParseVirusTotalReply(body);
  EXPECT_FALSE(record.wellFormed);
  EXPECT_EQ(record.engines.size(), 1u);
  EXPECT_TRUE(record.positives.empty());
  // A reply flagged truncated gives BadReply even when the body is cut exactly at the cap.
  LookupReply reply = Reply(200, body.substr(0, kMaxReplyBytes));
  reply.truncated = true;
  EXPECT_EQ(VirusTotalOutcome(reply).caption, u"Virustotal(BadReply)");
}

TEST(VirusTotalReply, DeeplyNestedValuesStopTheParseWithoutHarm) {
  std::string body = "{\"scans\": {\"A\": {\"detected\": true, \"version\": \"1\", \"result\": \"r\", \"update\": \"u\"}, "
                     "\"B\": {\"detected\": ";
  // 100000 opening brackets as a detected value; the test passes only if the parse returns and
  // keeps engine A.
  body += std::string(100000, '[');
  const VirusTotalRecord record = ParseVirusTotalReply(body);
  EXPECT_EQ(record.engines.size(), 1u);
  EXPECT_FALSE(record.wellFormed);
}

TEST(MetaDefenderReply, AFoundReportFillsCaptionAndRows) {
  const std::vector<MdEngineText> engines = {
      {"Zoner", 0, "", "2026-01-02T00:00:00.000Z", 7},
      {"Ahnlab", 1, "Trojan/Win32.Agent", "2026-01-03T00:00:00.000Z", 15},
      {"bitdefender", 1, "Gen:Variant.Razy", "2026-01-04T00:00:00.000Z", 4},
      {"ClamAV", 0, "", "2026-01-05T00:00:00.000Z", 120},
  };
  const std::string body = test::MetaDefenderReport(engines, 4);
  const MetaDefenderRecord record = ParseMetaDefenderReply(body);
  ASSERT_EQ(record.engines.size(), 4u);
  // Only the first engine has an empty threat; the others carry their names as text.
  EXPECT_EQ(record.engines[0].threat, "\"\"");  // an empty threat shows as two quotation marks
  EXPECT_EQ(record.engines[1].threat, "Trojan/Win32.Agent");
  EXPECT_EQ(record.engines[1].resultCode, "1");
  EXPECT_EQ(record.engines[1].definitionsTime, "2026-01-03T00:00:00.000Z");
  EXPECT_EQ(record.engines[3].scanTime, "120");
  EXPECT_EQ(record.detections, "2");
  EXPECT_EQ(record.totalEngines, "4");

  const ScanOutcome outcome = MetaDefenderOutcome(Reply(200, body));
  EXPECT_EQ(outcome.caption, u"Metadefender(2/4)");
  EXPECT_EQ(Column(outcome.rows, 1), (std::vector<std::u16string>{u"Ahnlab", u"bitdefender", u"ClamAV", u"Zoner"}));
  // Cells are index, name, detection mark, threat, definitions time and scan time. Zoner sorts
  // last as the undetected name that comes last without regard to case.
  const std::array<std::u16string, 6> zoner = {u"0", u"Zoner", u"", u"\"\"", u"2026-01-02T00:00:00.000Z", u"7"};
  EXPECT_EQ(outcome.rows[3].cells, zoner);
  EXPECT_TRUE(outcome.rows[0].detected);
  EXPECT_EQ(outcome.rows[0].cells[2], u" ");
}

TEST(MetaDefenderReply, NotFoundAndBrokenReplies) {
  struct Case {
    std::string body;
    std::u16string caption;
    size_t rows;
  };
  // Three engines, one detected, with 3 as the engine total.
  const std::string full = test::MetaDefenderReport({{"A", 1, "x"}, {"B", 0, ""}, {"C", 0, ""}}, 3);
  std::string missingScanTime = full;
  // The search for scan_time starts at "B", so it is B's key that gets renamed and A's stays
  // intact.
  missingScanTime.replace(missingScanTime.find("\"scan_time\"", missingScanTime.find("\"B\"")), 11, "\"scan_tim\"");
  const Case cases[] = {
      {R"({"B41D8CD98F00B204E9800998ECF8427E": "Not Found"})", u"Metadefender(NotFound)", 0},
      {full, u"Metadefender(1/3)", 3},
      {missingScanTime, u"Metadefender(1/3)", 1},  // B has no scan_time: the list ends before it
      {full.substr(0, full.find("\"C\"") + 10), u"Metadefender(BadReply)", 2},
      {R"({"scan_results": {"scan_details": {}}})", u"Metadefender(BadReply)", 0},
      {"{\"data_id\": 1}", u"Metadefender(BadReply)", 0},
      {"", u"Metadefender(BadReply)", 0},
  };
  for (const Case& c : cases) {
    const ScanOutcome outcome = MetaDefenderOutcome(Reply(200, c.body));
    EXPECT_EQ(outcome.caption, c.caption) << c.body;
    EXPECT_EQ(outcome.rows.size(), c.rows) << c.body;
  }
}

TEST(MetaDefenderReply, MoreThanEightyEnginesCountDetectionsAmongTheFirstEighty) {
  std::vector<MdEngineText> engines;
  // Engines from index 75 on are detected, 15 of 90, but only indices 75 to 79 fall within the
  // first 80 read. Names run from E100 up so they sort by index as well.
  for (int i = 0; i < 90; ++i) engines.push_back({"E" + std::to_string(100 + i), i >= 75 ? 1 : 0, i >= 75 ? "T" : ""});
  const MetaDefenderRecord record = ParseMetaDefenderReply(test::MetaDefenderReport(engines, 90));
  EXPECT_EQ(record.engines.size(), 80u);
  EXPECT_EQ(record.detections, "5");  // E175..E179
  EXPECT_EQ(record.totalEngines, "90");
}

TEST(LookupCaptions, EveryStatusAndFailureHasItsCaption) {
  struct Case {
    uint32_t status;
    std::u16string virusTotal, metaDefender;
  };
  // Statuses 401 and 408 have no MetaDefender caption, and 429 and 400 leave both captions empty.
  // 404 reads as NotFound for both.
  const Case cases[] = {
      {204, u"Virustotal(HTTP 204)", u"Metadefender(HTTP 204)"},
      {301, u"Virustotal(HTTP 301)", u"Metadefender(HTTP 301)"},
      {401, u"Virustotal(Unauthorized)", u""},
      {403, u"Virustotal(Forbidden)", u"Metadefender(LimitReached)"},
      {404, u"Virustotal(NotFound)", u"Metadefender(NotFound)"},
      {408, u"Virustotal(Timeout)", u""},
      {429, u"", u""},
      {400, u"", u""},
      {500, u"Virustotal(HTTP 500)", u"Metadefender(HTTP 500)"},
      {503, u"Virustotal(HTTP 503)", u"Metadefender(HTTP 503)"},
  };
  // A body that would fill the lists is never read with these statuses.
  const std::string vtBody = test::VirusTotalReport(test::NumberedVtEngines(3), 1, 3, 1);
  const std::string mdBody = test::MetaDefenderReport({{"A", 1, "x"}}, 1);
  // The bodies would each fill rows, so empty rows show that these statuses are handled before any
  // body is parsed.
  for (const Case& c : cases) {
    const ScanOutcome vt = VirusTotalOutcome(Reply(c.status, vtBody));
    const ScanOutcome md = MetaDefenderOutcome(Reply(c.status, mdBody));
    EXPECT_EQ(vt.caption, c.virusTotal) << c.status;
    EXPECT_EQ(md.caption, c.metaDefender) << c.status;
    EXPECT_TRUE(vt.rows.empty() && md.rows.empty()) << c.status;
  }
  struct FailureCase {
    LookupFailure failure;
    std::u16string virusTotal, metaDefender;
  };
  const FailureCase failures[] = {
      {LookupFailure::NoApiKey, u"Virustotal(NoApiKey)", u"Metadefender(NoApiKey)"},
      {LookupFailure::BadApiKey, u"Virustotal(BadApiKey)", u"Metadefender(BadApiKey)"},
      {LookupFailure::BadHost, u"Virustotal(BadHost)", u"Metadefender(BadHost)"},
      {LookupFailure::BadMd5, u"Virustotal(NoMd5)", u"Metadefender(NoMd5)"},
      {LookupFailure::NoConnection, u"Virustotal(NoConnection)", u"Metadefender(NoConnection)"},
      {LookupFailure::Cancelled, u"Virustotal(Cancelled)", u"Metadefender(Cancelled)"},
  };
  // A failure overrides a 200 reply with a valid body; BadMd5 shows as "NoMd5" in the caption.
  for (const FailureCase& c : failures) {
    LookupReply reply = Reply(200, vtBody);
    reply.failure = c.failure;
    EXPECT_EQ(VirusTotalOutcome(reply).caption, c.virusTotal);
    reply.body = mdBody;
    EXPECT_EQ(MetaDefenderOutcome(reply).caption, c.metaDefender);
  }
}

TEST(ScanRowSort, DetectionsFirstThenNamesWithoutCaseAndStable) {
  struct Input {
    const char16_t* name;
    bool detected;
  };
  // Detected: beta, alpha2, Beta. Undetected: Alpha, Gamma, ALPHA. The names equal without regard
  // to case show whether the sort keeps their input order.
  const Input inputs[] = {{u"beta", true},  {u"Alpha", false}, {u"alpha2", true},
                          {u"Gamma", false}, {u"ALPHA", false}, {u"Beta", true}};
  std::vector<ScanRow> rows;
  for (size_t i = 0; i < std::size(inputs); ++i) {
    ScanRow row;
    // Cell 0 holds the input position as one digit, so the result shows where each row came from.
    row.cells[0] = std::u16string(1, static_cast<char16_t>(u'0' + i));
    row.cells[1] = inputs[i].name;
    row.detected = inputs[i].detected;
    rows.push_back(row);
  }
  SortScanRows(rows);
  EXPECT_EQ(Column(rows, 1),
            (std::vector<std::u16string>{u"alpha2", u"beta", u"Beta", u"Alpha", u"ALPHA", u"Gamma"}));
  // beta (0) stays before Beta (5) and Alpha (1) before ALPHA (4), so the sort is stable.
  EXPECT_EQ(Column(rows, 0), (std::vector<std::u16string>{u"2", u"0", u"5", u"1", u"4", u"3"}));
}

TEST(LookupRequests, PathsHeadersAndRefusals) {
  const std::u16string md5 = u"D41D8CD98F00B204E9800998ECF8427E";
  // A 64-character key for one service and a 32-character hex key for the other, both accepted as
  // they are.
  const std::u16string vtKey(64, u'a'), mdKey = u"0123456789abcdef0123456789abcdef";
  LookupRequest request;
  // An empty host argument selects the service's default host and port.
  ASSERT_EQ(PrepareVirusTotalRequest(md5, vtKey, u"", request), LookupFailure::None);
  EXPECT_EQ(request.host, u"www.virustotal.com");
  EXPECT_EQ(request.port, 443);
  EXPECT_EQ(request.path, u"/vtapi/v2/file/report?apikey=" + vtKey + u"&resource=" + md5);
  EXPECT_TRUE(request.extraHeaders.empty());

  // A host with a port is split at the colon into host and port.
  ASSERT_EQ(PrepareMetaDefenderRequest(md5, mdKey, u"localhost:8443", request), LookupFailure::None);
  EXPECT_EQ(request.host, u"localhost");
  EXPECT_EQ(request.port, 8443);
  EXPECT_EQ(request.path, u"/v4/hash/" + md5);
  EXPECT_EQ(request.extraHeaders, u"Apikey: " + mdKey);
  // The same request object is reused; an empty host resets it to the default host and port 443.
  ASSERT_EQ(PrepareMetaDefenderRequest(md5, mdKey, u"", request), LookupFailure::None);
  EXPECT_EQ(request.host, u"api.metadefender.com");
  EXPECT_EQ(request.port, 443);

  struct Case {
    std::u16string md5, key, host;
    LookupFailure failure;
  };
  // Refused keys hold '&', CR-LF, a space, or 256 characters. Refused hashes have 31 characters, a
  // non-hex digit, or none at all. Refused hosts hold path characters, an empty port, a port above
  // 65535, or no name; a dotted and hyphenated name with port 1 passes.
  const Case cases[] = {
      {md5, u"", u"", LookupFailure::NoApiKey},
      {md5, u"abc&resource=x", u"", LookupFailure::BadApiKey},
      {md5, u"abc\r\nX-Injected: 1", u"", LookupFailure::BadApiKey},
      {md5, u"abc def", u"", LookupFailure::BadApiKey},
      {md5, std::u16string(256, u'a'), u"", LookupFailure::BadApiKey},
      {u"D41D8CD98F00B204E9800998ECF8427", mdKey, u"", LookupFailure::BadMd5},
      {u"D41D8CD98F00B204E9800998ECF8427G", mdKey, u"", LookupFailure::BadMd5},
      {u"", mdKey, u"", LookupFailure::BadMd5},
      {md5, mdKey, u"evil.example/x?", LookupFailure::BadHost},
      {md5, mdKey, u"localhost:", LookupFailure::BadHost},
      {md5, mdKey, u"localhost:70000", LookupFailure::BadHost},
      {md5, mdKey, u":443", LookupFailure::BadHost},
      {md5, mdKey, u"a.b-c.d:1", LookupFailure::None},
  };
  for (const Case& c : cases) {
    // Both services run the same checks on hash, key and host, so each case must fail the same way
    // for both.
    EXPECT_EQ(PrepareVirusTotalRequest(c.md5, c.key, c.host, request), c.failure) << std::string(c.host.begin(), c.host.end());
    EXPECT_EQ(PrepareMetaDefenderRequest(c.md5, c.key, c.host, request), c.failure);
    // The request still holds the path of an earlier call, so an empty path shows that a refusal
    // clears it.
    if (c.failure != LookupFailure::None) {
      EXPECT_TRUE(request.path.empty());
    }
  }
}

}  // namespace
}  // namespace torv::dossier
