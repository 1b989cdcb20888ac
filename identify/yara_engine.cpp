#include "identify/yara_engine.h"

#include <yara.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "document/fs_path.h"
#include "document/text.h"

namespace torv {

namespace {

namespace fs = std::filesystem;

// libyara's global state is set up once per process and kept to its end:
// compiled sets may be scanned until the last thread is gone. libyara copies
// up to 512 bytes of every match by default; the views read a match's bytes
// from the file, so one byte is copied, which keeps a string that matches
// everywhere to libyara's match records (at most 1,000,000 per string).
bool InitializeYara() {
  static const bool ready = [] {
    if (yr_initialize() != ERROR_SUCCESS) return false;
    yr_set_configuration_uint32(YR_CONFIG_MAX_MATCH_DATA, 1);
    return true;
  }();
  return ready;
}

std::u16string FromUtf8(const char* text) { return text ? Utf8ToUtf16(text) : std::u16string(); }

std::string Utf8Of(const std::u8string& text) { return std::string(text.begin(), text.end()); }

bool IsRulesFile(const fs::path& path) {
  std::u16string extension = FromFsPath(path.extension());
  for (char16_t& c : extension) c = FoldCase(c);
  return extension == u".yar" || extension == u".yara";
}

// A rules file to compile: the path as the user wrote it (for messages) and
// as a filesystem path.
struct RulesFile {
  std::u16string shown;
  fs::path path;
};

// The files a list of paths names: a folder gives its ".yar" and ".yara"
// files (not those of its subfolders) in name order. A path that cannot be
// read becomes a message.
std::vector<RulesFile> ListRulesFiles(const std::vector<std::u16string>& paths, std::vector<YaraMessage>& messages) {
  std::vector<RulesFile> files;
  for (const std::u16string& shown : paths) {
    const fs::path path = ToFsPath(shown);
    std::error_code error;
    if (fs::is_directory(path, error)) {
      std::vector<fs::path> found;
      fs::directory_iterator it(path, error), end;
      for (; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        if (it->is_regular_file(kindError) && IsRulesFile(it->path())) found.push_back(it->path());
      }
      if (error) {
        messages.push_back({shown, 0, Concat({u"Cannot read the folder: ", Utf8ToUtf16(error.message())}), false});
        continue;
      }
      std::sort(found.begin(), found.end(),
                [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
      if (found.empty()) messages.push_back({shown, 0, u"The folder holds no .yar or .yara files", true});
      for (fs::path& file : found) files.push_back({FromFsPath(file), std::move(file)});
    } else if (fs::is_regular_file(path, error)) {
      files.push_back({shown, path});
    } else {
      messages.push_back({shown, 0, u"Cannot open the rules file or folder", false});
    }
  }
  return files;
}

FILE* OpenForReading(const fs::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

// One libyara compiler that collects its errors and warnings as messages.
class Compiler {
 public:
  Compiler() {
    if (yr_compiler_create(&compiler_) != ERROR_SUCCESS) compiler_ = nullptr;
    if (compiler_) yr_compiler_set_callback(compiler_, &Compiler::OnMessage, this);
  }
  ~Compiler() {
    if (compiler_) yr_compiler_destroy(compiler_);
  }
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  bool Usable() const { return compiler_ != nullptr; }

  // Adds one file into the namespace named after its stem; false when it
  // did not compile (the compiler then takes no more files). Messages go to
  // `messages` unless it is null.
  bool Add(const RulesFile& file, std::vector<YaraMessage>* messages) {
    messages_ = messages;
    current_ = &file;
    FILE* stream = OpenForReading(file.path);
    if (!stream) {
      if (messages) messages->push_back({file.shown, 0, u"Cannot open the rules file", false});
      return false;
    }
    // libyara resolves an include relative to the including file's name, cut
    // at its last '/': the generic form gives it that separator everywhere.
    const std::string name = Utf8Of(file.path.generic_u8string());
    const std::string ns = Utf8Of(file.path.stem().u8string());
    const int errors = yr_compiler_add_file(compiler_, stream, ns.c_str(), name.c_str());
    std::fclose(stream);
    current_ = nullptr;
    return errors == 0;
  }

  YR_RULES* Rules() {
    YR_RULES* rules = nullptr;
    if (yr_compiler_get_rules(compiler_, &rules) != ERROR_SUCCESS) return nullptr;
    return rules;
  }

 private:
  static void OnMessage(int level, const char* fileName, int line, const YR_RULE* rule, const char* message,
                        void* self) {
    auto& compiler = *static_cast<Compiler*>(self);
    if (!compiler.messages_) return;
    YaraMessage out;
    // A message about the file itself names it as the user wrote it; one
    // about an included file names that file.
    const std::string ownName =
        compiler.current_ ? Utf8Of(compiler.current_->path.generic_u8string()) : std::string();
    if (compiler.current_ && (!fileName || ownName == fileName))
      out.file = compiler.current_->shown;
    else
      out.file = FromUtf8(fileName);
    out.line = line;
    out.text = FromUtf8(message);
    out.warning = level == YARA_ERROR_LEVEL_WARNING;
    compiler.messages_->push_back(std::move(out));
  }

  YR_COMPILER* compiler_ = nullptr;
  std::vector<YaraMessage>* messages_ = nullptr;
  const RulesFile* current_ = nullptr;
};

std::u16string ScanErrorText(int error) {
  switch (error) {
    case ERROR_INSUFFICIENT_MEMORY: return u"The scan ran out of memory";
    case ERROR_TOO_MANY_SCAN_THREADS: return u"Too many YARA scans at once";
    case ERROR_TOO_MANY_MATCHES: return u"Too many matches";
    case ERROR_COULD_NOT_MAP_FILE: return u"The file could not be mapped";
    default: return Concat({u"The scan failed with libyara error ", Dec(error)});
  }
}

struct ScanState {
  YaraScanOutcome outcome;
  size_t hitsLeft = 0;
};

std::u16string MetaValue(const YR_META& meta) {
  switch (meta.type) {
    case META_TYPE_INTEGER: return Dec(meta.integer);
    case META_TYPE_BOOLEAN: return meta.integer ? u"true" : u"false";
    default: return FromUtf8(meta.string);
  }
}

YaraRuleHit DescribeRule(YR_SCAN_CONTEXT* context, YR_RULE* rule, ScanState& state) {
  YaraRuleHit hit;
  hit.rule = FromUtf8(rule->identifier);
  hit.ruleNamespace = FromUtf8(rule->ns ? rule->ns->name : nullptr);
  const char* tag = nullptr;
  yr_rule_tags_foreach(rule, tag) {
    if (!hit.tags.empty()) hit.tags += u' ';
    hit.tags += FromUtf8(tag);
  }
  const YR_META* meta = nullptr;
  yr_rule_metas_foreach(rule, meta) hit.meta.emplace_back(FromUtf8(meta->identifier), MetaValue(*meta));
  YR_STRING* string = nullptr;
  yr_rule_strings_foreach(rule, string) {
    std::u16string identifier;
    YR_MATCH* match = nullptr;
    yr_string_matches_foreach(context, string, match) {
      ++hit.stringMatchCount;
      if (state.hitsLeft == 0) {
        state.outcome.truncated = true;
        continue;
      }
      if (identifier.empty()) identifier = FromUtf8(string->identifier);
      --state.hitsLeft;
      hit.strings.push_back({identifier, static_cast<uint64_t>(match->base + match->offset),
                             static_cast<uint32_t>(std::max<int32_t>(match->match_length, 0))});
    }
  }
  return hit;
}

int OnScanMessage(YR_SCAN_CONTEXT* context, int message, void* data, void* self) {
  auto& state = *static_cast<ScanState*>(self);
  if (message == CALLBACK_MSG_RULE_MATCHING)
    state.outcome.rules.push_back(DescribeRule(context, static_cast<YR_RULE*>(data), state));
  else if (message == CALLBACK_MSG_TOO_MANY_MATCHES)
    state.outcome.truncated = true;  // libyara keeps no more matches of that string
  return CALLBACK_CONTINUE;
}

class CompiledRuleSet final : public YaraRuleSet {
 public:
  CompiledRuleSet(YR_RULES* rules, std::vector<YaraMessage> messages)
      : rules_(rules), messages_(std::move(messages)) {}
  ~CompiledRuleSet() override {
    if (rules_) yr_rules_destroy(rules_);
  }
  CompiledRuleSet(const CompiledRuleSet&) = delete;
  CompiledRuleSet& operator=(const CompiledRuleSet&) = delete;

  const std::vector<YaraMessage>& Messages() const override { return messages_; }

  bool HasRules() const override {
    if (!rules_) return false;
    const YR_RULE* rule = nullptr;
    yr_rules_foreach(rules_, rule) return true;
    return false;
  }

  YaraScanOutcome Scan(std::span<const uint8_t> bytes, int32_t timeoutSeconds, size_t maxStringHits,
                       bool firstMatchOnly) const override {
    ScanState state;
    state.hitsLeft = maxStringHits;
    if (!rules_) return state.outcome;
    const int timeout = timeoutSeconds > 0 ? timeoutSeconds : kDefaultYaraTimeoutSeconds;
    static const uint8_t kNoBytes[1] = {};
    const int result = yr_rules_scan_mem(rules_, bytes.empty() ? kNoBytes : bytes.data(), bytes.size(),
                                         SCAN_FLAGS_REPORT_RULES_MATCHING | (firstMatchOnly ? SCAN_FLAGS_FAST_MODE : 0),
                                         &OnScanMessage, &state, timeout);
    if (result == ERROR_SCAN_TIMEOUT)
      state.outcome.timedOut = true;
    else if (result != ERROR_SUCCESS)
      state.outcome.error = ScanErrorText(result);
    return std::move(state.outcome);
  }

 private:
  YR_RULES* rules_;
  std::vector<YaraMessage> messages_;
};

// Everything that decides whether a compiled set is still current: the paths,
// and the name, size and modification time of every file they give.
std::u16string FilesKey(const std::vector<std::u16string>& paths) {
  std::vector<YaraMessage> ignored;
  std::u16string key;
  for (const std::u16string& path : paths) AppendParts(key, {path, u"\n"});
  for (const RulesFile& file : ListRulesFiles(paths, ignored)) {
    std::error_code sizeError, timeError;
    const auto size = fs::file_size(file.path, sizeError);
    const auto time = fs::last_write_time(file.path, timeError).time_since_epoch().count();
    AppendParts(key, {file.shown, u"|"});
    AppendDecU(key, sizeError ? 0 : size);
    key += u'|';
    AppendDec(key, static_cast<int64_t>(time));
    key += u'\n';
  }
  return key;
}

}  // namespace

std::shared_ptr<const YaraRuleSet> CompileYaraRules(const std::vector<std::u16string>& paths) {
  std::vector<YaraMessage> messages;
  if (!InitializeYara()) {
    messages.push_back({u"", 0, u"libyara could not be initialised", false});
    return std::make_shared<CompiledRuleSet>(nullptr, std::move(messages));
  }
  const std::vector<RulesFile> files = ListRulesFiles(paths, messages);
  // libyara's compiler takes nothing more after an error, so a file that
  // fails starts a fresh compiler over the files that compiled before it
  // (again, without repeating their warnings).
  std::vector<const RulesFile*> kept;
  auto compiler = std::make_unique<Compiler>();
  for (const RulesFile& file : files) {
    if (!compiler->Usable()) break;
    if (compiler->Add(file, &messages)) {
      kept.push_back(&file);
      continue;
    }
    compiler = std::make_unique<Compiler>();
    for (const RulesFile* good : kept)
      if (compiler->Usable()) compiler->Add(*good, nullptr);
  }
  YR_RULES* rules = compiler->Usable() ? compiler->Rules() : nullptr;
  if (!compiler->Usable()) messages.push_back({u"", 0, u"libyara could not create a compiler", false});
  return std::make_shared<CompiledRuleSet>(rules, std::move(messages));
}

std::shared_ptr<const YaraRuleSet> CachedYaraRules(const std::vector<std::u16string>& paths) {
  // One compiled set per list of paths, so that the user's rules and the
  // identification rules, used in turn, are not compiled again each time.
  struct Entry {
    std::u16string filesKey;
    std::shared_ptr<const YaraRuleSet> rules;
  };
  constexpr size_t kMostSets = 8;
  static std::mutex mutex;
  static std::map<std::vector<std::u16string>, Entry> sets;
  std::lock_guard<std::mutex> lock(mutex);
  std::u16string filesKey = FilesKey(paths);
  const auto found = sets.find(paths);
  if (found != sets.end() && found->second.filesKey == filesKey) return found->second.rules;
  if (found == sets.end() && sets.size() >= kMostSets) sets.clear();
  Entry& entry = sets[paths];
  entry.rules = CompileYaraRules(paths);
  entry.filesKey = std::move(filesKey);
  return entry.rules;
}

}  // namespace torv
