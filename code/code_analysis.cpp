// Function walks, the linear sweep, and the call-site analysis.
#include "code/code_analysis.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "document/file_image.h"

namespace torv {

namespace {

// Instructions decoded by one analysis at most: the walks and the sweep of a
// gigabyte of code stop here, with the lists saying where.
constexpr uint64_t kAnalysisBudget = 24'000'000;
// The bytes one decode looks at.
constexpr uint32_t kWindow = 16;

// Both RVAs must fall in one section; an RVA outside every section never counts as the same, even
// against itself.
bool SameSection(const CodeFacts& facts, uint32_t a, uint32_t b) {
  const CodeSection* s = facts.SectionOf(a);
  return s != nullptr && s == facts.SectionOf(b);
}

void SortByAddress(FunctionListing& listing) {
  auto& in = listing.instructions;
  // A listing already in address order, as the known-size walk gives, is left as it is.
  if (std::is_sorted(in.begin(), in.end(), [](const Instruction& a, const Instruction& b) { return a.va < b.va; }))
    return;
  // Sorting a permutation of indices lets the texts, when present, follow the instructions into
  // the same order.
  std::vector<uint32_t> order(in.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return in[a].va < in[b].va; });
  std::vector<Instruction> sorted;
  sorted.reserve(in.size());
  for (uint32_t i : order) sorted.push_back(in[i]);
  in = std::move(sorted);
  if (!listing.texts.empty()) {
    std::vector<std::string> texts;
    texts.reserve(order.size());
    for (uint32_t i : order) texts.push_back(std::move(listing.texts[i]));
    listing.texts = std::move(texts);
  }
}

// Builds one listing: DecodeAt appends each decoded instruction and, with withTexts, its text, so
// both vectors stay the same length.
struct Walker {
  const FileImage& image;
  const CodeFacts& facts;
  CodeDecoder& decoder;
  bool withTexts;
  FunctionListing listing;
  std::string text;

  // Decodes at rva; false when no file data lies there.
  bool DecodeAt(uint32_t rva, Instruction& out) {
    const auto bytes = facts.BytesAt(image, rva, kWindow);
    if (bytes.empty()) return false;
    // The decoder is given the absolute address, image base plus RVA, so its targets come back as
    // addresses that RvaOf maps back.
    out = decoder.Decode(bytes, facts.imageBase + rva, withTexts ? &text : nullptr);
    listing.instructions.push_back(out);
    if (withTexts) listing.texts.push_back(text);
    return true;
  }
};

}  // namespace

FunctionListing WalkFunction(const FileImage& image, const CodeFacts& facts, CodeDecoder& decoder, uint32_t rva,
                             uint32_t knownSize, bool withTexts, uint32_t limit) {
  Walker w{image, facts, decoder, withTexts, {}, {}};
  // The decoder's state is reset before any walk; the flow walk also resets it at the start of
  // every path.
  decoder.ResetState();
  Instruction in;
  if (knownSize > 0) {
    // `at` is 64-bit so rva + knownSize cannot wrap, and the walk stops at the end of the 32-bit
    // RVA range.
    for (uint64_t at = rva; at < uint64_t{rva} + knownSize && at <= UINT32_MAX;) {
      if (w.listing.instructions.size() >= limit) {
        w.listing.cut = true;
        break;
      }
      // A decode fails only where BytesAt gives no bytes, e.g. past a section's raw data, which
      // ends the listing short of knownSize.
      if (!w.DecodeAt(static_cast<uint32_t>(at), in)) break;
      at += in.length;
    }
    return std::move(w.listing);
  }
  // Without a size, pending holds path starts still to decode and visited ends a path at any
  // address decoded before, so overlapping paths are listed once.
  std::unordered_set<uint32_t> visited;
  std::vector<uint32_t> pending{rva};
  uint64_t reached = rva;  // the end of the furthest instruction so far
  while (!pending.empty() && !w.listing.cut) {
    uint32_t pc = pending.back();
    pending.pop_back();
    decoder.ResetState();
    while (true) {
      if (!visited.insert(pc).second) break;
      if (w.listing.instructions.size() >= limit) {
        w.listing.cut = true;
        break;
      }
      if (!w.DecodeAt(pc, in)) break;
      const uint64_t next = uint64_t{pc} + in.length;
      reached = std::max(reached, next);
      // A next address past the 32-bit range ends this path.
      if (next > UINT32_MAX) break;
      std::optional<uint32_t> targetRva;
      if (in.target) targetRva = facts.RvaOf(*in.target);
      if (in.flow == Flow::Return || in.flow == Flow::Stop) break;
      // A conditional branch adds its target only when it lies at or after the start and in the
      // start's section; the path then goes on with the fall-through.
      if (in.flow == Flow::Branch && targetRva && *targetRva >= rva && SameSection(facts, rva, *targetRva))
        pending.push_back(*targetRva);
      // An unconditional jump ends the path; its target is followed only between the start and the
      // furthest byte reached, e.g. a loop jumping back, so a jump out of the function is not
      // followed.
      if (in.flow == Flow::Jump) {
        if (targetRva && *targetRva >= rva && *targetRva < reached) pending.push_back(*targetRva);
        break;
      }
      pc = static_cast<uint32_t>(next);
    }
  }
  // Paths are taken from a stack in no address order, so the listing is ordered here.
  SortByAddress(w.listing);
  return std::move(w.listing);
}

