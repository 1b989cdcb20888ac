// Locale names from the system's locale data.
#include <windows.h>

#include "platform/locale.h"

namespace torv::platform {

namespace {

// GetLocaleInfoW counts the terminator in its result, so 0 (failure) and 1 (empty text) both give
// an empty string; otherwise the terminator is dropped. Text longer than the 128-unit buffer
// fails.
std::u16string LocaleText(LCID lcid, LCTYPE type) {
  wchar_t text[128] = {};
  const int length = GetLocaleInfoW(lcid, type, text, static_cast<int>(sizeof(text) / sizeof(text[0])));
  if (length <= 1) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length - 1));
}

}  // namespace

LocaleNames EnglishLocaleNames(uint16_t langid) {
  // Each name is empty when the system has no text for this language.
  const LCID lcid = MAKELCID(langid, SORT_DEFAULT);
  return {LocaleText(lcid, LOCALE_SENGLANGUAGE), LocaleText(lcid, LOCALE_SENGCOUNTRY)};
}

}  // namespace torv::platform
