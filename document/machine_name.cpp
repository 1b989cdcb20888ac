/*
 * Maps a 16-bit machine value to a display name through a fixed table of thirty pairs, scanned
 * from the front on each call. MachineName and IsKnownMachine walk the same table, so a value that
 * IsKnownMachine accepts gets its table name and any other value gets "Unknown".
 */
#include "document/machine_name.h"

#include <array>

namespace torv {

namespace {
struct MachineEntry {
  uint16_t value;
  std::u16string_view name;
};

// The array size must equal the number of entries. Both lookups stop at the first equal value, so
// a repeated value would never reach its later name.
constexpr std::array<MachineEntry, 30> kMachines = {{
    {0x014C, u"Intel 386"},
    {0x0160, u"MIPS big-endian"},
    {0x0162, u"R3000 MIPS little-endian"},
    {0x0166, u"R4000 MIPS little-endian"},
    {0x0168, u"R10000 MIPS little-endian"},
    {0x0169, u"MIPS little-endian WCE v2"},
    {0x0184, u"Alpha AXP"},
    {0x01A2, u"SH3 little-endian"},
    {0x01A3, u"SH3DSP"},
    {0x01A4, u"SH3E little-endian"},
    {0x01A6, u"SH4 little-endian"},
    {0x01A8, u"SH5"},
    {0x01C0, u"ARM Little-Endian"},
    {0x01C2, u"THUMB"},
    {0x01C4, u"ARM Thumb-2 Little-Endian"},
    {0x01D3, u"AM33"},
    {0x01F0, u"IBM PowerPC Little-Endian"},
    {0x01F1, u"POWERPCFP"},
    {0x0200, u"Intel 64"},
    {0x0266, u"MIPS16"},
    {0x0284, u"ALPHA64"},
    {0x0366, u"MIPSFPU"},
    {0x0466, u"MIPSFPU16"},
    {0x0520, u"Infineon"},
    {0x0CEF, u"CEF"},
    {0x0EBC, u"EFI Byte code"},
    {0x8664, u"AMD64 (K8)"},
    {0x9041, u"M32R Little-Endian"},
    {0xAA64, u"ARM 64-bit"},
    {0xC0EE, u"CEE"},
}};
}  // namespace

std::u16string_view MachineName(uint16_t machine) {
  for (const auto& entry : kMachines)
    if (entry.value == machine) return entry.name;
  return u"Unknown";
}

bool IsKnownMachine(uint16_t machine) {
  for (const auto& entry : kMachines)
    if (entry.value == machine) return true;
  return false;
}

}  // namespace torv
