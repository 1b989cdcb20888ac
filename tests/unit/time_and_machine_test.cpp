/*
 * Checks the text helpers for PE header values: AgeText's relative-age wording, FormatTimeStamp's
 * UTC date with age and future flag, IsReproducibleBuild's search of the debug directory, and
 * MachineName's lookup. Each test feeds fixed inputs and compares the exact text or result.
 */
#include <gtest/gtest.h>

#include "document/file_image.h"
#include "document/machine_name.h"
#include "document/text.h"
#include "document/time_stamp.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;
using test::SectionSpec;

TEST(AgeText, UnitsSeparatorsAndRounding) {
  struct Case {
    double seconds;
    std::u16string_view text;
  };
  // A year here is 31556952 seconds (365.2425 days), so 31536000 seconds is still 365 days. 59.6
  // seconds stays in seconds and rounds to 60 rather than becoming a minute, and a negative age
  // prints "-".
  const Case cases[] = {
      {-1, u"-"},
      {0, u"less than a second ago"},
      {0.5, u"less than a second ago"},
      {1, u"1 second ago"},
      {60, u"1 minute ago"},
      {3661, u"1 hour, 1 minute and 1 second ago"},
      {31536000, u"365 days ago"},
      {31556952, u"1 year ago"},
      {2 * 86400 + 1, u"2 days and 1 second ago"},
      {3 * 31556952.0 + 4 * 86400 + 5 * 3600 + 6 * 60, u"3 years, 4 days, 5 hours and 6 minutes ago"},
      {59.6, u"60 seconds ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(AgeText(c.seconds), c.text) << c.seconds;
}

TEST(FormatTimeStamp, UtcDateWithAge) {
  // now is one hour after the stamp, which gives the "(1 hour ago)" age.
  const int64_t now = 0x5C7E4DD5 + 3600;
  const StampText text = FormatTimeStamp(0x5C7E4DD5, now);
  EXPECT_EQ(text.comment, u"Tue, 05 Mar 2019 10:22:13 UTC (1 hour ago)");
  EXPECT_FALSE(text.future);
  EXPECT_EQ(FormatTimeStamp(1000, 1000).comment, u"Thu, 01 Jan 1970 00:16:40 UTC (less than a second ago)");
}

TEST(FormatTimeStamp, LargestStampLiesIn2106AndIsInTheFuture) {
  // 0xFFFFFFFF is the largest unsigned 32-bit stamp. With now earlier than it, the age prints "-"
  // and future is set.
  const StampText text = FormatTimeStamp(0xFFFFFFFF, 1765000000);
  EXPECT_EQ(text.comment, u"Sun, 07 Feb 2106 06:28:15 UTC (-)");
  EXPECT_TRUE(text.future);
  // 0x80000000 is one past the largest signed 32-bit value, and 951782400 falls on the leap day of
  // 2000, so both check the date math at those edges.
  EXPECT_EQ(UtcDateText(0x80000000), u"Tue, 19 Jan 2038 03:14:08 UTC");
  EXPECT_EQ(UtcDateText(951782400), u"Tue, 29 Feb 2000 00:00:00 UTC");
}

Bytes WithDebugDirectory(uint32_t type, uint32_t directorySize) {
  // Two 28-byte debug entries. The type field sits 12 bytes into each, so the first is CodeView
  // and the second takes the tested type.
  Bytes debug(28 * 2, 0);
  test::Put32(debug, 12, 2);  // CodeView
  test::Put32(debug, 28 + 12, type);
  SectionSpec rdata{".rdata", 0, 0, 0x40000040};
  rdata.data = Bytes(0x200, 0);
  std::copy(debug.begin(), debug.end(), rdata.data.begin());
  // Data directory 6 points at RVA 0x1000 with the given size. Size 56 covers both entries, 55
  // leaves the second one partial, and 0 holds none.
  return PeBuilder::Pe32().AddSection(rdata).Directory(6, 0x1000, directorySize).Build();
}

TEST(IsReproducibleBuild, LooksForADebugEntryOfType16) {
  auto check = [](const Bytes& bytes) {
    FileImage image{Bytes(bytes)};
    return IsReproducibleBuild(image);
  };
  EXPECT_TRUE(check(WithDebugDirectory(16, 56)));
  EXPECT_FALSE(check(WithDebugDirectory(13, 56)));
  EXPECT_FALSE(check(WithDebugDirectory(16, 55)));  // the partial last entry is not examined
  EXPECT_FALSE(check(WithDebugDirectory(16, 0)));
  // A file of only the two MZ bytes gives false.
  EXPECT_FALSE(check(Bytes{'M', 'Z'}));
}

TEST(MachineName, KnownAndUnknownValues) {
  EXPECT_EQ(MachineName(0x8664), u"AMD64 (K8)");
  EXPECT_EQ(MachineName(0xAA64), u"ARM 64-bit");
  EXPECT_EQ(MachineName(0x014C), u"Intel 386");
  EXPECT_EQ(MachineName(0x0200), u"Intel 64");
  // Zero, an unlisted value and the top value all map to Unknown.
  for (uint16_t unknown : {0x0000, 0x01C5, 0xFFFF}) EXPECT_EQ(MachineName(unknown), u"Unknown") << unknown;
}

}  // namespace
}  // namespace torv
