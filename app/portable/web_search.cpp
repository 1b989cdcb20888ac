/*
 * Builds browser URLs that look up a cell's text on one of five web services. One table ties each
 * WebLookup to its menu command, menu text and URL base. The text is walked code point by code
 * point: each becomes either unreserved characters or %XX escapes of its UTF-8 bytes, and is
 * appended only while the URL stays within its limit.
 */
#include "app/portable/web_search.h"

#include "app/resources/resource.h"
#include "document/text.h"

namespace torv::shell {

namespace {

struct Service {
  WebLookup lookup;
  uint32_t command;
  std::u16string_view menuText;
  std::u16string_view base;  // the text goes right after it
};

constexpr Service kServices[] = {
    {WebLookup::Google, IDM_SEARCH_GOOGLE, u"Google", u"https://www.google.com/search?q="},
    {WebLookup::Msdn, IDM_SEARCH_MSDN, u"MSDN", u"https://social.msdn.microsoft.com/Search/en-US/?Query="},
    {WebLookup::DomainTools, IDM_WHOIS_DOMAINTOOLS, u"Domaintools", u"http://whois.domaintools.com/"},
    {WebLookup::Robtex, IDM_WHOIS_ROBTEX, u"Robtex", u"https://www.robtex.com/?q="},
    {WebLookup::ThreatCrowd, IDM_WHOIS_THREATCROWD, u"Threatcrowd", u"https://www.threatcrowd.org/domain.php?domain="},
};

// A value missing from the table falls back to the first entry, Google.
const Service& ServiceOf(WebLookup lookup) {
  for (const Service& service : kServices) {
    if (service.lookup == lookup) return service;
  }
  return kServices[0];
}

bool IsUnreserved(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u'.' || c == u'_' || c == u'~';
}

// The escapes of one character (a code point: one unit, or a surrogate pair).
std::u16string EncodeCodePoint(std::u16string_view units) {
  // A single unreserved unit stays as it is; anything else, including a blank, becomes escapes:
  // "é" gives "%C3%A9" and a blank gives "%20".
  if (units.size() == 1 && IsUnreserved(units[0])) return std::u16string(units);
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (unsigned char byte : Utf16ToUtf8(units)) {
    out += u'%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

// Length of the code point at `i`: 2 for a surrogate pair, else 1.
size_t CodePointLength(std::u16string_view text, size_t i) {
  // A high surrogate counts as a pair only when a low one follows it; otherwise the unit is
  // encoded by itself.
  const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF;
  return pair ? 2 : 1;
}

// Appends the encoded text while whole characters fit in `limit`.
void AppendEncoded(std::u16string& out, std::u16string_view text, size_t limit) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = CodePointLength(text, i);
    const std::u16string piece = EncodeCodePoint(text.substr(i, length));
    // Stops at the first code point that would overflow instead of skipping it, so the text is cut
    // at one place and an escape is never split.
    if (out.size() + piece.size() > limit) return;
    out += piece;
    i += length;
  }
}

}  // namespace

std::optional<WebLookup> WebLookupForCommand(uint32_t command) {
  for (const Service& service : kServices) {
    if (service.command == command) return service.lookup;
  }
  return std::nullopt;
}

std::u16string_view WebLookupMenuText(WebLookup lookup) { return ServiceOf(lookup).menuText; }

std::u16string WebLookupUrl(WebLookup lookup, std::u16string_view cellText) {
  // The limit counts the base too, since the encoded text is appended to it.
  std::u16string url(ServiceOf(lookup).base);
  AppendEncoded(url, cellText, kMaxWebLookupUrlLength);
  return url;
}

std::u16string PercentEncode(std::u16string_view text) {
  std::u16string out;
  AppendEncoded(out, text, static_cast<size_t>(-1));
  return out;
}

}  // namespace torv::shell
