// English names of the language and country of a Windows language ID
// (LANGID), as the resource views show them.
#pragma once

#include <cstdint>
#include <string>

namespace torv::platform {

struct LocaleNames {
  std::u16string language;  // "English"; empty when the system knows none
  std::u16string country;   // "United States"; empty when the system knows none
};

// Windows asks the system's locale data (GetLocaleInfoW); elsewhere a table
// built into the program answers with the same texts for the IDs Windows knows.
LocaleNames EnglishLocaleNames(uint16_t langid);

}  // namespace torv::platform
