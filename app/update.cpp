/*
 * Checks an update server named in the settings for a newer version over HTTPS and reports the
 * answer. At start-up StartUpdateCheckThread runs CheckForUpdate on a worker thread, which posts
 * the answer to the main window as kUpdateAnswerMessage. OnUpdateAnswer, on the window's thread,
 * then shows the new-version dialog, and only for a newer version. The menu command runs the same
 * check on the calling thread and answers with a message box. The new-version and About dialogs
 * share a context holding the download site, whose link is opened through OpenSite.
 */
#include "app/update.h"

#include <commctrl.h>

#include <memory>

#include "app/dialogs.h"
#include "net/https_get.h"
#include "app/portable/settings.h"
#include "app/resources/resource.h"

namespace torv::app {

namespace {

constexpr int kLinkId = 1006;
constexpr int kDontShowAgainId = 1008;

// Handed to the worker thread, which takes ownership and deletes it when it returns.
struct CheckJob {
  HWND main;
  shell::UpdateServer server;
};

DWORD WINAPI UpdateCheckThread(LPVOID parameter) {
  std::unique_ptr<CheckJob> job(static_cast<CheckJob*>(parameter));
  // The answer travels as the message's WPARAM, and OnUpdateAnswer casts it back.
  const shell::UpdateAnswer answer = CheckForUpdate(job->server);
  // The dialog and the settings write belong to the window's thread.
  PostMessageW(job->main, kUpdateAnswerMessage, static_cast<WPARAM>(answer), 0);
  return 0;
}

void CentreOver(HWND dialog, HWND owner) {
  RECT d{}, o{};
  GetWindowRect(dialog, &d);
  GetWindowRect(owner, &o);
  // Centres on the owner's rectangle. For example, a 300-wide dialog over an 800-wide owner at
  // left 100 goes to x = 350.
  const int x = o.left + ((o.right - o.left) - (d.right - d.left)) / 2;
  const int y = o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The link control shows the download site from the settings, or says that none is set.
void SetSiteLink(HWND dialog, const std::u16string& site) {
  // SysLink markup turns the site into a link. Without a site, the text has no link to activate.
  const std::u16string text = site.empty() ? u"(no site is set)" : u"<a>" + site + u"</a>";
  SetDlgItemTextW(dialog, kLinkId, W(text));
}

bool IsLinkActivation(LPARAM lParam) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // NM_RETURN covers activation by keyboard as well as by click.
  return header->idFrom == kLinkId && (header->code == NM_CLICK || header->code == NM_RETURN);
}

// Only a web address is handed to the shell: a setting cannot start a program.
void OpenSite(const std::u16string& site) {
  if (site.rfind(u"https://", 0) == 0 || site.rfind(u"http://", 0) == 0) OpenUrl(site);
}

struct DialogContext {
  App* app;
  std::u16string site;
};

INT_PTR CALLBACK NewVersionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // This is null until WM_INITDIALOG stores the caller's context pointer. The pointer stays valid
  // because the modal dialog ends before its caller returns.
  auto* context = reinterpret_cast<DialogContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      context = reinterpret_cast<DialogContext*>(lParam);
      CentreOver(dialog, context->app->main);
      SetSiteLink(dialog, context->site);
      return TRUE;
    case WM_NOTIFY:
      if (context && IsLinkActivation(lParam)) {
        OpenSite(context->site);
        return TRUE;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // Only OK stores the choice: 0 when the box is checked and 1 otherwise. Cancel leaves the
        // setting unchanged.
        const bool dontShow = IsDlgButtonChecked(dialog, kDontShowAgainId) == BST_CHECKED;
        shell::WriteSetting(context->app->settingsPath, u"[NewVersionDlg]", u"ShowDialog=", dontShow ? u"0" : u"1");
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* context = reinterpret_cast<DialogContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      // The About dialog takes the site but, unlike the new-version dialog, is not centred over
      // the main window.
      SetSiteLink(dialog, reinterpret_cast<DialogContext*>(lParam)->site);
      return TRUE;
    case WM_NOTIFY:
      if (context && IsLinkActivation(lParam)) {
        OpenSite(context->site);
        return TRUE;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

std::optional<shell::UpdateServer> ConfiguredUpdateServer(const App& app) {
  return shell::ParseUpdateServer(shell::ReadSetting(app.settingsPath, u"[Update]", u"Host"));
}

std::u16string ConfiguredDownloadSite(const App& app) {
  return shell::ReadSetting(app.settingsPath, u"[Update]", u"Site");
}

shell::UpdateAnswer CheckForUpdate(const shell::UpdateServer& server) {
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  net::HttpsRequest request;
  request.userAgent = shell::kUpdateUserAgent;
  request.host = server.host;
  request.port = server.port;
  request.path = shell::kUpdatePath;
  request.maxBody = shell::kMaxVersionReply + 1;  // one more byte tells a longer reply apart
  const net::HttpsReply reply = net::HttpsGet(request);
  // Falls back to the arrow cursor when no cursor was set before.
  SetCursor(previous ? previous : LoadCursorW(nullptr, IDC_ARROW));
  // An unfinished or over-long reply gives Unknown without being judged.
  if (!reply.completed || reply.truncated) return shell::UpdateAnswer::Unknown;
  return shell::JudgeUpdateReply(reply.status, reply.body);
}

void StartUpdateCheckThread(App& app) {
  // No thread starts when the setting turns the check off or no server is configured.
  if (!shell::UpdateCheckEnabledFromValue(shell::ReadSetting(app.settingsPath, u"[NewVersionDlg]", u"ShowDialog")))
    return;
  const auto server = ConfiguredUpdateServer(app);
  if (!server) return;  // no host set: no check
  auto job = std::make_unique<CheckJob>(CheckJob{app.main, *server});
  HANDLE thread = CreateThread(nullptr, 0, UpdateCheckThread, job.get(), 0, nullptr);
  if (!thread) return;
  // Released only after CreateThread succeeds; on failure, the unique_ptr still deletes the job.
  // Closing the handle does not stop the thread.
  job.release();  // the thread owns it now
  CloseHandle(thread);
}

void OnUpdateAnswer(App& app, WPARAM answer) {
  // Any answer but Newer is silent here, unlike in the manual check.
  if (static_cast<shell::UpdateAnswer>(answer) != shell::UpdateAnswer::Newer) return;
  DialogContext context{&app, ConfiguredDownloadSite(app)};
  RunModalDialog(app.instance, IDD_NEW_VERSION, app.main, NewVersionDialogProc, reinterpret_cast<LPARAM>(&context));
}

void CheckUpdateCommand(App& app) {
  const auto server = ConfiguredUpdateServer(app);
  if (!server) {
    ShowMessageBox(u"No update server is set (\"Host=\" in the \"[Update]\" section of the settings file).",
                   shell::kUpdateCaption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  const shell::UpdateAnswer answer = CheckForUpdate(*server);
  const std::u16string_view text = shell::ManualCheckText(answer);
  // Yes hands the configured site to OpenSite, so a site that is not a web address is not opened.
  if (answer == shell::UpdateAnswer::Newer) {
    if (ShowMessageBox(text, shell::kUpdateCaption, MB_YESNO | MB_ICONINFORMATION) == IDYES)
      OpenSite(ConfiguredDownloadSite(app));
    return;
  }
  // Unknown gets a warning icon, and the other answers get an information icon.
  ShowMessageBox(text, shell::kUpdateCaption,
                 MB_OK | (answer == shell::UpdateAnswer::Unknown ? MB_ICONWARNING : MB_ICONINFORMATION));
}

void ShowAboutDialog(App& app) {
  DialogContext context{&app, ConfiguredDownloadSite(app)};
  RunModalDialog(app.instance, IDD_ABOUT, app.main, AboutDialogProc, reinterpret_cast<LPARAM>(&context));
}

}  // namespace torv::app
