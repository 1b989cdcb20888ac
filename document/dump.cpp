// The save dialog's suggested name for a dump.
#include "document/document.h"

namespace torv {

std::u16string SaveDialogSuggestion(std::u16string_view name) {
  if (name.find_first_of(u"\\/:?\"<>|") != std::u16string_view::npos) return {};
  return std::u16string(name.substr(0, 1023));
}

}  // namespace torv
