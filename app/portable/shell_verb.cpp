/*
 * Builds the registry key paths of the Explorer verb from a file class, and the command it runs
 * from the program path.
 */
#include "app/portable/shell_verb.h"

namespace torv::shell {

std::u16string VerbKey(std::u16string_view fileClass) {
  return std::u16string(fileClass) + u"\\shell\\" + kVerbName;
}

std::u16string VerbCommandKey(std::u16string_view fileClass) { return VerbKey(fileClass) + u"\\Command"; }

std::u16string VerbCommand(std::u16string_view programPath) {
  return u"\"" + std::u16string(programPath) + u"\" \"%1\"";
}

}  // namespace torv::shell
