/*
 * Turns a 32-bit TimeDateStamp, seconds since 1970 in UTC, into a calendar date and an age, and
 * looks for a reproducible-build entry in an image's debug directory. FormatTimeStamp joins
 * UtcDateText, which converts the day count to a date, with AgeText, which breaks the gap to the
 * current time into units.
 */
#include "document/time_stamp.h"

#include <array>
#include <vector>

#include "document/file_image.h"
#include "document/text.h"
#include "platform/platform.h"

namespace torv {

namespace {
constexpr std::array<std::u16string_view, 7> kDays = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
constexpr std::array<std::u16string_view, 12> kMonths = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// Two digits for values under 100: 7 gives "07", 23 stays "23".
std::u16string Two(uint64_t v) { return v < 10 ? u"0" + DecU(v) : DecU(v); }

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Counting from 0000-03-01 puts each leap day at the end of its year. Trace for day 0: days
  // 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, so day 1, month 1 and year 369 + 1600 + 1
  // = 1970.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}
}  // namespace

std::u16string UtcDateText(uint32_t stamp) {
  const int64_t days = stamp / 86400;
  const uint32_t secondOfDay = stamp % 86400;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  // Day 0, 1970-01-01, was a Thursday, index 4 of kDays; days is never negative because the stamp
  // is unsigned.
  std::u16string text(kDays[static_cast<size_t>((days + 4) % 7)]);
  text += u", " + Two(day) + u" " + std::u16string(kMonths[month - 1]) + u" " + Dec(year) + u" ";
  text += Two(secondOfDay / 3600) + u":" + Two(secondOfDay / 60 % 60) + u":" + Two(secondOfDay % 60) + u" UTC";
  return text;
}

std::u16string AgeText(double x) {
  if (x < 0) return u"-";
  if (x < 1) return u"less than a second ago";
  struct Unit {
    uint64_t count;
    std::u16string_view singular, plural;
  };
  std::array<Unit, 5> units = {{{0, u"year", u"years"},
                                {0, u"day", u"days"},
                                {0, u"hour", u"hours"},
                                {0, u"minute", u"minutes"},
                                {0, u"second", u"seconds"}}};
  double rest = x;
  // A year here is 31556952 seconds, 365.2425 days. Trace for 90061: 1 day, rest 3661, 1 hour,
  // rest 61, 1 minute, then 1 second, giving "1 day, 1 hour, 1 minute and 1 second ago".
  static constexpr std::array<double, 4> kSeconds = {31556952.0, 86400.0, 3600.0, 60.0};
  for (size_t i = 0; i < kSeconds.size(); ++i) {
    units[i].count = static_cast<uint64_t>(rest / kSeconds[i]);
    rest -= static_cast<double>(units[i].count) * kSeconds[i];
  }
  units[4].count = static_cast<uint64_t>(rest + 0.5);
  // The last unit that is not zero is joined with " and ", the earlier ones with ", ".
  size_t lastNonZero = units.size();
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i].count != 0) lastNonZero = i;
  std::u16string text;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].count == 0) continue;
    if (!text.empty()) text += i == lastNonZero ? u" and " : u", ";
    text += DecU(units[i].count) + u" " + std::u16string(units[i].count == 1 ? units[i].singular : units[i].plural);
  }
  if (!text.empty()) text += u" ago";
  return text;
}

StampText FormatTimeStamp(uint32_t stamp, int64_t now) {
  // Negative when the stamp lies after `now`; AgeText then gives "-" and `future` is set.
  const double age = static_cast<double>(now - static_cast<int64_t>(stamp));
  StampText result;
  result.comment = UtcDateText(stamp) + u" (" + AgeText(age) + u")";
  result.future = age < 0;
  return result;
}

StampText FormatTimeStamp(uint32_t stamp) { return FormatTimeStamp(stamp, platform::CurrentUnixTime()); }

bool IsReproducibleBuild(const FileImage& image) {
  // e_lfanew at 0x3C locates the NT headers; a read outside the image yields nothing, and each
  // such case returns false.
  const auto lfanew = image.Read<uint32_t>(0x3C);
  if (!lfanew || uint64_t{*lfanew} + 26 > image.Size()) return false;
  const uint64_t nt = *lfanew;
  if (image.Read<uint32_t>(nt) != 0x00004550u) return false;
  // The debug entry of the optional header's data directory sits 0xB8 into the NT headers of a
  // PE32+ image and 0xA8 into those of a PE32 one.
  const uint64_t directory = nt + (image.is64 ? 0xB8 : 0xA8);
  const auto rva = image.Read<uint32_t>(directory);
  const auto size = image.Read<uint32_t>(directory + 4);
  if (!rva || !size || *size == 0) return false;
  const uint64_t offset = RvaToOffset(image, *rva);
  if (!image.SafeRange(offset, 28)) return false;
  // Entries are 28 bytes with their Type field at offset 12; a directory size of 60 gives 2
  // entries.
  const uint32_t entries = *size / 28;
  for (uint32_t i = 0; i < entries; ++i) {
    const auto type = image.Read<uint32_t>(offset + uint64_t{i} * 28 + 12);
    if (!type) return false;
    if (*type == 16) return true;
  }
  return false;
}

}  // namespace torv
