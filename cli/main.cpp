// torv-cli: the viewer's tree and lists without a window.
//   torv-cli FILE [--node LABEL] [--row N] [--filter TEXT] [--lower-filter TEXT]
//            [--all] [--system-dir DIR]... [--json] [--color | --no-color]
//            [--suspicious FILE] [--min-length N] [--yara PATH]... [--yara-timeout S]
//            [--identification-rules FILE]
//   torv-cli FILE --picture entropy|map FILE.svg
//   torv-cli FILE --node LABEL --row N --save-image FILE
//   torv-cli FILE --disasm ADDRESS [--count N] [--json]
//   torv-cli FILE --report [--json]
//   torv-cli --batch PATH... [--report] [--node LABEL]... [--all] [--jobs N]
//            [--output FILE [--resume]] [--max-seconds S] [--max-bytes N]
//            [--yara PATH]... [--yara-timeout S] [--identification-rules FILE]
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/all_nodes.h"
#include "cli/batch.h"
#include "cli/cli_output.h"
#include "code/code_views.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "document/utf8.h"
#include "dossier/report/report.h"
#include "identify/identify_views.h"
#include "pictures/entropy_profile.h"
#include "pictures/file_layout.h"
#include "pictures/picture.h"
#include "platform/lookups.h"
#include "platform/platform.h"
#include "platform/program_files.h"
#include "scans/suspicious.h"

#ifdef _WIN32
#include <io.h>
// The Windows runtime spells these with a leading underscore; the aliases let the terminal test
// for colour build on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

using torv::Document;
using torv::ListId;

// Exit codes: 1 when the file cannot be opened or an output file cannot be written, 2 for bad
// arguments or a bad address, and 3 when a named node, row or image is not there. A run that
// succeeds returns 0.
constexpr int kExitFileError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotFound = 3;

struct Options {
  std::u16string file;
  std::u16string node;
  bool hasNode = false;
  // Stays -1 unless --row is given; hasRow tells a given row from this default.
  long long row = -1;
  bool hasRow = false;
  std::u16string filter;
  std::u16string lowerFilter;
  bool json = false;
  bool report = false;
  bool all = false;
  std::vector<std::u16string> systemDirs;
  int colour = -1;  // -1: when stdout is a terminal
  std::u16string suspicious;  // the name list; default: Suspicious.txt beside torv-cli
  int32_t minLength = 0;      // the window's "MinLength" setting; 0 gives 2
  std::vector<std::u16string> yaraRules;  // rules files or folders: the "YARA" node
  int32_t yaraTimeout = 0;                // seconds per YARA scan; 0 gives 10
  std::u16string identificationRules;     // default: Identification.yar beside torv-cli
  std::u16string picture;                 // "entropy" or "map"
  std::u16string picturePath;             // the SVG file --picture writes
  std::u16string saveImagePath;           // the file --save-image writes
  std::u16string disasm;                  // an RVA, or a 0x-prefixed VA
  bool hasDisasm = false;
  int64_t count = 0;                      // --count: instructions listed from the address
};

