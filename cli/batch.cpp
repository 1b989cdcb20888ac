#include "cli/batch.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "cli/cli_output.h"
#include "cli/output_writer.h"
#include "document/fs_path.h"
#include "document/text.h"
#include "document/utf8.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace torv::cli {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWatchInterval = std::chrono::milliseconds(200);

// Where records go: standard output or a file opened for appending. Each
// record is written and flushed whole, so a stopped run leaves whole lines
// (at worst a last line cut short, which --resume removes).
class RecordOutput {
 public:
  bool Open(const std::u16string& path) {
    if (path.empty()) {
#ifdef _WIN32
      _setmode(_fileno(stdout), _O_BINARY);
#endif
      file_ = stdout;
      return true;
    }
#ifdef _WIN32
    file_ = _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"ab");
#else
    file_ = std::fopen(BytesOfFileName(path).c_str(), "ab");
#endif
    owned_ = file_ != nullptr;
    return file_ != nullptr;
  }
  ~RecordOutput() {
    if (owned_) std::fclose(file_);
  }
  bool Write(const Record& record) { return WriteRecord(file_, record); }

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
};

// One worker thread's file in progress.
struct Slot {
  size_t input = 0;
  Clock::time_point started;
  bool busy = false;
  bool abandoned = false;  // over --max-seconds: its record is written, its result dropped
};

std::string DurationText(double seconds) {
  const long long s = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

class BatchRun {
 public:
  BatchRun(std::vector<BatchInput> inputs, const BatchOptions& options, RecordOutput& output)
      : inputs_(std::move(inputs)), options_(options), output_(output), progress_(isatty(fileno(stderr)) != 0) {}

  // Runs every input; true when every record was written.
  bool Run(unsigned jobs) {
    started_ = Clock::now();
    std::unique_lock lock(mutex_);
    for (unsigned i = 0; i < jobs && i < inputs_.size(); ++i) StartWorker();
    while (finished_ < inputs_.size() && !outputFailed_) {
      wake_.wait_for(lock, kWatchInterval);
      AbandonLateFiles();
      if (progress_) ShowProgress();
    }
    std::vector<std::thread> threads = std::move(threads_);
    lock.unlock();
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
    if (progress_) std::fputs("\r\x1b[K", stderr);
    return !outputFailed_;
  }

  size_t Finished() const { return finished_; }
  size_t Errors() const { return errors_; }
  size_t Abandoned() const { return abandoned_; }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

 private:
  void StartWorker() {
    auto slot = std::make_shared<Slot>();
    slots_.push_back(slot);
    threads_.emplace_back([this, slot] { Work(*slot); });
  }

  void Work(Slot& slot) {
    for (;;) {
      size_t index;
      {
        const std::lock_guard lock(mutex_);
        if (slot.abandoned || next_ >= inputs_.size() || outputFailed_) return;
        index = next_++;
        slot.input = index;
        slot.started = Clock::now();
        slot.busy = true;
      }
      Record record = BuildRecord(inputs_[index], options_.request);
      const std::lock_guard lock(mutex_);
      if (slot.abandoned) return;  // its error record went out already
      slot.busy = false;
      Finish(record);
    }
  }

  // Called with the lock held.
  void Finish(const Record& record) {
    ++finished_;
    errors_ += record.error;
    if (!output_.Write(record)) outputFailed_ = true;
    wake_.notify_all();
  }

  // A file over --max-seconds gets its error record now; its thread is left
  // to end on its own (its result is dropped) and a new worker takes its place.
  void AbandonLateFiles() {
    const auto now = Clock::now();
    const size_t count = slots_.size();
    for (size_t i = 0; i < count; ++i) {
      Slot& slot = *slots_[i];
      if (!slot.busy || slot.abandoned || std::chrono::duration<double>(now - slot.started).count() <= options_.maxSeconds)
        continue;
      slot.abandoned = true;
      ++abandoned_;
      threads_[i].detach();
      char reason[96];
      std::snprintf(reason, sizeof reason, "took longer than --max-seconds (%g s)", options_.maxSeconds);
      Finish(ErrorRecord(inputs_[slot.input].text, reason));
      StartWorker();
    }
  }

  void ShowProgress() {
    const double seconds = Seconds();
    const double rate = seconds > 0 ? static_cast<double>(finished_) / seconds : 0;
    const double left = rate > 0 ? static_cast<double>(inputs_.size() - finished_) / rate : 0;
    std::fprintf(stderr, "\r%zu/%zu files, %.1f files/s, %zu errors, %s left\x1b[K", finished_, inputs_.size(), rate,
                 errors_, rate > 0 ? DurationText(left).c_str() : "?");
    std::fflush(stderr);
  }

  const std::vector<BatchInput> inputs_;
  const BatchOptions& options_;
  RecordOutput& output_;
  const bool progress_;
  Clock::time_point started_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Slot>> slots_;  // slots_[i] belongs to threads_[i]
  std::vector<std::thread> threads_;
  size_t next_ = 0;
  size_t finished_ = 0;
  size_t errors_ = 0;
  size_t abandoned_ = 0;
  bool outputFailed_ = false;
};

std::vector<BatchInput> CollectInputs(const BatchOptions& options) {
  std::vector<BatchInput> inputs;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    const std::u16string& argument = options.inputs[i];
    if (argument == u"-" && i < options.literalInputsFrom)
      AddInputsFromLines(std::cin, inputs);
    else
      AddInputs(ToFsPath(argument), inputs);
  }
  return inputs;
}

