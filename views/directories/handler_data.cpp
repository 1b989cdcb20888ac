// The data an exception handler receives after its RVA in the unwind record,
// decoded by what the handler is: the C++ FuncInfo (classic, only where its
// magic number says so) or its compressed form, the C scope table of
// structured exception handling, and the GS cookie data of the
// __GSHandlerCheck family. An unnamed handler's data is probed: a FuncInfo
// magic first, then a FuncInfo4 that decodes cleanly; otherwise only the
// data's address is shown. Counts are cut to the bytes that hold them.
#include <array>

#include "decoders/section_text.h"
#include "document/document.h"
#include "document/text.h"
#include "views/directories/exceptions.h"

namespace torv {

namespace {

constexpr uint64_t kScopeSize = 16;
constexpr uint32_t kExecuteHandler = 1;
constexpr uint32_t kGsEHandler = 1;
constexpr uint32_t kGsUHandler = 2;
constexpr uint32_t kGsHasAlignment = 4;

void AppendWhere(std::u16string& out, SectionNamer& sections, std::u16string_view what, uint32_t rva) {
  out.assign(what);
  if (!sections.Append(out, rva)) out.append(u"no section");
}

// False when the row budget is spent or a scope cannot be read.
bool AddScope(DetailRows& rows, const FileImage& image, SectionNamer& sections, std::u16string& comment,
              uint64_t at, uint64_t index) {
  const auto begin = image.Read<uint32_t>(at);
  const auto end = image.Read<uint32_t>(at + 4);
  const auto handler = image.Read<uint32_t>(at + 8);
  const auto target = image.Read<uint32_t>(at + 12);
  if (!begin || !end || !handler || !target) return false;
  if (!rows.Add(Concat({u"Scope (", DecU(index), u"):"}))) return false;
  AppendWhere(comment, sections, u"", *begin);
  rows.Add(u"    BeginAddress", Hex8(*begin), comment);
  AppendWhere(comment, sections, u"", *end);
  rows.Add(u"    EndAddress", Hex8(*end), comment);
  if (*handler == kExecuteHandler)
    comment.assign(u"EXCEPTION_EXECUTE_HANDLER");
  else
    AppendWhere(comment, sections, *target == 0 ? u"__finally block in " : u"filter in ", *handler);
  rows.Add(u"    HandlerAddress", Hex8(*handler), comment);
  if (*target == 0)
    comment.assign(u"__finally");
  else
    AppendWhere(comment, sections, u"__except block in ", *target);
  return rows.Add(u"    JumpTarget", Hex8(*target), comment);
}

std::u16string GsFlagNames(uint32_t flags) {
  std::u16string names;
  if (flags & kGsEHandler) names += u" EHANDLER";
  if (flags & kGsUHandler) names += u" UHANDLER";
  if (flags & kGsHasAlignment) names += u" HAS_ALIGNMENT";
  return names;
}

// The FuncInfo RVA at `offset`, decoded when the kind (or, unnamed, the
// bytes) say what it is.
void AddCxxRows(DetailRows& rows, const FileImage& image, const HandlerData& data, HandlerKind kind) {
  const auto rva = image.Read<uint32_t>(data.offset);
  if (!rva) return;
  const auto magic = image.Read<uint32_t>(RvaToOffset(image, *rva));
  const bool classic = magic && IsFuncInfoMagic(*magic);
  if (kind == HandlerKind::CxxFuncInfo || kind == HandlerKind::GsCxxFuncInfo ||
      (kind == HandlerKind::Unnamed && classic)) {
    if (classic) AddFuncInfoRows(rows, image, *rva);
    if (kind == HandlerKind::GsCxxFuncInfo && !rows.Full()) AddGsDataRows(rows, image, data.offset + 4);
    return;
  }
  if (kind == HandlerKind::Unnamed && !LooksLikeFuncInfo4(image, *rva)) return;
  AddFuncInfo4Rows(rows, image, *rva, data.functionBegin);
  if (kind == HandlerKind::GsCxxFuncInfo4 && !rows.Full()) AddGsDataRows(rows, image, data.offset + 4);
}

}  // namespace

bool IsFuncInfoMagic(uint32_t magicWord) {
  const uint32_t magic = magicWord & 0x1FFFFFFF;
  return magic >= 0x19930520 && magic <= 0x19930522;
}

std::optional<uint64_t> AddScopeTableRows(DetailRows& rows, const FileImage& image, uint64_t offset) {
  const auto count = image.Read<uint32_t>(offset);
  if (!count) return std::nullopt;
  rows.Add(u"Scope Count", Hex8(*count), DecU(*count));
  const uint64_t scopes = FitCount(image, offset + 4, *count, kScopeSize);
  SectionNamer sections(image);
  std::u16string comment;
  for (uint64_t i = 0; i < scopes; ++i)
    if (!AddScope(rows, image, sections, comment, offset + 4 + i * kScopeSize, i)) return std::nullopt;
  if (scopes < *count) return std::nullopt;
  return offset + 4 + scopes * kScopeSize;
}

void AddGsDataRows(DetailRows& rows, const FileImage& image, uint64_t offset) {
  const auto word = image.Read<uint32_t>(offset);
  if (!word) return;
  rows.Add(u"GS Data:", Hex8(*word));
  rows.Add(u"    Cookie Offset", Hex8(*word & ~7u));
  rows.Add(u"    Flags", HexMin(*word & 7u), GsFlagNames(*word));
  if (!(*word & kGsHasAlignment)) return;
  const auto alignedBase = image.Read<uint32_t>(offset + 4);
  const auto alignment = image.Read<uint32_t>(offset + 8);
  if (!alignedBase || !alignment) return;
  rows.Add(u"    Aligned Base Offset", Hex8(*alignedBase));
  rows.Add(u"    Alignment", Hex8(*alignment));
}

void AddHandlerDataRows(DetailRows& rows, const FileImage& image, const HandlerData& data, HandlerKind kind) {
  switch (kind) {
    case HandlerKind::ScopeTable:
      AddScopeTableRows(rows, image, data.offset);
      return;
    case HandlerKind::GsScopeTable:
      if (const auto after = AddScopeTableRows(rows, image, data.offset)) AddGsDataRows(rows, image, *after);
      return;
    case HandlerKind::GsData:
      AddGsDataRows(rows, image, data.offset);
      return;
    case HandlerKind::Other:
      return;
    case HandlerKind::Unnamed:
    case HandlerKind::CxxFuncInfo:
    case HandlerKind::GsCxxFuncInfo:
    case HandlerKind::CxxFuncInfo4:
    case HandlerKind::GsCxxFuncInfo4:
      AddCxxRows(rows, image, data, kind);
      return;
  }
}

}  // namespace torv
