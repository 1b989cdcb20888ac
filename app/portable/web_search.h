// Web look-ups of a report cell's text: the context menu's "Search in" and
// "Whois" items. The cell text comes from the inspected file, so it is
// percent-encoded: whatever it holds, it stays one query value (or one path
// segment) and cannot change the host, path or other parameters of the URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torv::shell {

enum class WebLookup { Google, Msdn, DomainTools, Robtex, ThreatCrowd };

// URLs are cut to this many characters (never inside an escape).
inline constexpr size_t kMaxWebLookupUrlLength = 1023;

// The look-up behind a context-menu command (32817, 32822, 32819, 32820,
// 32821), or none.
std::optional<WebLookup> WebLookupForCommand(uint32_t command);

// The menu text of a look-up ("Google", "MSDN", "Domaintools", ...).
std::u16string_view WebLookupMenuText(WebLookup lookup);

// The URL that opens the look-up of `cellText` in the browser:
//   Google       https://www.google.com/search?q=<text>
//   MSDN         https://social.msdn.microsoft.com/Search/en-US/?Query=<text>
//   Domaintools  http://whois.domaintools.com/<text>
//   Robtex       https://www.robtex.com/?q=<text>
//   Threatcrowd  https://www.threatcrowd.org/domain.php?domain=<text>
// with <text> percent-encoded, at most 1023 characters in all.
std::u16string WebLookupUrl(WebLookup lookup, std::u16string_view cellText);

// UTF-8 percent-encoding: the unreserved characters A-Z a-z 0-9 - . _ ~ stay,
// every other byte becomes %XX (upper-case hex). A lone surrogate is encoded
// as U+FFFD.
std::u16string PercentEncode(std::u16string_view text);

}  // namespace torv::shell
