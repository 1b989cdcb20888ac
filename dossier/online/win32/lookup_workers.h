// The two online look-ups as plain functions: one HTTPS GET each through the
// shared client, the reply judged by dossier/online/scan_replies. The dialog
// runs each on a thread of its own and shows the outcome on its own thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "dossier/online/scan_replies.h"

namespace torv::dossier {

// One service's settings: "[VirusTotal]" or "[MetaDefender]" with "ApiKey="
// and "Host=" ("name" or "name:port"; empty for the service's own host).
// There is no built-in key: without one no request is made.
struct ServiceSettings {
  std::u16string apiKey;
  std::u16string host;
};

struct LookupSettings {
  ServiceSettings virusTotal;
  ServiceSettings metaDefender;
};

LookupSettings ReadLookupSettings(std::u16string_view settingsPath);
// The settings file beside the program that loaded the plug-in.
LookupSettings ReadLookupSettingsBesideProgram();

// Each asks its service about `md5` (32 hexadecimal digits) and returns the
// tab caption and the sorted rows. They block until the reply, a failure or
// the time-out; `cancel` is looked at before and between the request's steps,
// and once it is set the outcome is "...(Cancelled)" with no rows, whatever
// the service answered. The key is never part of an outcome.
ScanOutcome LookUpVirusTotal(std::u16string_view md5, const ServiceSettings& settings, const std::atomic<bool>& cancel);
ScanOutcome LookUpMetaDefender(std::u16string_view md5, const ServiceSettings& settings,
                               const std::atomic<bool>& cancel);

}  // namespace torv::dossier
