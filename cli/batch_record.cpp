#include "cli/batch_record.h"

#include <new>
#include <optional>
#include <system_error>

#include "cli/all_nodes.h"
#include "cli/cli_output.h"
#include "cli/output_writer.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "dossier/report/report.h"
#include "identify/identify_views.h"
#include "platform/file_facts.h"
#include "platform/platform.h"

namespace torv::cli {

namespace fs = std::filesystem;

namespace {

// Moves the text held in memory to the record's temporary file; false when
// no temporary file can be made or written.
bool Spill(Record& record) {
  if (!record.spill) {
    std::FILE* file = std::tmpfile();
    if (!file) return false;
    record.spill.reset(file, std::fclose);
  }
  if (std::fwrite(record.line.data(), 1, record.line.size(), record.spill.get()) != record.line.size()) return false;
  record.line.clear();
  return true;
}

// A record is one line: the writers' JSON puts line breaks only between
// tokens (breaks inside strings are escaped), so they are dropped here. A
// record that grows past kRecordInMemory goes on in a temporary file; when
// none can be made it stays in memory, and when one fails half written the
// record is lost (nothing: the caller writes an error record instead).
template <typename Write>
std::optional<Record> RecordOf(Write write) {
  Record record;
  bool spillable = true;
  bool broken = false;
  {
    OutputWriter out([&](std::string_view piece) {
      if (broken) return;
      for (const char c : piece)
        if (c != '\n') record.line.push_back(c);
      if (!spillable || record.line.size() < kRecordInMemory || Spill(record)) return;
      spillable = false;
      broken = record.spill != nullptr;
    });
    write(out);
  }
  if (broken) return std::nullopt;
  record.line.push_back('\n');
  return record;
}

void PutPath(std::u16string_view path, OutputWriter& out) {
  out.Put("{\"path\": ");
  out.PutJsonPath(path);
}

std::string ReadError(platform::ReadStatus status) {
  switch (status) {
    case platform::ReadStatus::CannotOpen: return "cannot open the file";
    case platform::ReadStatus::TooLarge: return "the file is 4 GiB or larger";
    case platform::ReadStatus::NoMemory: return "not enough memory for the file";
    case platform::ReadStatus::ReadFailed: return "cannot read the file";
    case platform::ReadStatus::Ok: break;
  }
  return {};
}

// Why a path is not opened at all: not a regular file, or over the size bound.
std::string RefusalOf(const fs::path& path, uint64_t maxBytes) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return "cannot open the file";
  if (fs::is_directory(status)) return "a folder, not a file";
  if (!fs::is_regular_file(status)) return "not a regular file";
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return "cannot open the file";
  if (size > maxBytes) return "larger than --max-bytes (" + std::to_string(size) + " bytes)";
  return {};
}

void PutNodes(Document& doc, const std::vector<std::u16string>& labels, OutputWriter& out) {
  out.Put(", \"nodes\": {");
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i) out.Put(", ");
    out.PutJsonString(labels[i]);
    out.Put(": ");
    const int node = FindNode(doc, labels[i]);
    if (node < 0) {
      out.Put("null");
      continue;
    }
    SelectNode(doc, node);
    out.Put("{\"upper\": ");
    WriteJsonList(doc, ListId::Upper, out);
    if (doc.lowerExists) {
      out.Put(", \"lower\": ");
      WriteJsonList(doc, ListId::Lower, out);
    }
    out.Put("}");
  }
  out.Put("}");
}

// What built, packed or wraps a PE file: the "Identification" node's rows.
void PutIdentification(Document& doc, OutputWriter& out) {
  const int node = doc.tree.Find(kIdentificationLabel);
  if (!doc.status.isPe || node < 0) return;
  SelectNode(doc, node);
  out.Put(", \"identification\": ");
  WriteJsonList(doc, ListId::Upper, out);
}