FunctionListing LinearListing(const FileImage& image, const CodeFacts& facts, CodeDecoder& decoder, uint32_t rva,
                              uint32_t count) {
  Walker w{image, facts, decoder, true, {}, {}};
  decoder.ResetState();
  Instruction in;
  uint64_t at = rva;
  // Stops after `count` instructions, at the end of the RVA range, or where no file bytes lie.
  while (w.listing.instructions.size() < count && at <= UINT32_MAX && w.DecodeAt(static_cast<uint32_t>(at), in))
    at += in.length;
  return std::move(w.listing);
}

// Finish sorts sites by slot, so equal_range gives the half-open index range of one slot's sites;
// a slot with no sites gives an empty range.
std::pair<size_t, size_t> CodeAnalysis::SitesOf(uint32_t slot) const {
  const auto range = std::equal_range(sites.begin(), sites.end(), ImportCallSite{0, slot},
                                      [](const ImportCallSite& a, const ImportCallSite& b) { return a.slot < b.slot; });
  return {static_cast<size_t>(range.first - sites.begin()), static_cast<size_t>(range.second - sites.begin())};
}

namespace {

// One direct call: the calling instruction's RVA and the RVA it calls.
struct CallEdge {
  uint32_t site = 0, target = 0;
};

class Analyser {
 public:
  Analyser(const FileImage& image, const CodeFacts& facts, CodeDecoder& decoder, size_t maxSites)
      : image_(image), facts_(facts), decoder_(decoder), maxSites_(maxSites) {}

  // WalkReached follows the edges WalkListed recorded, the sweep spends what budget is left, and
  // Finish sorts and counts what all three found, so the order matters.
  CodeAnalysis Run() {
    // Both lists are sized to the address list first, so they stay one entry per address even when
    // the budget cuts the run.
    result_.callsOut.assign(facts_.addresses.size(), 0);
    result_.called.assign(facts_.addresses.size(), 0);
    WalkListed();
    WalkReached();
    Sweep();
    Finish();
    return std::move(result_);
  }

 private:
  // Once cut, every later Spend fails, so each step stops early; cutAt keeps the RVA of the work
  // that was refused.
  bool Spend(uint64_t instructions, uint32_t at) {
    if (result_.cut) return false;
    if (spent_ + instructions > kAnalysisBudget) {
      result_.cut = true;
      result_.cutAt = at;
      return false;
    }
    spent_ += instructions;
    return true;
  }

  // Records what one instruction says; returns whether it is a call.
  bool Note(const Instruction& in) {
    // Instructions whose address has no RVA are ignored.
    const auto site = facts_.RvaOf(in.va);
    if (!site) return false;
    // A memory operand landing on an import slot records a site whatever the instruction's flow,
    // so a jump or a load through the slot counts too.
    if (in.throughMemory && in.reference) {
      if (const auto slot = facts_.RvaOf(*in.reference))
        if (const ImportSlot* import = facts_.ImportAt(*slot); import && sites_.size() < maxSites_)
          sites_.push_back({*site, static_cast<uint32_t>(import - facts_.imports.data())});
    }
    if (in.flow != Flow::Call) return false;
    // Only calls with a target that has an RVA make an edge, but an indirect call still counts as
    // a call in the result.
    if (in.target && edges_.size() < maxSites_)
      if (const auto target = facts_.RvaOf(*in.target)) edges_.push_back({*site, *target});
    return true;
  }

  void WalkOne(uint32_t rva, uint32_t size, uint32_t* callsOut) {
    // Spending zero only checks whether the budget is already spent; the walk's instructions are
    // charged after it, so the walk that crosses the budget is done but not noted.
    if (!Spend(0, rva)) return;
    FunctionListing f = WalkFunction(image_, facts_, decoder_, rva, size, false);
    if (!Spend(f.instructions.size(), rva)) return;
    uint32_t calls = 0;
    for (const Instruction& in : f.instructions) calls += Note(in) ? 1 : 0;
    if (callsOut) *callsOut = calls;
  }

