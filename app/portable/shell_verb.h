// The Explorer verb "Open in TORV (zuffo)": which registry keys it takes and
// what command they hold.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace torv::shell {

// The file classes that get the verb, in the order they are written and removed.
inline constexpr std::array<std::u16string_view, 4> kVerbClasses = {u"exefile", u"dllfile", u"cplfile", u"ocxfile"};
inline constexpr char16_t kVerbName[] = u"Open in TORV (zuffo)";

// "exefile\shell\Open in TORV (zuffo)" and its "\Command" subkey.
std::u16string VerbKey(std::u16string_view fileClass);
std::u16string VerbCommandKey(std::u16string_view fileClass);
// The command the Explorer runs: the program path and the chosen file, each
// in quotation marks, so that blanks in either path cannot split it and the
// file name can never add arguments.
std::u16string VerbCommand(std::u16string_view programPath);

}  // namespace torv::shell
