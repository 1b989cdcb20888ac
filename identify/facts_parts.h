// The pieces IdentificationFacts puts together, one unit each: the toolchain
// (Rich header and linker version), the .NET runtime, the overlay and entry
// point, Go's build information. Each appends its findings in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/file_image.h"
#include "identify/identification_facts.h"

namespace torv::facts {

// "0x" and the offset as the views write it ("%08X").
std::u16string OffsetText(uint64_t offset);
// "7.99": bits per byte with two decimals.
std::u16string EntropyText(double bits);

// Compiler and linker products from the Rich header, then the linker version
// of the optional header.
void AddToolchainFacts(const FileImage& image, std::vector<Finding>& out);
// The metadata version and the assembly's target framework.
void AddDotNetFacts(const FileImage& image, std::vector<Finding>& out);
void AddOverlayFact(const FileImage& image, std::vector<Finding>& out);
void AddEntryPointFact(const FileImage& image, std::vector<Finding>& out);
void AddGoFact(const FileImage& image, std::vector<Finding>& out);

inline constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
// True when "PE\0\0" lies at e_lfanew inside the file.
bool HasPeSignature(const FileImage& image);

// The optional header's facts the pieces share; nothing when the NT headers
// (signature, file header, optional header up to its directories) are not
// wholly in the file.
struct OptionalHeaderFacts {
  uint64_t offset = 0;  // file offset of the optional header
  bool pe32plus = false;
  uint64_t imageBase = 0;
  uint32_t entryPoint = 0;
  std::optional<uint32_t> fileAlignment;
  uint32_t directoryCount = 0;  // NumberOfRvaAndSizes
};
std::optional<OptionalHeaderFacts> ReadOptionalHeaderFacts(const FileImage& image, const HeaderLayout& layout);

// A section header's facts, with its raw data where the loader reads it
// (LoaderRawStart), cut to the file.
struct SectionFacts {
  uint64_t header = 0;  // file offset of the 40-byte header
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t sizeOfRawData = 0;
  uint32_t characteristics = 0;
  uint64_t rawBegin = 0;  // [rawBegin, rawEnd) inside the file; empty when the data lies past its end
  uint64_t rawEnd = 0;
};
// The headers 0..NumberOfSections-1 up to the first one that is not wholly in the file.
std::vector<SectionFacts> ReadSections(const FileImage& image, const HeaderLayout& layout,
                                       const OptionalHeaderFacts& header);

}  // namespace torv::facts
