// The certificate view in the real window: a file signed at test time and a
// copy patched after signing (both made natively by
// tests/support/make_signed_fixtures.sh; TORV_SIGNED_FIXTURES names the
// folder). The platform's trust service checks the digest, so the patched
// copy must read "Broken" in red on the first "Length" value.
#include <cstdlib>

#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

std::wstring FixtureDirectory() {
  const wchar_t* value = _wgetenv(L"TORV_SIGNED_FIXTURES");
  if (!value || !*value) return {};
  std::wstring dir = value;
  if (dir[0] == L'/') dir = L"Z:" + dir;  // a Unix path names the same folder on drive Z:
  for (auto& c : dir)
    if (c == L'/') c = L'\\';
  if (dir.back() != L'\\') dir += L'\\';
  return GetFileAttributesW((dir + L"done").c_str()) == INVALID_FILE_ATTRIBUTES ? std::wstring() : dir;
}

class CertificatesWindowTest : public WindowTest {
 protected:
  COLORREF UpperTextColour(int item, int column) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = state->upper.list;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
    draw.iSubItem = column;
    SendMessageW(main, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw));
    return draw.clrText;
  }
  void ShowSecurity(const std::wstring& file) {
    OpenPreset(file);
    ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_SECURITY"));
    ASSERT_NE(state->lower.list, nullptr);
  }
};

TEST_F(CertificatesWindowTest, SignedAndPatchedFiles) {
  const std::wstring fixtures = FixtureDirectory();
  if (fixtures.empty()) GTEST_SKIP() << "TORV_SIGNED_FIXTURES is not set or its files were not made";
  const std::wstring signedCopy = WriteFile(dir + L"signed.exe", ReadFile(fixtures + L"signed.exe"));
  const std::wstring patchedCopy = WriteFile(dir + L"patched.exe", ReadFile(fixtures + L"patched.exe"));
  CreateWindowWith();

  ShowSecurity(signedCopy);
  EXPECT_EQ(state->doc.nodeId, 0x10B);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"Length");
  EXPECT_EQ(ListCell(state->upper.list, 2, 3), L"PKCS_SIGNED_DATA");
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"Validity", L"SIGNED & VERIFIED"},
      {L"", L""},
      {L"Program Name", L"TORV Test Program"},
      {L"MoreInfo Link", L"https://torv.example/more-info"},
      {L"", L""},
      {L"Signer Certificate:", L""},
      {L"Serial Number", L" A1 B2 C3 D4"},
      {L"Issuer Name", L"TORV Test Root"},
      {L"Subject Name", L"TORV Test Signer"}};
  ASSERT_EQ(ListCount(state->lower.list), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ListCell(state->lower.list, static_cast<int>(i), 1), expected[i].first) << i;
    EXPECT_EQ(ListCell(state->lower.list, static_cast<int>(i), 2), expected[i].second) << i;
  }
  for (const Colour mark : {kRedMark, kOrangeMark, kGreyMark})
    EXPECT_NE(UpperTextColour(0, 2), static_cast<COLORREF>(mark)) << "a verified signature leaves the Length value unmarked";

  ShowSecurity(patchedCopy);
  EXPECT_EQ(ListCell(state->lower.list, 0, 2), L"Broken");
  EXPECT_EQ(ListCell(state->lower.list, 2, 2), L"TORV Test Program");
  EXPECT_EQ(UpperTextColour(0, 2), static_cast<COLORREF>(kRedMark));
}

}  // namespace
}  // namespace torv::wintest
