// The report lists' context menu: "Undo" and "Redo", menu 143 plus, on the
// upper list, "Dump..." or the "Whois" popup by view; and the commands it sends.
#include "app/list_context_menu.h"

#include "app/dialogs.h"
#include "app/edit_commands.h"
#include "app/list_panes.h"
#include "app/portable/clipboard_text.h"
#include "app/portable/context_menu.h"
#include "app/portable/web_search.h"
#include "app/resources/resource.h"
#include "app/save.h"
#include "app/tree_pane.h"
#include "code/code_views.h"
#include "dispatch/navigation.h"
#include "document/text.h"
#include "hexedit/hex_window.h"
#include "identify/identify_views.h"

namespace torv::app {

namespace {

constexpr int32_t kMetadataHeader = 0x300;
constexpr int32_t kComDescriptor = 0x11F;
constexpr int32_t kResourceEntry = 0x121;

void AppendAdditions(App& app, HMENU popup) {
  const int64_t focused = FocusedPosition(app.upper.list);
  // The runtime header's dump rows are told by their Indx, as the dump itself
  // tells them: a filter moves rows to other positions.
  const bool shown = focused >= 0 && static_cast<size_t>(focused) < app.doc.upper.VisibleCount();
  const int64_t row = app.doc.nodeId == kComDescriptor && shown ? app.doc.upper.IndexAt(static_cast<size_t>(focused)) : focused;
  shell::ContextMenuAdditions additions = shell::UpperListMenuAdditions(app.doc.nodeId, row, 0);
  // The metadata header offers a dump on exactly the rows that name a stream,
  // a resource list on the entries that have bytes in the file.
  if ((app.doc.nodeId == kMetadataHeader || app.doc.nodeId == kResourceEntry) && shown)
    additions.dump = DumpRegionFor(app.doc, app.doc.upper.IndexAt(static_cast<size_t>(focused))).has_value();
  if (additions.dump) {
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, IDM_DUMP, W(std::u16string(shell::kDumpMenuText)));
  }
  if (additions.whois) {
    HMENU whois = CreatePopupMenu();
    AppendMenuW(whois, MF_STRING, IDM_WHOIS_DOMAINTOOLS, L"Domaintools");
    AppendMenuW(whois, MF_STRING, IDM_WHOIS_ROBTEX, L"Robtex");
    AppendMenuW(whois, MF_STRING, IDM_WHOIS_THREATCROWD, L"Threatcrowd");
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(whois), W(std::u16string(shell::kWhoisMenuText)));
  }
}

// The file offset a row names: a YARA string match or an instruction.
std::optional<uint64_t> FollowTarget(App& app, ListId list) {
  const int64_t position = FocusedPosition(app.Pane(list).list);
  if (const auto offset = FollowOffset(app.doc, list, position)) return offset;
  return InstructionFileOffset(app.doc, list, position);
}

// Opens the hex editor at `offset`, or moves the open one there and brings it forward.
void FollowInHexEditor(App& app, uint64_t offset) {
  if (offset > 0xFFFFFFFFull) return;
  if (app.hexEditor && IsWindow(app.hexEditor)) {
    hexedit::HexEditorGoto(app.hexEditor, L"0x" + std::wstring(W(Hex8(offset))), false);
    ShowWindow(app.hexEditor, SW_SHOWNORMAL);
    SetForegroundWindow(app.hexEditor);
    return;
  }
  app.hexEditor =
      hexedit::OpenHexEditor(app.main, app.instance, &app.doc.image, &app.doc.history, static_cast<uint32_t>(offset));
}

std::u16string ClickedCell(App& app) {
  const ResultList& model = app.doc.List(app.contextList);
  return shell::ClickedCellText(model, FocusedPosition(app.Pane(app.contextList).list),
                                app.doc.selection.clickedColumn);
}

}  // namespace

void ShowListContextMenu(App& app, ListId list) {
  app.contextList = list;
  POINT cursor{};
  GetCursorPos(&cursor);
  HMENU menu = LoadMenuW(app.instance, MAKEINTRESOURCEW(IDR_LIST_CONTEXT_MENU));
  if (!menu) return;
  HMENU popup = GetSubMenu(menu, 0);
  if (list == ListId::Upper) AppendAdditions(app, popup);
  // Rows that name a code address can be disassembled.
  if (CodeAddressOfRow(app.doc, list, FocusedPosition(app.Pane(list).list))) {
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, IDM_DISASSEMBLE, W(std::u16string(shell::kDisassembleMenuText)));
  }
  // Rows that name a file offset (YARA string matches, instructions) can be followed.
  if (FollowTarget(app, list)) EnableMenuItem(popup, IDM_FOLLOW_IN_HEX_EDITOR, MF_BYCOMMAND | MF_ENABLED);
  InsertUndoItems(app.doc.history, popup);
  TrackMenu(popup, cursor, app.main);
  DestroyMenu(menu);
}

bool PutOnClipboard(std::u16string_view text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  auto* target = static_cast<wchar_t*>(GlobalLock(memory));
  if (!target) {
    GlobalFree(memory);
    return false;
  }
  std::copy(text.begin(), text.end(), target);
  target[text.size()] = L'\0';
  GlobalUnlock(memory);
  // Another program may hold the clipboard for a moment.
  bool open = false;
  for (int attempt = 0; attempt < 10 && !(open = OpenClipboard(nullptr)); ++attempt) Sleep(10);
  if (!open) {
    GlobalFree(memory);
    return false;
  }
  EmptyClipboard();
  const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  if (!set) GlobalFree(memory);
  return set;
}

bool OnContextCommand(App& app, int command) {
  switch (command) {
    case IDM_COPY_ITEM:
      PutOnClipboard(ClickedCell(app));
      return true;
    case IDM_COPY_ROWS: {
      HWND list = app.Pane(app.contextList).list;
      if (!list) return true;
      const std::vector<size_t> positions = SelectedPositions(list);
      PutOnClipboard(shell::CopyRowsText(app.doc.List(app.contextList), positions));
      return true;
    }
    case IDM_DUMP:
      DumpCommand(app);
      return true;
    case IDM_DISASSEMBLE:
      if (const auto rva = CodeAddressOfRow(app.doc, app.contextList, FocusedPosition(app.Pane(app.contextList).list)))
        ShowDisassemblyAt(app, *rva);
      return true;
    case IDM_FOLLOW_IN_HEX_EDITOR:
      if (const auto offset = FollowTarget(app, app.contextList)) FollowInHexEditor(app, *offset);
      return true;
    default:
      break;
  }
  if (const auto lookup = shell::WebLookupForCommand(static_cast<uint32_t>(command))) {
    OpenUrl(shell::WebLookupUrl(*lookup, ClickedCell(app)));
    return true;
  }
  return false;
}

}  // namespace torv::app
