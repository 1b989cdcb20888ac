// The update check (at start-up on its own thread, and on request), the
// new-version dialog and the About dialog.
#pragma once

#include "app/app.h"
#include "app/portable/update_check.h"

namespace torv::app {

// Posted to the main window by the start-up check's thread: wParam is the UpdateAnswer.
inline constexpr UINT kUpdateAnswerMessage = WM_APP + 0x51;

// "[Update]" "Host=" and "Site=" of the settings file.
std::optional<shell::UpdateServer> ConfiguredUpdateServer(const App& app);
std::u16string ConfiguredDownloadSite(const App& app);

// The request and the judgement of its reply, with the wait cursor on the
// calling thread. Unknown without a configured host.
shell::UpdateAnswer CheckForUpdate(const shell::UpdateServer& server);

// Starts the background check when "[NewVersionDlg]" "ShowDialog" allows it
// and a host is set; the answer comes back as kUpdateAnswerMessage.
void StartUpdateCheckThread(App& app);
// The window's thread: a newer version shows the new-version dialog.
void OnUpdateAnswer(App& app, WPARAM answer);
// Command 2007 on the window's thread.
void CheckUpdateCommand(App& app);
// Command 104.
void ShowAboutDialog(App& app);

}  // namespace torv::app