// Written to standard error; the callers of both parsers print it on bad arguments and return exit
// code 2.
void Usage() {
  std::fputs(
      "usage: torv-cli FILE [--node LABEL [--row N] | --all] [--filter TEXT] [--lower-filter TEXT]\n"
      "                [--system-dir DIR]... [--suspicious FILE] [--min-length N] [--json] [--color|--no-color]\n"
      "                [--yara PATH]... [--yara-timeout S] [--identification-rules FILE]\n"
      "       torv-cli FILE --picture entropy|map FILE.svg\n"
      "       torv-cli FILE --node LABEL --row N --save-image FILE\n"
      "       torv-cli FILE --disasm ADDRESS [--count N] [--json]\n"
      "                (ADDRESS: an RVA in hexadecimal, or a virtual address with 0x above the image base)\n"
      "       torv-cli FILE --report [--json]\n"
      "       torv-cli --batch PATH... [--report] [--node LABEL]... [--all] [--jobs N]\n"
      "                [--output FILE [--resume]] [--max-seconds S] [--max-bytes N]\n"
      "                [--system-dir DIR]... [--suspicious FILE] [--min-length N] [--list]\n"
      "                [--yara PATH]... [--yara-timeout S] [--identification-rules FILE]\n"
      "                [--] (PATH: a file, a folder, or - for one path per line on standard input;\n"
      "                after --, every argument is a path)\n"
      "       --yara PATH: a YARA rules file or a folder of .yar/.yara files (repeatable); adds the\n"
      "                node \"YARA\". --yara-timeout S: seconds a YARA scan may take (default 10)\n"
      "       --identification-rules FILE: the rules of the node \"Identification\"\n"
      "                (default: Identification.yar beside torv-cli)\n",
      stderr);
}

// A whole number of at least `least`, or nothing.
std::optional<int64_t> ParseCount(const std::u16string& text, int64_t least) {
  // At most 18 digits keep any accepted value below 10^18, inside int64_t. Signs, blanks and hex
  // are refused, while leading zeros pass: "007" gives 7.
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (const char16_t c : text)
    if (c < u'0' || c > u'9') return std::nullopt;
  const int64_t value = torv::ParseDecimal(text);
  return value >= least ? std::optional(value) : std::nullopt;
}

bool ParseArguments(const std::vector<std::u16string>& args, Options& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    // Takes the argument after the flag and advances i past it; returns false when the flag is the
    // last argument.
    const auto value = [&](std::u16string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (a == u"--node") {
      if (!value(options.node)) return false;
      options.hasNode = true;
    } else if (a == u"--row") {
      std::u16string text;
      if (!value(text) || text.empty()) return false;
      options.row = torv::ParseDecimal(text);
      options.hasRow = true;
    } else if (a == u"--filter") {
      if (!value(options.filter)) return false;
    } else if (a == u"--lower-filter") {
      if (!value(options.lowerFilter)) return false;
    } else if (a == u"--report") {
      options.report = true;
    } else if (a == u"--all") {
      options.all = true;
    } else if (a == u"--disasm") {
      if (!value(options.disasm) || options.disasm.empty()) return false;
      options.hasDisasm = true;
    } else if (a == u"--count") {
      std::u16string text;
      if (!value(text)) return false;
      const auto count = ParseCount(text, 1);
      // A count must be at least 1 and no more than kMaxFunctionInstructionsShown.
      if (!count || *count > torv::kMaxFunctionInstructionsShown) return false;
      options.count = *count;
    } else if (a == u"--system-dir") {
      std::u16string dir;
      if (!value(dir) || dir.empty()) return false;
      options.systemDirs.push_back(std::move(dir));
    } else if (a == u"--suspicious") {
      if (!value(options.suspicious) || options.suspicious.empty()) return false;
    } else if (a == u"--identification-rules") {
      if (!value(options.identificationRules) || options.identificationRules.empty()) return false;
    } else if (a == u"--min-length") {
      std::u16string text;
      if (!value(text) || text.empty()) return false;
      options.minLength = static_cast<int32_t>(torv::ParseDecimal(text));
    } else if (a == u"--yara") {
      std::u16string path;
      if (!value(path) || path.empty()) return false;
      options.yaraRules.push_back(std::move(path));
    } else if (a == u"--yara-timeout") {
      std::u16string text;
      if (!value(text)) return false;
      const auto seconds = ParseCount(text, 1);
      if (!seconds) return false;
      // Values above INT32_MAX are clamped: 99999999999 seconds becomes 2147483647.
      options.yaraTimeout = static_cast<int32_t>(std::min<int64_t>(*seconds, INT32_MAX));
    } else if (a == u"--picture") {
      // --picture takes two values, the kind and then the SVG path, and accepts only "entropy" or
      // "map" as the kind.
      if (!value(options.picture) || !value(options.picturePath) || options.picturePath.empty()) return false;
      if (options.picture != u"entropy" && options.picture != u"map") return false;
    } else if (a == u"--save-image") {
      if (!value(options.saveImagePath) || options.saveImagePath.empty()) return false;
    } else if (a == u"--json") {
      options.json = true;
    } else if (a == u"--color" || a == u"--colour") {
      options.colour = 1;
    } else if (a == u"--no-color" || a == u"--no-colour") {
      options.colour = 0;
    } else if (a.size() > 1 && a[0] == u'-' && a != u"-") {
      return false;
    } else if (options.file.empty()) {
      options.file = a;
    } else {
      return false;
    }
  }
  const bool saveImage = !options.saveImagePath.empty();
  // These combinations are refused: no file, --row without --node, --all with --node, --save-image
  // without --row (and so without --node), --save-image with --picture, --disasm with --node or
  // --all, and --count without --disasm.
  return !options.file.empty() && (!options.hasRow || options.hasNode) && !(options.all && options.hasNode) &&
         (!saveImage || options.hasRow) && !(saveImage && !options.picture.empty()) &&
         !(options.hasDisasm && (options.hasNode || options.all)) && (options.count == 0 || options.hasDisasm);
}