// Everything asked about a file whose bytes were read.
void PutFacts(Document& doc, const RecordRequest& request, OutputWriter& out) {
  const std::span<const uint8_t> bytes = doc.image.FileBytes();
  out.Put(", \"size\": ");
  out.PutDec(static_cast<int64_t>(bytes.size()));
  // The report digests the file anyway: its SHA-256 serves the record too.
  std::optional<dossier::Summary> summary;
  if (request.report) summary = dossier::BuildSummary(doc.path, bytes);
  out.Put(", \"sha256\": ");
  const std::span<const uint8_t> pieces[] = {bytes};
  out.PutJsonString(summary && !summary->hashes.sha256.empty() ? summary->hashes.sha256 : platform::Sha256Hex(pieces));
  out.Put(doc.status.isPe ? ", \"pe\": true, \"status\": " : ", \"pe\": false, \"status\": ");
  WriteJsonStatus(doc, out);
  PutIdentification(doc, out);
  if (summary) {
    out.Put(", \"report\": ");
    out.PutJsonString(summary->text);
  }
  if (!request.nodes.empty()) PutNodes(doc, request.nodes, out);
  if (request.all) {
    doc.keepStringScan = true;
    out.Put(", \"all\": ");
    WriteAllNodes(doc, AllFormat::Json, MarkStyle::Tags, out);
  }
  out.Put("}");
}

Record FileRecord(const BatchInput& input, const RecordRequest& request) {
  if (const std::string refusal = RefusalOf(input.path, request.maxBytes); !refusal.empty())
    return ErrorRecord(input.text, refusal);
  const std::u16string& path = input.text;
  FileImage image;
  const platform::ReadStatus status = OpenFileImage(path, image);
  if (status != platform::ReadStatus::Ok) return ErrorRecord(input.text, ReadError(status));
  if (image.Size() > request.maxBytes)  // grown since it was measured
    return ErrorRecord(input.text, "larger than --max-bytes (" + std::to_string(image.Size()) + " bytes)");
  Document doc;
  doc.scanSettings.suspiciousPath = request.suspiciousPath;
  doc.scanSettings.minStringLength = [minLength = request.minLength] { return minLength; };
  doc.scanSettings.identificationRulesPath = request.identificationRulesPath;
  doc.scanSettings.yaraRulePaths = request.yaraRulePaths;
  if (request.yaraTimeoutSeconds > 0) doc.scanSettings.yaraTimeoutSeconds = request.yaraTimeoutSeconds;
  doc.status.message = FileNameOf(path);
  if (!image.Loaded()) {
    doc.path = path;
    doc.status.message = u"Err: The file is empty";
  } else {
    LoadDocument(doc, path, std::move(image));
  }
  auto record = RecordOf([&](OutputWriter& out) {
    PutPath(input.text, out);
    PutFacts(doc, request, out);
  });
  if (!record) return ErrorRecord(input.text, "cannot write a temporary file for the record");
  return std::move(*record);
}

}  // namespace

Record ErrorRecord(std::u16string_view path, const std::string& reason) {
  // Small: it never reaches a temporary file, so it is always there.
  Record record = *RecordOf([&](OutputWriter& out) {
    PutPath(path, out);
    out.Put(", \"error\": ");
    out.PutJsonString(Utf8ToUtf16(reason));
    out.Put("}");
  });
  record.error = true;
  return record;
}

bool WriteRecord(std::FILE* file, const Record& record) {
  if (record.spill) {
    std::FILE* head = record.spill.get();
    if (std::fflush(head) != 0 || std::fseek(head, 0, SEEK_SET) != 0) return false;
    char buffer[1 << 16];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, head)) > 0;)
      if (std::fwrite(buffer, 1, got, file) != got) return false;
    if (std::ferror(head)) return false;
  }
  return std::fwrite(record.line.data(), 1, record.line.size(), file) == record.line.size() && std::fflush(file) == 0;
}

Record BuildRecord(const BatchInput& input, const RecordRequest& request) {
  if (!input.error.empty()) return ErrorRecord(input.text, input.error);
  try {
    return FileRecord(input, request);
  } catch (const std::bad_alloc&) {
    return ErrorRecord(input.text, "not enough memory for the file");
  } catch (const std::exception& e) {
    return ErrorRecord(input.text, std::string("failed: ") + e.what());
  }
}

}  // namespace torv::cli
