// The "File Information" dialog of dossier.dll.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

namespace torv::dossier {

// Runs the modal dialog about the file at `path`, whose bytes as the host
// holds them are `image`. The report is built while the dialog starts; the
// image is not read after that. Returns 1 after OK, 0 after the close box,
// -1 when the dialog cannot be created.
int RunFileInformationDialog(HINSTANCE module, std::u16string path, std::span<const uint8_t> image);

}  // namespace torv::dossier
