// Rule sets compiled with libyara and scans of a file's bytes with them: the
// user's own rules ("YARA" node) and the identification rule set
// ("Identification" node). A compiled set is immutable and may be scanned
// from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv {

// Seconds a scan may take when the settings give none.
inline constexpr int32_t kDefaultYaraTimeoutSeconds = 10;

// A compile error or warning, with the rules file and line it was found at.
struct YaraMessage {
  std::u16string file;
  int32_t line = 0;
  std::u16string text;
  bool warning = false;
};

// One match of one of a rule's strings.
struct YaraStringHit {
  std::u16string identifier;  // "$a"
  uint64_t offset = 0;        // file offset of the match
  uint32_t length = 0;        // bytes matched
};

struct YaraRuleHit {
  std::u16string rule;
  std::u16string ruleNamespace;
  std::u16string tags;  // the rule's tags, separated by one space
  // The rule's meta entries in their order: identifier and value as text
  // (integers in decimal, booleans "true"/"false").
  std::vector<std::pair<std::u16string, std::u16string>> meta;
  uint64_t stringMatchCount = 0;       // every string match, also those not kept
  // The value of the first meta entry named `identifier`, or null.
  const std::u16string* Meta(std::u16string_view identifier) const {
    for (const auto& [name, value] : meta)
      if (name == identifier) return &value;
    return nullptr;
  }
  std::vector<YaraStringHit> strings;  // the first matches, up to the scan's bound
};

struct YaraScanOutcome {
  std::vector<YaraRuleHit> rules;  // in the order libyara reported them
  bool timedOut = false;           // the scan stopped at its time-out; `rules` holds what matched so far
  bool truncated = false;          // string matches past the bound were counted, not kept
  std::u16string error;            // why the scan failed (empty when it ran)
};

class YaraRuleSet;

// Compiles the rules at `paths` (rules files, or folders whose ".yar" files
// are compiled in name order). Every file's rules go into a namespace named
// after the file (its name without folder and extension). Errors never
// throw: they become messages, and the files that compiled are kept.
std::shared_ptr<const YaraRuleSet> CompileYaraRules(const std::vector<std::u16string>& paths);

// The compiled set for `paths`, compiled again only when the list, or a file's
// size or modification time, changed since the last call (thread-safe).
std::shared_ptr<const YaraRuleSet> CachedYaraRules(const std::vector<std::u16string>& paths);

class YaraRuleSet {
 public:
  virtual ~YaraRuleSet() = default;
  virtual const std::vector<YaraMessage>& Messages() const = 0;
  // True when at least one rule compiled.
  virtual bool HasRules() const = 0;
  // Scans `bytes` (the whole file) with the set. `timeoutSeconds` <= 0 means
  // the default of 10 s. At most `maxStringHits` string matches are kept in
  // all; later ones are counted only. `firstMatchOnly` is libyara's fast
  // mode: a string that a condition tests only for being there (no count,
  // offset, "at", "in" or "of") records its first match and no more, which
  // bounds libyara's own match records on a file that repeats it.
  virtual YaraScanOutcome Scan(std::span<const uint8_t> bytes, int32_t timeoutSeconds, size_t maxStringHits,
                               bool firstMatchOnly = false) const = 0;
};

}  // namespace torv
