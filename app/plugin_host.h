// The plug-in host: the libraries beside the program (at most five) become
// the items of a "Plugins" menu; picking one loads that library by its full
// path, calls its `Wolf` export with the open file, waits for the threads the
// call started and unloads the library again.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

namespace torv::app {

struct App;

inline constexpr size_t kMaxPlugins = 5;

struct PluginSlot {
  uint32_t command = 0;     // 0 while the slot is empty
  std::u16string fileName;  // as the directory listing gave it, without a folder
};

struct PluginHost {
  std::array<PluginSlot, kMaxPlugins> slots;
  std::u16string folder;  // where the libraries were listed, with a trailing backslash
  HMENU popup = nullptr;
  bool calling = false;   // a plug-in call is running (its dialog pumps our messages)
};

// True for names that end exactly in ".dll" (any letter case), the only files
// that are plug-ins.
bool IsPluginFileName(std::u16string_view name);
// The menu text of a slot: the file name without its last four characters.
std::u16string PluginMenuText(std::u16string_view fileName);

// Lists the plug-ins of the folder into the slots and, when there is at
// least one, inserts the "Plugins" popup at position 1 of the menu bar.
// `folder` empty: the folder of the program's executable. The window lists
// once, when it is created; a later call replaces that listing.
void DiscoverPlugins(App& app, std::u16string folder = {});

// Runs the plug-in whose command identifier is `command`; false when no slot
// has it. A second call while one runs is refused (and counts as handled).
bool InvokePlugin(App& app, uint32_t command);

}  // namespace torv::app
