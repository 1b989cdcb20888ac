// libFuzzer target for the file-information report's readers of hostile
// bytes: the import-hash walk, the Authenticode ranges, the version-resource
// reader (through a scratch file, as it reads files by path) and the content
// measures.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "document/file_image.h"
#include "document/text.h"
#include "dossier/report/measures.h"
#include "platform/file_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (2u << 20)) return -1;
  const std::vector<uint8_t> bytes(data, data + size);
  const torv::FileImage image{std::vector<uint8_t>(bytes)};
  (void)torv::dossier::ImportHashList(image);
  (void)torv::dossier::AuthenticodeSha256(bytes);
  (void)torv::dossier::TlshText(bytes);
  (void)torv::dossier::Entropy(bytes);

  static const std::string scratch = "/tmp/torv-report-fuzz-" + std::to_string(getpid()) + ".bin";
  if (FILE* f = std::fopen(scratch.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    static constexpr std::u16string_view kNames[] = {u"FileVersion", u"ProductName", u"OriginalFilename"};
    (void)torv::platform::ReadVersionStrings(torv::Utf8ToUtf16(scratch), kNames);
  }
  return 0;
}
