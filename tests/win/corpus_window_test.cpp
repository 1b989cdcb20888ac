// Real files through the real window: every node of every corpus file is
// selected, its first row too, and the list controls must show exactly the
// rows and cells of the document's lists. Skipped without TORV_CORPUS_DIR.
#include <cstdlib>

#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

std::wstring CorpusDirectory() {
  const wchar_t* value = _wgetenv(L"TORV_CORPUS_DIR");
  if (!value || !*value) return {};
  std::wstring dir = value;
  // A Unix path from the environment names the same folder on drive Z:.
  if (dir[0] == L'/') dir = L"Z:" + dir;
  for (auto& c : dir)
    if (c == L'/') c = L'\\';
  if (dir.back() != L'\\') dir += L'\\';
  return GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES ? std::wstring() : dir;
}

std::vector<std::wstring> CorpusFiles(const std::wstring& dir) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((dir + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    const std::wstring name = found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (name == L"SHA256SUMS" || name.size() < 4 || name.substr(name.size() - 3) == L".md") continue;
    files.push_back(dir + name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return files;
}

void ExpectListMatchesModel(HWND list, const ResultList& model, const std::wstring& where) {
  ASSERT_EQ(static_cast<size_t>(ListCount(list)), model.VisibleCount()) << where.c_str();
  const size_t rows = std::min<size_t>(model.VisibleCount(), 5);
  for (size_t row = 0; row < rows; ++row) {
    for (size_t column = 0; column < model.Columns().size(); ++column) {
      std::u16string expected = model.CellText(row, column);
      if (expected.size() > 259) continue;  // the control shows a cut text
      const std::wstring shown = ListCell(list, static_cast<int>(row), static_cast<int>(column));
      EXPECT_EQ(app::U(shown.c_str()), expected) << where.c_str() << " row " << row << " column " << column;
    }
  }
}

using CorpusWindowTest = WindowTest;

TEST_F(CorpusWindowTest, EveryNodeAndFirstRowOfEveryFileShowsTheModel) {
  const std::wstring corpus = CorpusDirectory();
  if (corpus.empty()) GTEST_SKIP() << "TORV_CORPUS_DIR is not set or missing";
  const std::vector<std::wstring> files = CorpusFiles(corpus);
  if (files.empty()) GTEST_SKIP() << "no corpus files";
  CreateWindowWith();
  for (const std::wstring& file : files) {
    OpenPreset(file);
    ASSERT_EQ(Title(main), L"TORV - " + file);
    ASSERT_NE(state->tree, nullptr) << file.c_str();
    const size_t nodes = state->doc.tree.Count();
    ASSERT_EQ(static_cast<size_t>(TreeView_GetCount(state->tree)), nodes) << file.c_str();
    for (size_t node = 0; node < state->doc.tree.Count(); ++node) {
      const std::u16string label = state->doc.tree.Node(static_cast<int>(node)).label;
      const std::wstring where = file + L" | " + std::wstring(label.begin(), label.end());
      TreeView_SelectItem(state->tree, state->treeItems[node]);
      Pump();
      ASSERT_EQ(state->doc.tree.Selected(), static_cast<int>(node)) << where.c_str();
      ExpectListMatchesModel(state->upper.list, state->doc.upper, where);
      if (ListCount(state->upper.list) > 0) {
        SelectRow(state->upper.list, 0);
        EXPECT_EQ(state->lower.list != nullptr, state->doc.lowerExists) << where.c_str();
        if (state->lower.list) ExpectListMatchesModel(state->lower.list, state->doc.lower, where + L" (lower)");
      }
    }
    // The tree control still mirrors the model (views may add sub-nodes).
    EXPECT_EQ(static_cast<size_t>(TreeView_GetCount(state->tree)), state->doc.tree.Count()) << file.c_str();
  }
}

}  // namespace
}  // namespace torv::wintest
