// The string-scan nodes in the real window: the five views, the two lists of
// "Strings in file", the minimum length from the settings file, the
// suspicious-name list and the status-bar error, and the filter box on a
// list of several hundred thousand strings.
#include <chrono>
#include <cstdio>
#include <string>

#include "scans/suspicious.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

constexpr int kManyStrings = 300000;

// CPU time of this thread in milliseconds: on a busy machine the wall clock
// says more about the neighbours than about the filter.
double ThreadMilliseconds() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ms = [](FILETIME t) { return ((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 10000.0; };
  return ms(kernel) + ms(user);
}

void Append(test::Bytes& out, std::string_view text) {
  for (char c : text) out.push_back(static_cast<uint8_t>(c));
}
void AppendWide(test::Bytes& out, std::string_view text) {
  for (char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
}

// Many short ASCII strings, then a few with URLs, registry keys and names
// from the suspicious list, ASCII and UTF-16.
test::Bytes ManyStrings() {
  test::Bytes bytes;
  Append(bytes, "MZ");
  bytes.push_back(1);
  char text[16];
  for (int i = 0; i < kManyStrings; ++i) {
    std::snprintf(text, sizeof text, "str%06d", i);
    Append(bytes, text);
    bytes.push_back(0);
  }
  for (std::string_view s : {"abc", "see http://example.org/x", "HKCU\\Software\\Run", "xWriteProcessMemory"}) {
    Append(bytes, s);
    bytes.push_back(1);
  }
  bytes.push_back(1);
  AppendWide(bytes, "wide https://example.net");
  bytes.push_back(1);
  bytes.push_back(1);
  AppendWide(bytes, "CreateRemoteThread");
  bytes.push_back(1);
  bytes.push_back(1);
  return bytes;
}

class StringViewsTest : public WindowTest {
 protected:
  void OpenMany() {
    const std::u16string settings = u"[StringLength]\r\nMinLength=4\r\n";
    CreateWindowWith(&settings);
    state->doc.scanSettings.suspiciousPath =
        std::u16string(reinterpret_cast<const char16_t*>(dir.c_str())) + u"Suspicious.txt";
    const std::wstring path = WriteFile(dir + L"strings.bin", ManyStrings());
    OpenPreset(path);
  }
  // The text the owner-drawn first part of the status bar paints.
  std::u16string StatusText() { return StatusParts(state->doc)[0].value; }
};

TEST_F(StringViewsTest, FiveNodesShowTheirStrings) {
  OpenMany();
  WriteFile(dir + L"Suspicious.txt", test::Bytes{});
  ASSERT_TRUE(SelectNode(L"Strings in file"));
  EXPECT_EQ(state->doc.nodeId, 0x123);
  // MinLength 4 from the settings file: "abc" is not listed.
  EXPECT_EQ(ListCount(state->upper.list), kManyStrings + 3);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"00000003");
  EXPECT_EQ(ListCell(state->upper.list, 0, 3), L"str000000");
  EXPECT_EQ(ListCell(state->upper.list, kManyStrings, 3), L"see http://example.org/x");
  ASSERT_NE(state->lower.list, nullptr);
  EXPECT_EQ(ListCount(state->lower.list), 2);
  EXPECT_EQ(ListCell(state->lower.list, 0, 3), L"wide https://example.net");

  ASSERT_TRUE(SelectNode(L"ASCII"));
  EXPECT_EQ(ListCount(state->upper.list), kManyStrings + 3);
  EXPECT_EQ(state->lower.list, nullptr);
  ASSERT_TRUE(SelectNode(L"UNICODE"));
  EXPECT_EQ(ListCount(state->upper.list), 2);
  ASSERT_TRUE(SelectNode(L"URL"));
  ASSERT_EQ(ListCount(state->upper.list), 2);
  EXPECT_EQ(ListCell(state->upper.list, 0, 3), L"ASCII");
  EXPECT_EQ(ListCell(state->upper.list, 0, 4), L"http://example.org/x");
  EXPECT_EQ(ListCell(state->upper.list, 1, 3), L"UNICODE");
  EXPECT_EQ(ListCell(state->upper.list, 1, 4), L"https://example.net");
  ASSERT_TRUE(SelectNode(L"Registry"));
  ASSERT_EQ(ListCount(state->upper.list), 1);
  EXPECT_EQ(ListCell(state->upper.list, 0, 4), L"HKCU\\Software\\Run");

  // An empty name list is an error in the status bar.
  ASSERT_TRUE(SelectNode(L"Suspicious"));
  EXPECT_EQ(ListCount(state->upper.list), 0);
  EXPECT_EQ(StatusText(), kSuspiciousOpenError);
  // With names, the hits show sorted by their text.
  WriteFile(dir + L"Suspicious.txt", [] {
    test::Bytes list;
    Append(list, "[Injection]\r\nWriteProcessMemory\tdescription\r\nCreateRemoteThread\r\n");
    return list;
  }());
  ASSERT_TRUE(SelectNode(L"DOS Header"));
  ASSERT_TRUE(SelectNode(L"Suspicious"));
  ASSERT_EQ(ListCount(state->upper.list), 2);
  EXPECT_EQ(ListCell(state->upper.list, 0, 4), L"CreateRemoteThread");
  EXPECT_EQ(ListCell(state->upper.list, 0, 3), L"UNICODE");
  EXPECT_EQ(ListCell(state->upper.list, 1, 4), L"WriteProcessMemory");
}

TEST_F(StringViewsTest, TheFilterBoxesNarrowALargeListFromTheScan) {
  OpenMany();
  ASSERT_TRUE(SelectNode(L"Strings in file"));
  HWND filter = state->upper.filter;
  const auto start = std::chrono::steady_clock::now();
  const double startCpu = ThreadMilliseconds();
  SetWindowTextW(filter, L"R12345");
  Pump();
  const double typed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double typedCpu = ThreadMilliseconds() - startCpu;
  ASSERT_EQ(ListCount(state->upper.list), 10);
  EXPECT_EQ(ListCell(state->upper.list, 0, 3), L"str123450");
  EXPECT_EQ(ListCell(state->upper.list, 9, 0), L"9");  // rows are numbered as shown
  // Offsets are searched too.
  SetWindowTextW(filter, L"00000003");
  Pump();
  EXPECT_EQ(ListCount(state->upper.list), 1);
  const auto clearStart = std::chrono::steady_clock::now();
  const double clearCpu = ThreadMilliseconds();
  SetWindowTextW(filter, L"");
  Pump();
  const double cleared =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clearStart).count();
  const double clearedCpu = ThreadMilliseconds() - clearCpu;
  EXPECT_EQ(ListCount(state->upper.list), kManyStrings + 3);
  // The lower list has its own box.
  SetWindowTextW(state->lower.filter, L"WIDE");
  Pump();
  EXPECT_EQ(ListCount(state->lower.list), 1);
  EXPECT_EQ(ListCount(state->upper.list), kManyStrings + 3);
  // A measurement for the record, not a check.
  std::printf("filter of %d strings: narrowing %.1f ms (%.1f ms CPU), showing all again %.1f ms (%.1f ms CPU)\n",
              kManyStrings + 3, typed, typedCpu, cleared, clearedCpu);
}

}  // namespace
}  // namespace torv::wintest