std::string OpenErrorText(torv::OpenStatus status, const Document& doc) {
  // An empty file gets its own text; other failures show the message OpenDocument left in the
  // status.
  if (status == torv::OpenStatus::Empty) return "Err: The file is empty";
  return torv::Utf16ToUtf8(doc.status.message);
}

// The file-information report of dossier, over the file as it is on disk.
int PrintReport(const Options& options) {
  // The measures need the whole file, as the window holds it: a
  // file the window refuses gets the window's error instead of a report
  // whose measures would describe nothing.
  torv::FileImage image;
  // The Document is opened here only for the status message it sets; nothing else of it is used.
  if (torv::OpenFileImage(options.file, image) != torv::platform::ReadStatus::Ok) {
    Document doc;
    torv::OpenDocument(doc, options.file);
    std::fprintf(stderr, "torv-cli: %s: %s\n", torv::Utf16ToUtf8(options.file).c_str(),
                 torv::Utf16ToUtf8(doc.status.message).c_str());
    return kExitFileError;
  }
  const torv::dossier::Summary summary = torv::dossier::BuildSummary(options.file, image.FileBytes());
  // The summary text is printed as UTF-8 with no newline added, or with --json as one JSON object.
  const std::string out = options.json ? torv::cli::FormatReportJson(summary.text) : torv::Utf16ToUtf8(summary.text);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Pixel size of the SVG pictures.
constexpr int kEntropyPictureWidth = 1200, kEntropyPictureHeight = 360;
constexpr int kMapPictureWidth = 900, kMapPictureHeight = 720;

int WriteOut(const std::u16string& path, std::span<const uint8_t> bytes) {
  // The file is written through WriteFileAtomic; any other status is reported and gives exit code
  // 1.
  if (torv::platform::WriteFileAtomic(path, bytes) == torv::platform::WriteStatus::Ok) return 0;
  std::fprintf(stderr, "torv-cli: %s: Err: Could not write the file\n", torv::Utf16ToUtf8(path).c_str());
  return kExitFileError;
}

// --picture: the picture of "Entropy" or "File map" as an SVG document.
int WritePicture(const Options& options, const Document& doc) {
  // Both pictures draw on the layout read from the opened image; only the entropy picture also
  // needs a profile computed over the file's bytes.
  const torv::FileLayout layout = torv::ReadFileLayout(doc.image);
  const torv::Picture picture =
      options.picture == u"entropy"
          ? torv::EntropyPicture(torv::ComputeEntropyProfile(doc.image.FileBytes()), layout, kEntropyPictureWidth,
                                 kEntropyPictureHeight)
          : torv::FileMapPicture(layout, kMapPictureWidth, kMapPictureHeight);
  const std::string svg = torv::PictureSvg(picture);
  // The SVG text's chars are handed over as bytes, unchanged.
  return WriteOut(options.picturePath,
                  std::span(reinterpret_cast<const uint8_t*>(svg.data()), svg.size()));
}

// --save-image: the image of the selected resource entry as a file of its own.
int SaveImage(const Options& options, const Document& doc) {
  // options.row is the Indx value given with --row, narrowed to int32_t.
  const auto image = torv::ResourceImageOfRow(doc, static_cast<int32_t>(options.row), torv::ImageUse::Save);
  // There are two failures, both with exit code 3: the row has no image at all, or its image has
  // no file bytes, in which case facts.problem gives the reason.
  if (!image) {
    std::fprintf(stderr, "torv-cli: upper row %lld holds no image\n", options.row);
    return kExitNotFound;
  }
  if (image->file.empty()) {
    std::fprintf(stderr, "torv-cli: the image cannot be saved: %s\n", torv::Utf16ToUtf8(image->facts.problem).c_str());
    return kExitNotFound;
  }
  return WriteOut(options.saveImagePath, image->file);
}

bool ParseBatchArguments(const std::vector<std::u16string>& args, torv::cli::BatchOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    const auto value = [&](std::u16string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // Reads a number of at least `least` from the next argument; gives nullopt when the argument
    // is missing or is not a whole number.
    const auto count = [&](int64_t least) {
      std::u16string text;
      return value(text) ? ParseCount(text, least) : std::nullopt;
    };
    torv::cli::RecordRequest& request = options.request;
    if (a == u"--") {  // the rest are paths, even those that begin with '-'
      // literalInputsFrom marks where these paths start in inputs, so they are told apart from the
      // paths given before --.
      options.literalInputsFrom = options.inputs.size();
      options.inputs.insert(options.inputs.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a == u"--batch" || a == u"--json") {
      continue;
    } else if (a == u"--report") {
      request.report = true;
    } else if (a == u"--all") {
      request.all = true;
    } else if (a == u"--node") {
      std::u16string label;
      if (!value(label)) return false;
      // A label given twice is kept once, in the order it was first seen.
      if (std::find(request.nodes.begin(), request.nodes.end(), label) == request.nodes.end())
        request.nodes.push_back(std::move(label));
    } else if (a == u"--jobs") {
      const auto jobs = count(1);
      // --jobs accepts 1 to 1024.
      if (!jobs || *jobs > 1024) return false;
      options.jobs = static_cast<unsigned>(*jobs);
    } else if (a == u"--output") {
      if (!value(options.output) || options.output.empty()) return false;
    } else if (a == u"--resume") {
      options.resume = true;
    } else if (a == u"--list") {
      options.listOnly = true;
    } else if (a == u"--max-seconds") {
      const auto seconds = count(1);
      if (!seconds) return false;
      // Only whole seconds of at least 1 are accepted.
      options.maxSeconds = static_cast<double>(*seconds);
    } else if (a == u"--max-bytes") {
      // 0 is accepted here, unlike for --max-seconds and --jobs.
      const auto bytes = count(0);
      if (!bytes) return false;
      request.maxBytes = static_cast<uint64_t>(*bytes);
    } else if (a == u"--system-dir") {
      std::u16string dir;
      if (!value(dir) || dir.empty()) return false;
      options.systemDirs.push_back(std::move(dir));
    } else if (a == u"--suspicious") {
      if (!value(request.suspiciousPath) || request.suspiciousPath.empty()) return false;
    } else if (a == u"--identification-rules") {
      if (!value(request.identificationRulesPath) || request.identificationRulesPath.empty()) return false;
    } else if (a == u"--min-length") {
      const auto length = count(0);
      if (!length) return false;
      request.minLength = static_cast<int32_t>(std::min<int64_t>(*length, INT32_MAX));
    } else if (a == u"--yara") {
      std::u16string path;
      if (!value(path) || path.empty()) return false;
      request.yaraRulePaths.push_back(std::move(path));
    } else if (a == u"--yara-timeout") {
      const auto seconds = count(1);
      if (!seconds) return false;
      request.yaraTimeoutSeconds = static_cast<int32_t>(std::min<int64_t>(*seconds, INT32_MAX));
    } else if (a.size() > 1 && a[0] == u'-') {
      return false;
    } else {
      options.inputs.push_back(a);
    }
  }
  // At least one input is needed, --resume needs --output, and --all cannot be combined with
  // --node.
  return !options.inputs.empty() && !(options.resume && options.output.empty()) &&
         !(options.request.all && !options.request.nodes.empty());
}

int RunBatchCommand(const std::vector<std::u16string>& args) {
  torv::cli::BatchOptions options;
  if (!ParseBatchArguments(args, options)) {
    Usage();
    return kExitUsage;
  }
  // The system directories change only when given, as in single-file mode.
  if (!options.systemDirs.empty()) torv::platform::SetSystemDirectories(options.systemDirs);
  // Paths left empty default to files beside the program, set before the batch starts.
  if (options.request.suspiciousPath.empty())
    options.request.suspiciousPath = torv::platform::BesideProgram(torv::kSuspiciousFileName);
  if (options.request.identificationRulesPath.empty())
    options.request.identificationRulesPath = torv::platform::BesideProgram(torv::kIdentificationRulesFileName);
  return torv::cli::RunBatch(options);
}

int Run(const std::vector<std::u16string>& args) {
  // --batch anywhere on the command line chooses batch mode, before either parser runs.
  if (std::find(args.begin(), args.end(), u"--batch") != args.end()) return RunBatchCommand(args);
  Options options;
  // --report refuses --node; --all, --filter and the other node options are accepted but unused,
  // since the report returns before the Document is opened.
  if (!ParseArguments(args, options) || (options.report && options.hasNode)) {
    Usage();
    return kExitUsage;
  }
  if (!options.systemDirs.empty()) torv::platform::SetSystemDirectories(options.systemDirs);
  if (options.report) return PrintReport(options);
  Document doc;
  doc.scanSettings.suspiciousPath =
      options.suspicious.empty() ? torv::platform::BesideProgram(torv::kSuspiciousFileName) : options.suspicious;
  // The setting is read through a function; this one returns the --min-length value as parsed, 0
  // included.
  doc.scanSettings.minStringLength = [minLength = options.minLength] { return minLength; };
  doc.scanSettings.identificationRulesPath = options.identificationRules.empty()
                                                ? torv::platform::BesideProgram(torv::kIdentificationRulesFileName)
                                                : options.identificationRules;
  doc.scanSettings.yaraRulePaths = options.yaraRules;
  // The timeout is replaced only when --yara-timeout was given; otherwise the Document keeps its
  // default.
  if (options.yaraTimeout > 0) doc.scanSettings.yaraTimeoutSeconds = options.yaraTimeout;
  const auto status = torv::OpenDocument(doc, options.file);
  if (status != torv::OpenStatus::Opened) {
    std::fprintf(stderr, "torv-cli: %s: %s\n", torv::Utf16ToUtf8(options.file).c_str(), OpenErrorText(status, doc).c_str());
    return kExitFileError;
  }
  // The upper filter goes through ChangeFilter with the whole Document, and the lower one goes
  // straight to the lower list.
  if (!options.filter.empty()) torv::ChangeFilter(doc, ListId::Upper, options.filter);
  if (!options.lowerFilter.empty()) doc.lower.SetFilter(options.lowerFilter);
  if (options.hasDisasm) {
    // A text that is not an address gives exit code 2, as bad arguments do.
    const auto rva = torv::ParseCodeAddress(doc, options.disasm);
    if (!rva) {
      std::fprintf(stderr, "torv-cli: not an address: \"%s\"\n", torv::Utf16ToUtf8(options.disasm).c_str());
      return kExitUsage;
    }
    // When DisassembleAt fails, the message names the disassembly node's label, and the exit code
    // is 3.
    if (!torv::DisassembleAt(doc, *rva, static_cast<uint32_t>(options.count))) {
      std::fprintf(stderr, "torv-cli: no node labelled \"%s\"\n", torv::Utf16ToUtf8(torv::kDisassemblyLabel).c_str());
      return kExitNotFound;
    }
    // From here the disassembly behaves as a chosen node: the text output heads its list with this
    // label, and the JSON output includes the lists.
    options.node = torv::kDisassemblyLabel;
    options.hasNode = true;
  } else if (options.hasNode) {
    const int node = torv::FindNode(doc, options.node);
    if (node < 0) {
      std::fprintf(stderr, "torv-cli: no node labelled \"%s\"\n", torv::Utf16ToUtf8(options.node).c_str());
      return kExitNotFound;
    }
    torv::SelectNode(doc, node);
    if (options.hasRow) {
      // --row names an Indx value, not a position. PositionOfIndex finds where that index stands
      // among the upper list's rows and returns a negative value when it is not found.
      const int64_t position = doc.upper.PositionOfIndex(static_cast<int32_t>(options.row));
      if (position < 0) {
        std::fprintf(stderr, "torv-cli: no upper row with Indx %lld\n", options.row);
        return kExitNotFound;
      }
      torv::SelectUpperRow(doc, position);
    }
  }
  // Pictures and saved images are written after any node and row are chosen, and they print
  // nothing to standard output.
  if (!options.picture.empty()) return WritePicture(options, doc);
  if (!options.saveImagePath.empty()) return SaveImage(options, doc);
  // --color and --no-color force colour on or off; otherwise colour is used only when standard
  // output is a terminal.
  const bool colour = options.colour == 1 || (options.colour == -1 && isatty(fileno(stdout)));
  const auto style = colour ? torv::cli::MarkStyle::AnsiColours : torv::cli::MarkStyle::Tags;
  // Text goes to stdout as the writer hands it over.
  torv::cli::OutputWriter out([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
  if (options.all) {
    // One scan of the strings serves every string node of the run.
    doc.keepStringScan = true;
    const auto format = options.json ? torv::cli::AllFormat::Json : torv::cli::AllFormat::Text;
    // --all returns after WriteAllNodes, so the status and tree below are not printed separately.
    torv::cli::WriteAllNodes(doc, format, style, out);
    return 0;
  }
  if (options.json) {
    // Lists are included only with a chosen node or a disassembly, which sets hasNode.
    torv::cli::WriteJson(doc, options.hasNode, out);
    return 0;
  }
  // Text output has the status facts, a blank line and the tree. With a node, its upper list
  // follows under "[LABEL]", and the lower list follows under "[lower]" when it exists.
  out.Put(torv::cli::FormatStatus(doc) + "\n" + torv::cli::FormatTree(doc));
  if (options.hasNode) {
    out.Put("\n[" + torv::Utf16ToUtf8(options.node) + "]\n");
    torv::cli::WriteList(doc, ListId::Upper, style, out);
    if (doc.lowerExists) {
      out.Put("\n[lower]\n");
      torv::cli::WriteList(doc, ListId::Lower, style, out);
    }
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> args;
  // argv[0] is skipped, and each wide character is copied as one char16_t. On Windows, where
  // wchar_t is 16 bits, the UTF-16 text is kept unchanged.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i], argv[i] + std::wcslen(argv[i]));
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  // Arguments are bytes: one that is not UTF-8 (a file name) is kept whole.
  for (int i = 1; i < argc; ++i) args.push_back(torv::FileNameFromBytes(argv[i]));
  return Run(args);
}
#endif
