/*
 * Turns a Rich entry's product id and build into a tool name. Most ids are found by binary search
 * in kProducts, a constexpr table of id and name pairs. Entries whose build equals
 * kVs2017OverrideBuild never reach that table; they are named by position in kVs2017Products,
 * counted from id 255. Every name returned views a string literal, so it stays valid for the whole
 * run. kProducts must stay sorted by id for the search to work.
 */
#include "decoders/rich_products.h"

#include <algorithm>
#include <array>

namespace torv {

namespace {

// One row of kProducts; the search compares only `id`.
struct Product {
  uint16_t id;
  std::u16string_view name;
};

// Sorted by id.
constexpr std::array<Product, 83> kProducts = {{
    {1, u"Total imports"},
    {4, u"stdlibdll"},
    {6, u"Resource object"},
    {9, u"VB6.0 form object"},
    {10, u"C OBJ, VS 6.0"},
    {11, u"C++ OBJ, VS 6.0"},
    {12, u"oldnames"},
    {13, u"VB6.0 code object"},
    {14, u"MASM 6.13 OBJ"},
    {15, u"MASM 7.x OBJ"},
    {18, u"MASM 6.14 OBJ"},
    {19, u"stdlib"},
    {21, u"C OBJ, VC 6.0"},
    {22, u"C++ OBJ, VC 6.0"},
    {25, u"Import, VS2002 (.NET)"},
    {28, u"C OBJ, VS2002 (.NET)"},
    {29, u"C++ OBJ, VS2002 (.NET)"},
    {42, u"MASM 6.15 OBJ"},
    {48, u"C object, VS2002 (.NET)"},
    {61, u"Linker, VS2002 (.NET)"},
    {63, u"Export, VS2002 (.NET)"},
    {64, u"ASM object, VS2002 (.NET)"},
    {69, u"Resource object, VS2002 (.NET)"},
    {90, u"Linker, VS2003 (.NET)"},
    {92, u"Export, VS2003 (.NET)"},
    {93, u"Import, VS2003 (.NET)"},
    {94, u"Resource object, VS2003 (.NET)"},
    {95, u"C object, VS2003 (.NET)"},
    {96, u"C++ object, VS2003 (.NET)"},
    {109, u"C object, VS2005"},
    {110, u"C++ object, VS2005"},
    {120, u"Linker, VS2005"},
    {122, u"Export, VS2005"},
    {123, u"Import, VS2005"},
    {124, u"Resource object, VS2005"},
    {125, u"ASM object, VS2005"},
    {131, u"C object, VS2008"},
    {132, u"C++ object, VS2008"},
    {137, u"C++ Link-Time Code Generation, VS2008"},
    {138, u"C++ Link-Time Code Generation, VS2008"},
    {145, u"Linker, VS2008"},
    {146, u"Export, VS2008"},
    {147, u"Import, VS2008"},
    {148, u"Resource object, VS2008"},
    {149, u"ASM object, VS2008"},
    {151, u"Resource object"},
    {154, u"Resource object, VS2010"},
    {155, u"Export, VS2010"},
    {156, u"Import, VS2010"},
    {157, u"Linker, VS2010"},
    {158, u"ASM object, VS2010"},
    {170, u"C object, VS2010"},
    {171, u"C++ object, VS2010"},
    {201, u"Resource object, VS2012"},
    {202, u"Export, VS2012"},
    {203, u"Import, VS2012"},
    {204, u"Linker, VS2012"},
    {205, u"ASM object, VS2012"},
    {206, u"C object, VS2012"},
    {207, u"C++ object, VS2012"},
    {219, u"Resource object, VS2013"},
    {220, u"Export, VS2013"},
    {221, u"Import, VS2013"},
    {222, u"Linker, VS2013"},
    {223, u"ASM object, VS2013"},
    {224, u"C object, VS2013"},
    {225, u"C++ object, VS2013"},
    {253, u"Symbol alias object, VS2015"},
    {255, u"Convert resource (cvtres) object, VS2015"},
    {256, u"Export, VS2015"},
    {257, u"Import, VS2015"},
    {258, u"Linker, VS2015"},
    {259, u"ASM object, VS2015"},
    {260, u"C object, VS2015"},
    {261, u"C++ object, VS2015"},
    {262, u"C IL (CvtCIL) conversion object, VS2015"},
    {263, u"C++ IL (CvtCIL) conversion object, VS2015"},
    {264, u"C Link-Time Code Generation (/GL, /LTCG), VS2015"},
    {265, u"C++ Link-Time Code Generation (/GL, /LTCG), VS2015"},
    {267, u"C Profile Guided Optimization (Instrument phase), VS2015"},
    {268, u"C++ Profile Guided Optimization (Instrument phase), VS2015"},
    {269, u"C Profile Guided Optimization (Optimize phase), VS2015"},
    {270, u"C++ Profile Guided Optimization (Optimize phase), VS2015"},
}};

// Build 25834: ids 255..261 in id order.
constexpr uint16_t kVs2017FirstId = 255;
// Position k names id 255 + k, so id 258 is index 3, "Linker, VS2017"; the order must match the
// ids.
constexpr std::array<std::u16string_view, 7> kVs2017Products = {
    u"Resource object, VS2017", u"Export, VS2017", u"Import, VS2017",    u"Linker, VS2017",
    u"ASM object, VS2017",      u"C object, VS2017", u"C++ object, VS2017"};

}  // namespace

std::optional<std::u16string_view> RichProductName(uint16_t productId, uint16_t build) {
  // For this build kProducts is not consulted, so an id it names, such as 1, yields nothing here.
  if (build == kVs2017OverrideBuild) {
    // The accepted ids are 255 through 261: the upper bound 255 + 7 = 262 is excluded. The sum is
    // taken in size_t and cannot wrap.
    if (productId < kVs2017FirstId || productId >= kVs2017FirstId + kVs2017Products.size()) return std::nullopt;
    return kVs2017Products[productId - kVs2017FirstId];
  }
  // Finds the first row whose id is not below `productId`; the comparator takes the row first and
  // the searched id second, as lower_bound passes them.
  const auto it = std::lower_bound(kProducts.begin(), kProducts.end(), productId,
                                   [](const Product& p, uint16_t id) { return p.id < id; });
  // A miss lands past the end or on a larger id: id 2 lands on the row for 4, and id 0 on the row
  // for 1, so both give nothing.
  if (it == kProducts.end() || it->id != productId) return std::nullopt;
  return it->name;
}

}  // namespace torv
