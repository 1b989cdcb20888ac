// TimeDateStamp texts shared by every view that shows one.
#pragma once

#include <cstdint>
#include <string>

namespace torv {

class FileImage;

struct StampText {
  std::u16string comment;  // "Tue, 05 Mar 2019 10:22:13 UTC (5 years, ... ago)"
  bool future = false;
};

// The stamp as a UTC date with its age relative to `now` (seconds since 1970).
StampText FormatTimeStamp(uint32_t stamp, int64_t now);
// The same against the platform's current time.
StampText FormatTimeStamp(uint32_t stamp);
// "%a, %d %b %Y %H:%M:%S UTC" of the stamp, "C" locale names.
std::u16string UtcDateText(uint32_t stamp);
// "1 year, 2 days and 3 seconds ago", "less than a second ago", or "-" when negative.
std::u16string AgeText(double seconds);
// True when the debug directory holds a reproducible-build entry (type 16).
bool IsReproducibleBuild(const FileImage& image);

}  // namespace torv
