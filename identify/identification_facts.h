// What built, packed or wraps a PE file, as far as the structures TORV
// decodes tell it: the Rich header's toolchain, the linker version, the .NET
// runtime, the overlay, the entry point's section and Go's build
// information. The rule-based findings come from the identification rule set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/file_image.h"

namespace torv {

enum class FindingKind {
  Compiler,
  Linker,
  LanguageRuntime,
  Packer,
  Protector,
  Installer,
  Bundle,         // an archive or script bundle
  DotNetRuntime,
  Overlay,        // data after the last section
  EntryPoint,     // the section that holds the entry point
};

// "compiler", "linker", "language runtime", "packer", "protector",
// "installer", "archive or script bundle", ".NET runtime", "overlay",
// "entry point".
std::u16string_view FindingKindText(FindingKind kind);
// The kind named by a rule's "kind" meta value (the texts above), if any.
std::optional<FindingKind> FindingKindFromText(std::u16string_view text);

struct Finding {
  FindingKind kind = FindingKind::Compiler;
  std::u16string name;
  std::u16string version;   // empty when not known
  std::u16string evidence;  // where it was seen: offset, section, structure
  bool packedHint = false;  // shown in orange: high entropy where code should be
};

// The findings drawn from the decoded structures, in a fixed order.
std::vector<Finding> IdentificationFacts(const FileImage& image);

// Go's build information ("\xff Go buildinf:" header): the Go version and
// the main module's path, read from its structure. Without the header, the
// module information framed by Go's two 16-byte sentinels: the main
// module's path and version, no Go version.
struct GoBuildInfo {
  uint64_t offset = 0;  // file offset of the header, or of the start sentinel
  bool fromHeader = true;
  std::u16string goVersion;      // "go1.21.5"; empty without the header
  std::u16string modulePath;     // "github.com/x/y", empty when not recorded
  std::u16string moduleVersion;  // "v1.2.3", "(devel)"; empty when not recorded
};
std::optional<GoBuildInfo> ReadGoBuildInfo(const FileImage& image);

// The bytes after the end of the last section's raw data (and after the
// certificate table when that lies at the end of the file).
struct OverlayFacts {
  uint64_t offset = 0;
  uint64_t size = 0;
  double entropy = 0;  // bits per byte, 0..8
};
std::optional<OverlayFacts> FindOverlay(const FileImage& image);

}  // namespace torv
