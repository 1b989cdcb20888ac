// The identification facts' decoders: the Rich toolchain, the linker
// version, the .NET runtime and target framework, the overlay, the entry
// point section and Go's build information. The input is taken as a file;
// an input that does not start with "MZ" is also taken as a directory image
// whose payload the COM descriptor (choice 0) or the certificate table
// (choice 1) points at, so the metadata tables and the certificate rule of
// the overlay are reached from small inputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/harness/directory_image.h"
#include "identify/identification_facts.h"

namespace {

void Decode(const torv::FileImage& image) {
  (void)torv::IdentificationFacts(image);
  (void)torv::ReadGoBuildInfo(image);
  (void)torv::FindOverlay(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  Decode(torv::FileImage{std::vector<uint8_t>(data, data + size)});
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') return 0;
  if (auto image = torv::fuzz::BuildDirectoryImage(data, size, {14, 4}))
    Decode(torv::FileImage{std::move(image->bytes)});
  return 0;
}
