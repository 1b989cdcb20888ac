// Save, Save As and Dump: the FileImage (or a slice of it) written to disk
// through a temporary file, so a failed write never destroys the target.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/app.h"

namespace torv::app {

// Save (2003): the bytes over the open file. True when they were written;
// the document is then no longer modified (its history stays).
bool SaveCommand(App& app);
// Save As (2002): the bytes to a file the user names.
void SaveAsCommand(App& app);
// Dump (32825): the region of the focused upper row, where the view has one.
void DumpCommand(App& app);
// Asks for a file name (starting from the suggestion) and writes the bytes.
bool SaveBufferAs(App& app, std::u16string_view suggestedName, std::span<const uint8_t> bytes);

}  // namespace torv::app