std::vector<BatchInput> WithoutRecorded(std::vector<BatchInput> inputs, const std::vector<std::u16string>& recorded) {
  const std::unordered_set<std::u16string> done(recorded.begin(), recorded.end());
  std::vector<BatchInput> rest;
  for (BatchInput& input : inputs)
    if (!done.count(input.text)) rest.push_back(std::move(input));
  return rest;
}

int ListInputs(const std::vector<BatchInput>& inputs) {
  RecordOutput output;
  output.Open(u"");
  for (const BatchInput& input : inputs) {
    Record record;
    if (input.error.empty()) {
      OutputWriter out([&](std::string_view piece) { record.line += piece; });
      out.Put("{\"path\": ");
      out.PutJsonPath(input.text);
      out.Put("}\n");
    } else {
      record = ErrorRecord(input.text, input.error);
    }
    if (!output.Write(record)) return kBatchExitOutputFailed;
  }
  return kBatchExitOk;
}

}  // namespace

namespace {

// Every record begins {"path": "...": the path is read from the first bytes
// of its line, so a record of many megabytes costs nothing to resume.
constexpr size_t kRecordHead = size_t{1} << 16;
constexpr std::string_view kPathKey = "{\"path\": ";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The JSON string literal that starts at `at`, as UTF-16: each "\uXXXX" is
// one code unit, so that a path's lone-surrogate escapes come back as they
// were written (general JSON readers refuse them). Nothing when the literal
// is malformed or runs past the text.
std::optional<std::u16string> JsonStringAt(std::string_view text, size_t at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::u16string out;
  for (size_t i = at + 1; i < text.size();) {
    const char c = text[i];
    if (c == '"') return out;
    if (c != '\\') {
      const Utf8Step step = DecodeUtf8At(text, i);
      if (step.codePoint == kNotUtf8) return std::nullopt;  // never written so
      if (step.codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(step.codePoint));
      } else {
        out.push_back(static_cast<char16_t>(0xD800 + ((step.codePoint - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (step.codePoint & 0x3FF)));
      }
      i += step.length;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const char escaped = text[i + 1];
    i += 2;
    switch (escaped) {
      case '"': out.push_back(u'"'); break;
      case '\\': out.push_back(u'\\'); break;
      case '/': out.push_back(u'/'); break;
      case 'b': out.push_back(u'\b'); break;
      case 'f': out.push_back(u'\f'); break;
      case 'n': out.push_back(u'\n'); break;
      case 'r': out.push_back(u'\r'); break;
      case 't': out.push_back(u'\t'); break;
      case 'u': {
        if (i + 4 > text.size()) return std::nullopt;
        uint32_t unit = 0;
        for (size_t k = 0; k < 4; ++k) {
          const int digit = HexDigit(text[i + k]);
          if (digit < 0) return std::nullopt;
          unit = (unit << 4) | static_cast<uint32_t>(digit);
        }
        out.push_back(static_cast<char16_t>(unit));
        i += 4;
        break;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;  // the path runs past the head: the file is done again
}

void AddPathOf(const std::string& head, std::vector<std::u16string>& paths) {
  if (head.compare(0, kPathKey.size(), kPathKey) != 0) return;
  if (auto path = JsonStringAt(head, kPathKey.size())) paths.push_back(std::move(*path));
}

}  // namespace

bool ReadRecordedPaths(const std::u16string& output, std::vector<std::u16string>& paths) {
  const fs::path path = ToFsPath(output);
  std::error_code ec;
  if (!fs::exists(path, ec)) return !ec;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string head;      // the first bytes of the line being read
  uintmax_t read = 0;    // bytes read so far
  uintmax_t whole = 0;   // bytes up to the end of the last whole line
  std::vector<char> buffer(size_t{1} << 16);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    const size_t got = static_cast<size_t>(in.gcount());
    for (size_t at = 0; at < got;) {
      const char* found = static_cast<const char*>(std::memchr(buffer.data() + at, '\n', got - at));
      const size_t end = found ? static_cast<size_t>(found - buffer.data()) : got;
      head.append(buffer.data() + at, std::min(end - at, kRecordHead - std::min(kRecordHead, head.size())));
      if (!found) break;
      whole = read + end + 1;
      AddPathOf(head, paths);
      head.clear();
      at = end + 1;
    }
    read += got;
  }
  in.close();
  // A last line without its line break was cut short: it goes, and is done again.
  if (fs::file_size(path, ec) != whole && !ec) fs::resize_file(path, whole, ec);
  return !ec;
}

int RunBatch(const BatchOptions& options) {
  std::vector<BatchInput> inputs = CollectInputs(options);
  if (options.listOnly) return ListInputs(inputs);
  const size_t listed = inputs.size();
  if (options.resume && !options.output.empty()) {
    std::vector<std::u16string> recorded;
    if (!ReadRecordedPaths(options.output, recorded)) {
      std::fprintf(stderr, "torv-cli: cannot read %s to resume\n", Utf16ToUtf8(options.output).c_str());
      return kBatchExitOutputFailed;
    }
    inputs = WithoutRecorded(std::move(inputs), recorded);
  }
  const size_t skipped = listed - inputs.size();
  RecordOutput output;
  if (!output.Open(options.output)) {
    std::fprintf(stderr, "torv-cli: cannot write %s\n", Utf16ToUtf8(options.output).c_str());
    return kBatchExitOutputFailed;
  }
  const unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  BatchRun run(std::move(inputs), options, output);
  const bool written = run.Run(jobs);
  const double seconds = run.Seconds();
  std::fprintf(stderr, "torv-cli: %zu records (%zu errors, %zu over --max-seconds), %zu already recorded, %.1f s, %.1f files/s\n",
               run.Finished(), run.Errors(), run.Abandoned(), skipped, seconds,
               seconds > 0 ? static_cast<double>(run.Finished()) / seconds : 0.0);
  if (!written) std::fprintf(stderr, "torv-cli: cannot write the records\n");
  const int code = written ? kBatchExitOk : kBatchExitOutputFailed;
  if (run.Abandoned() > 0) {
    // Threads still busy with files over the time bound: end without waiting.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace torv::cli
