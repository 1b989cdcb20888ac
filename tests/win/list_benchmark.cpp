// Filtering and sorting one million rows in the real list control: fills the
// upper list's model, then times the filter box, Escape and column clicks
// through the main window, each until the list has repainted. Prints the
// figures; asserts nothing (not a CTest test).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>

#include "app/commands.h"
#include "app/list_panes.h"
#include "app/main_window.h"
#include "document/text.h"

namespace {

void Pump() { torv::app::PumpPendingMessages(); }

double Milliseconds(const std::function<void()>& action) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  action();
  QueryPerformanceCounter(&end);
  return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void ClickHeader(HWND main, HWND list, int column) {
  NMLISTVIEW note{};
  note.hdr.hwndFrom = list;
  note.hdr.code = LVN_COLUMNCLICK;
  note.iItem = -1;
  note.iSubItem = column;
  SendMessageW(main, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? atoi(argv[1]) : 1000000;
  HWND main = torv::app::CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
  if (!main) return 1;
  torv::app::App& app = *torv::app::AppOf(main);
  torv::Document& doc = app.doc;
  // One loaded file and one node, so the filter takes the RowStore path.
  std::vector<uint8_t> bytes(4096, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  torv::LoadDocument(doc, u"C:\\bench.exe", bytes);
  torv::app::ShowDocument(app);
  // The view of the DOS header is replaced by a million rows of its own.
  const double fill = Milliseconds([&] {
    doc.upper.Clear();
    doc.upper.SetColumns(torv::StandardColumns());
    for (int i = 0; i < rows; ++i)
      doc.upper.AddRow(i, {u"Row " + torv::DecU(static_cast<uint64_t>(i)), torv::Hex8(static_cast<uint32_t>(i * 2654435761u)),
                           i % 3 ? u"plain" : u"Kernel32.dll import"});
    doc.upperOwner = {doc.imageGeneration, doc.nodeId, -1};
  });
  const double show = Milliseconds([&] {
    torv::app::SyncListContents(app, torv::ListId::Upper, true);
    UpdateWindow(app.upper.list);
    Pump();
  });
  HWND list = app.upper.list;
  HWND filter = app.upper.filter;
  const auto filterTo = [&](const wchar_t* text) {
    return Milliseconds([&] {
      SetWindowTextW(filter, text);
      UpdateWindow(list);
      Pump();
    });
  };
  const double narrow = filterTo(L"kernel32");
  const int narrowCount = ListView_GetItemCount(list);
  const double rare = filterTo(L"row 99999");
  const int rareCount = ListView_GetItemCount(list);
  const double clear = Milliseconds([&] {
    SendMessageW(filter, WM_CHAR, VK_ESCAPE, 1);
    UpdateWindow(list);
    Pump();
  });
  const int allCount = ListView_GetItemCount(list);
  const auto sortBy = [&](int column) {
    return Milliseconds([&] {
      ClickHeader(main, list, column);
      UpdateWindow(list);
      Pump();
    });
  };
  const double sortValue = sortBy(2);
  const double sortValueDown = sortBy(2);
  const double sortMember = sortBy(1);
  wchar_t first[64] = {};
  ListView_GetItemText(list, 0, 1, first, 64);
  // The model alone, for comparison with the figures through the window.
  const double modelFilter = Milliseconds([&] {
    doc.upper.SetFilter(u"kernel32");
    doc.upper.Refilter();
  });
  const double modelUnfilter = Milliseconds([&] {
    doc.upper.SetFilter(u"");
    doc.upper.Refilter();
  });
  const double modelSort = Milliseconds([&] { doc.upper.Sort(2, torv::SortDirection::Ascending); });
  printf("rows %d\n", rows);
  printf("model: filter 'kernel32'   %9.1f ms\n", modelFilter);
  printf("model: refilter all        %9.1f ms\n", modelUnfilter);
  printf("model: sort Value          %9.1f ms\n", modelSort);
  printf("fill model                 %9.1f ms\n", fill);
  printf("show (set count + paint)   %9.1f ms\n", show);
  printf("filter 'kernel32'          %9.1f ms  (%d rows)\n", narrow, narrowCount);
  printf("filter 'row 99999'         %9.1f ms  (%d rows)\n", rare, rareCount);
  printf("Escape (all rows)          %9.1f ms  (%d rows)\n", clear, allCount);
  printf("sort Value ascending       %9.1f ms\n", sortValue);
  printf("sort Value descending      %9.1f ms\n", sortValueDown);
  printf("sort Member ascending      %9.1f ms  (first %ls)\n", sortMember, first);
  DestroyWindow(main);
  Pump();
  return 0;
}
