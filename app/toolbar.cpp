// The toolbar: nine flat buttons with tool tips, in a one-band rebar.
#include "app/toolbar.h"

#include <array>

#include "app/resources/resource.h"

namespace torv::app {

namespace {

// One toolbar entry: an image index into the icon strip and the command it sends. A zero command
// makes a separator.
struct Button {
  int image;
  int command;  // 0: separator
};

constexpr std::array<Button, 9> kButtons = {{{ICON_OPEN, IDM_OPEN},
                                             {ICON_SAVE, IDM_SAVE},
                                             {ICON_SAVE_AS, IDM_SAVE_AS},
                                             {0, 0},
                                             {ICON_HEX_EDITOR, IDM_HEX_EDITOR},
                                             {ICON_REFRESH, IDM_REFRESH},
                                             {0, 0},
                                             {ICON_CHECK_UPDATE, IDM_CHECK_UPDATE},
                                             {ICON_ABOUT, IDM_ABOUT}}};

HIMAGELIST ToolbarImages(HINSTANCE instance) {
  // 16x16 images with a mask, with room for 35 at first and growing by 10.
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR16 | ILC_MASK, 35, 10);
  // When the strip bitmap fails to load, the list stays empty and the buttons show no pictures.
  // The loaded bitmap is deleted after adding because the image list keeps its own copy.
  if (HBITMAP strip = static_cast<HBITMAP>(
          LoadImageW(instance, MAKEINTRESOURCEW(IDB_ICON_STRIP), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))) {
    ImageList_AddMasked(images, strip, 0xFFFFFF);
    DeleteObject(strip);
  }
  return images;
}

}  // namespace

void CreateToolbar(App& app) {
  // CCS_NORESIZE and CCS_NOPARENTALIGN stop the toolbar from sizing and placing itself at the top
  // of the parent, so the rebar band can place it instead.
  app.toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                                WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE |
                                    CCS_NODIVIDER | CCS_NOPARENTALIGN,
                                0, 0, 0, 0, app.main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kToolbarId)),
                                app.instance, nullptr);
  // This must come before TB_ADDBUTTONSW so the control knows the TBBUTTON layout.
  SendMessageW(app.toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  app.toolbarImages = ToolbarImages(app.instance);
  SendMessageW(app.toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(app.toolbarImages));
  std::array<TBBUTTON, kButtons.size()> buttons{};
  for (size_t i = 0; i < kButtons.size(); ++i) {
    // For a separator, iBitmap is its width, and 0 leaves the default width.
    buttons[i].iBitmap = kButtons[i].command ? kButtons[i].image : 0;
    buttons[i].idCommand = kButtons[i].command;
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = kButtons[i].command ? BTNS_BUTTON : BTNS_SEP;
  }
  SendMessageW(app.toolbar, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  SendMessageW(app.toolbar, TB_AUTOSIZE, 0, 0);

  app.rebar = CreateWindowExW(WS_EX_TOOLWINDOW, REBARCLASSNAMEW, nullptr,
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_BANDBORDERS |
                                  RBS_VARHEIGHT | CCS_NODIVIDER,
                              0, 0, 0, 0, app.main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRebarId)),
                              app.instance, nullptr);
  // TB_GETBUTTONSIZE packs the width in the low word and the height in the high word. The band's
  // minimum height is the button height.
  const DWORD buttonSize = static_cast<DWORD>(SendMessageW(app.toolbar, TB_GETBUTTONSIZE, 0, 0));
  // A writable array, since lpText is a non-const pointer.
  wchar_t text[] = L"Tool Bar";
  REBARBANDINFOW band{};
  band.cbSize = sizeof(band);
  band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_TEXT | RBBIM_COLORS;
  band.fStyle = RBBS_CHILDEDGE | RBBS_NOGRIPPER;
  band.clrFore = GetSysColor(COLOR_BTNTEXT);
  band.clrBack = GetSysColor(COLOR_BTNFACE);
  band.lpText = text;
  band.hwndChild = app.toolbar;
  band.cyMinChild = HIWORD(buttonSize);
  band.cxMinChild = 0;
  band.cx = 250;
  // Index -1 appends the band, which is the rebar's only band.
  SendMessageW(app.rebar, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band));
}

// Only TTN_GETDISPINFOW is handled; any other notification returns false so another handler can
// take it. The button's command id doubles as a string resource id, loaded from the application
// instance.
bool ToolbarTipText(App& app, NMHDR* header) {
  if (header->code != TTN_GETDISPINFOW) return false;
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  info->hinst = app.instance;
  info->lpszText = MAKEINTRESOURCEW(header->idFrom);
  return true;
}

}  // namespace torv::app