  void WalkListed() {
    for (size_t i = 0; i < facts_.addresses.size() && !result_.cut; ++i) {
      const CodeAddress& a = facts_.addresses[i];
      WalkOne(a.rva, a.size, &result_.callsOut[i]);
    }
  }

  // Functions the listed ones call that no table names (x86 above all).
  void WalkReached() {
    // edges_ grows while this loop runs, since each WalkOne records the calls it finds, so
    // functions reached only through reached functions are walked too; the index survives
    // reallocation where an iterator would not.
    std::unordered_set<uint32_t> walked;
    for (size_t next = 0; next < edges_.size() && !result_.cut; ++next) {
      const uint32_t target = edges_[next].target;
      const CodeSection* s = facts_.SectionOf(target);
      // Skipped: targets outside an executable section, targets that are listed addresses, which
      // WalkListed walked, and targets walked before.
      if (!s || !s->Executable() || facts_.AddressAt(target) || !walked.insert(target).second) continue;
      WalkOne(target, 0, nullptr);
    }
  }

  // Decodes each executable section end to end, each instruction right after the last, so code no
  // walk reached is noted too; sites and edges found twice are removed in Finish.
  void Sweep() {
    for (const CodeSection& s : facts_.sections) {
      if (!s.Executable()) continue;
      decoder_.ResetState();
      // Only rawSize bytes are swept, the part of the section the file backs.
      for (uint64_t at = s.va; at < uint64_t{s.va} + s.rawSize && !result_.cut;) {
        const uint32_t rva = static_cast<uint32_t>(at);
        const auto bytes = facts_.BytesAt(image_, rva, kWindow);
        if (bytes.empty() || !Spend(1, rva)) break;
        const Instruction in = decoder_.Decode(bytes, facts_.imageBase + rva, nullptr);
        Note(in);
        at += in.length;
      }
    }
  }

  void Finish() {
    // A list that reached maxSites may have dropped entries, so the analysis counts as cut; cutAt
    // keeps a budget cut's RVA and otherwise takes the last site kept.
    if (sites_.size() >= maxSites_ || edges_.size() >= maxSites_) {
      result_.cut = true;
      if (result_.cutAt == 0 && !sites_.empty()) result_.cutAt = sites_.back().rva;
    }
    // Slot then address is the order SitesOf searches by; the walks and the sweep find the same
    // sites, and unique keeps one of each.
    std::sort(sites_.begin(), sites_.end(), [](const ImportCallSite& a, const ImportCallSite& b) {
      return a.slot != b.slot ? a.slot < b.slot : a.rva < b.rva;
    });
    sites_.erase(std::unique(sites_.begin(), sites_.end(),
                             [](const ImportCallSite& a, const ImportCallSite& b) {
                               return a.slot == b.slot && a.rva == b.rva;
                             }),
                 sites_.end());
    result_.sites = std::move(sites_);
    std::sort(edges_.begin(), edges_.end(),
              [](const CallEdge& a, const CallEdge& b) { return a.site != b.site ? a.site < b.site : a.target < b.target; });
    edges_.erase(std::unique(edges_.begin(), edges_.end(),
                             [](const CallEdge& a, const CallEdge& b) { return a.site == b.site && a.target == b.target; }),
                 edges_.end());
    // called counts distinct call sites per listed address, since edges are unique by site and
    // target; a target that is not a listed address is not counted.
    for (const CallEdge& e : edges_) {
      // addresses is sorted by RVA, as MergeMentions builds it.
      const auto it = std::lower_bound(facts_.addresses.begin(), facts_.addresses.end(), e.target,
                                       [](const CodeAddress& a, uint32_t value) { return a.rva < value; });
      if (it != facts_.addresses.end() && it->rva == e.target) ++result_.called[it - facts_.addresses.begin()];
    }
  }

  const FileImage& image_;
  const CodeFacts& facts_;
  CodeDecoder& decoder_;
  size_t maxSites_;
  uint64_t spent_ = 0;
  std::vector<ImportCallSite> sites_;
  std::vector<CallEdge> edges_;
  CodeAnalysis result_;
};

}  // namespace

CodeAnalysis AnalyseCode(const FileImage& image, const CodeFacts& facts, CodeDecoder& decoder, size_t maxSites) {
  return Analyser(image, facts, decoder, maxSites).Run();
}

}  // namespace torv
