// Files that lie beside the running program (the suspicious-name list).
#pragma once

#include <string>
#include <string_view>

namespace torv::platform {

// The full path of the running program's executable; empty when the system
// cannot tell.
std::u16string ProgramPath();

// `name` in the folder of the running program; empty when that is unknown.
std::u16string BesideProgram(std::u16string_view name);

}  // namespace torv::platform
