// The status bar: six owner-drawn parts; each part draws its label in dark
// grey and its value in bold blue, or in red for an "Err:" text.
#include "app/status_bar.h"

#include <array>

namespace torv::app {

namespace {

// Each width is added to the previous right edge. The first entry is unused because the first edge
// is a quarter of the client width.
constexpr std::array<int, 6> kPartWidths = {0, 80, 50, 220, 80, 230};  // the first is w/4
constexpr COLORREF kLabelColour = 0x282828;
constexpr COLORREF kValueColour = 0x8C5F00;
constexpr COLORREF kErrorColour = 0x5A2CC9;

// rfind from position 0 matches only a prefix, so "Err:" counts only at the very start of the
// value.
bool IsError(const std::u16string& text) { return text.rfind(u"Err:", 0) == 0; }

int TextWidth(HDC dc, const std::u16string& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, W(text), static_cast<int>(text.size()), &size);
  return size.cx;
}

}  // namespace

void CreateStatusBar(App& app) {
  app.status = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | SBARS_SIZEGRIP, 0,
                               0, 0, 0, app.main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)),
                               app.instance, nullptr);
}

// Right edges accumulate: for a client width of 800 they are 200, 280, 330, 550, 630 and 860. Each
// part is then marked owner-drawn with its index as item data, so DrawStatusPart paints all six.
void SetStatusParts(App& app, int clientWidth) {
  if (!app.status) return;
  std::array<int, 6> edges{};
  int edge = clientWidth / 4;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (i > 0) edge += kPartWidths[i];
    edges[i] = edge;
  }
  SendMessageW(app.status, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (size_t i = 0; i < edges.size(); ++i)
    SendMessageW(app.status, SB_SETTEXTW, i | SBT_OWNERDRAW, static_cast<LPARAM>(i));
}

void DrawStatusPart(App& app, const DRAWITEMSTRUCT& item) {
  // Parts beyond the six set by SetStatusParts are ignored.
  if (item.itemID >= 6) return;
  const StatusPart part = StatusParts(app.doc)[item.itemID];
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  SetBkMode(dc, TRANSPARENT);
  // The 16-pixel icon is centred vertically: in a part 22 pixels high it goes 3 pixels below the
  // top.
  if (part.icon >= 0 && app.images)
    ImageList_Draw(app.images, part.icon, dc, rect.left + 2, rect.top + (rect.bottom - rect.top - 16) / 2,
                   ILD_TRANSPARENT);
  HFONT statusFont = reinterpret_cast<HFONT>(SendMessageW(app.status, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, statusFont ? statusFont : GetStockObject(DEFAULT_GUI_FONT));
  RECT labelRect = rect;
  labelRect.left += 2;
  SetTextColor(dc, kLabelColour);
  DrawTextW(dc, W(part.label), static_cast<int>(part.label.size()), &labelRect,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  RECT valueRect = labelRect;
  // The label is measured while the bar's font, or the stock GUI font, is still selected and
  // before the bold font replaces it, so the value starts right after the label.
  valueRect.left += TextWidth(dc, part.label);
  SelectObject(dc, app.boldFont);
  SetTextColor(dc, IsError(part.value) ? kErrorColour : kValueColour);
  DrawTextW(dc, W(part.value), static_cast<int>(part.value.size()), &valueRect,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  // Restores the object that was selected before drawing, undoing both font selections.
  SelectObject(dc, old);
}

void RefreshStatusBar(App& app) {
  if (app.status) InvalidateRect(app.status, nullptr, TRUE);
}

}  // namespace torv::app
