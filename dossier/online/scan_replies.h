// The two online look-ups of the file-information dialog without the
// network: the result records, the reply parsers, the tab captions and the
// rows of the two engine lists. Everything here is portable; the requests
// themselves are made by dossier/online/win32/lookup_workers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torv::dossier {

// At most this many engines are kept from one reply.
inline constexpr size_t kMaxEngines = 80;
// Reply bodies are cut here before parsing (a full 80-engine reply is about 20 KB).
inline constexpr size_t kMaxReplyBytes = 256 * 1024;

// ---- result records ------------------------------------------------------------
// Values are the reply's raw value texts: a JSON string keeps its quotation
// marks, null reads "null", numbers and booleans as written. Each is cut to
// the capacity named beside it (bytes, at a UTF-8 character boundary).

struct VirusTotalEngine {
  std::string name;      // 39
  std::string detected;  // 5
  std::string version;   // 39
  std::string result;    // 255
  std::string update;    // 14
};

struct VirusTotalRecord {
  int32_t responseCode = 0;  // 0: not found (also when the reply has no "scans")
  std::string positives;     // 3
  std::string total;         // 3
  std::vector<VirusTotalEngine> engines;  // in reply order, at most kMaxEngines
  bool wellFormed = false;   // the whole body was valid JSON
};

struct MetaDefenderEngine {
  std::string name;             // 39
  std::string resultCode;       // 2
  std::string threat;           // 255, without quotation marks; an empty threat is ""
  std::string definitionsTime;  // 49, without quotation marks
  std::string scanTime;         // 19
};

struct MetaDefenderRecord {
  bool notFound = false;     // the body holds the JSON string "Not Found"
  std::string detections;    // 3: engines with result code 1, in decimal
  std::string totalEngines;  // 3
  std::vector<MetaDefenderEngine> engines;
  bool wellFormed = false;
};

// Parse a reply body (at most kMaxReplyBytes of it). A body that is cut off or
// not valid JSON keeps the values that were complete before the first
// missing key; an engine with a missing key ends the engine list uncounted.
VirusTotalRecord ParseVirusTotalReply(std::string_view body);
MetaDefenderRecord ParseMetaDefenderReply(std::string_view body);

// ---- requests ------------------------------------------------------------------

inline constexpr char16_t kLookupUserAgent[] = u"Vesko/1.13";
inline constexpr char16_t kVirusTotalDefaultHost[] = u"www.virustotal.com";
inline constexpr char16_t kMetaDefenderDefaultHost[] = u"api.metadefender.com";

// Why a look-up has no reply to show.
enum class LookupFailure {
  None,          // a reply arrived
  NoApiKey,      // no key in the settings: no request is made
  BadApiKey,     // the key holds characters other than letters and digits
  BadHost,       // the host setting is not "name" or "name:port"
  BadMd5,        // not 32 hexadecimal digits
  NoConnection,  // no reply: name look-up, connection, TLS or time-out
  Cancelled,     // the dialog closed first
};

// One HTTPS GET, ready for the client. The key travels only in `path`
// (VirusTotal) or in `extraHeaders` (MetaDefender); neither is ever shown.
struct LookupRequest {
  std::u16string host;
  uint16_t port = 443;
  std::u16string path;
  std::u16string extraHeaders;
};

// "Host=" values: empty for the service's own host, else "name" or
// "name:port" (port 443 when none is given).
LookupFailure PrepareVirusTotalRequest(std::u16string_view md5, std::u16string_view apiKey,
                                       std::u16string_view hostSetting, LookupRequest& request);
LookupFailure PrepareMetaDefenderRequest(std::u16string_view md5, std::u16string_view apiKey,
                                         std::u16string_view hostSetting, LookupRequest& request);

// What came back: a failure, or a status with its (capped) body.
struct LookupReply {
  LookupFailure failure = LookupFailure::None;
  uint32_t status = 0;
  std::string body;
  bool truncated = false;  // the body was longer than the cap
};

// ---- the tabs and lists ----------------------------------------------------------

inline constexpr char16_t kVirusTotalFetching[] = u"Virustotal(Fetching...)";
inline constexpr char16_t kMetaDefenderFetching[] = u"Metadefender(Fetching...)";

struct ScanColumn {
  const char16_t* title;
  int width;
};
using ScanColumns = std::array<ScanColumn, 6>;
inline constexpr ScanColumns kVirusTotalColumns = {{{u"Indx", 0},
                                                    {u"Antivirus", 120},
                                                    {u"Detect", 100},
                                                    {u"Version", 150},
                                                    {u"Result", 100},
                                                    {u"Update", 100}}};
inline constexpr ScanColumns kMetaDefenderColumns = {{{u"Indx", 0},
                                                      {u"Antivirus", 120},
                                                      {u"Detect", 100},
                                                      {u"Result", 150},
                                                      {u"Update", 100},
                                                      {u"ScanTime(ms)", 100}}};
// The image that marks a detection in column 2, whose text is then " ".
inline constexpr int kDetectionImage = 3;

struct ScanRow {
  std::array<std::u16string, 6> cells;  // cells[0] is the "Indx" row number in reply order
  bool detected = false;                // show kDetectionImage in column 2
};

// The outcome of one look-up: the caption for its tab (always set; some
// client-error statuses give an empty caption) and the list rows, already sorted.
struct ScanOutcome {
  std::u16string caption;
  std::vector<ScanRow> rows;
};

ScanOutcome VirusTotalOutcome(const LookupReply& reply);
ScanOutcome MetaDefenderOutcome(const LookupReply& reply);

// The rows of a record in reply order, unsorted.
std::vector<ScanRow> VirusTotalRows(const VirusTotalRecord& record);
std::vector<ScanRow> MetaDefenderRows(const MetaDefenderRecord& record);

// Detections first, each group by engine name without regard to letter case;
// rows that compare equal keep their order.
void SortScanRows(std::vector<ScanRow>& rows);

}  // namespace torv::dossier
