/*
 * Runs the two online look-ups: it reads each service's key and host from its section of the
 * settings file, has scan_replies build the request, performs one HTTPS GET through the shared
 * client and hands the reply back to scan_replies for the caption and rows. A preparation failure
 * skips the network entirely, and the same failure value travels in the reply so that the outcome
 * still gets a caption. The cancel flag is passed into the client and read again afterwards.
 */
#include "dossier/online/win32/lookup_workers.h"

#include <windows.h>

#include "app/portable/settings.h"
#include "net/https_get.h"

namespace torv::dossier {

namespace {

// Each network step (resolve, connect, send, receive) gives up after this long.
constexpr DWORD kLookupTimeoutMs = 10000;

// The section names are passed with their brackets and the key names with their "=".
ServiceSettings ReadService(std::u16string_view settingsPath, std::u16string_view section) {
  ServiceSettings service;
  service.apiKey = shell::ReadSetting(settingsPath, section, u"ApiKey=");
  service.host = shell::ReadSetting(settingsPath, section, u"Host=");
  return service;
}

// `failure` is the result of preparing `prepared`: any value other than None is returned unchanged
// with no request, so a bad key, host or MD5 never reaches the network.
LookupReply Fetch(LookupFailure failure, const LookupRequest& prepared, bool userProxy,
                  const std::atomic<bool>& cancel) {
  LookupReply reply;
  if (failure != LookupFailure::None) {
    reply.failure = failure;
    return reply;
  }
  net::HttpsRequest request;
  request.userAgent = kLookupUserAgent;
  request.host = prepared.host;
  request.port = prepared.port;
  request.path = prepared.path;
  request.extraHeaders = prepared.extraHeaders;
  request.maxBody = kMaxReplyBytes;
  request.timeoutMs = kLookupTimeoutMs;
  request.cancel = &cancel;
  request.userProxy = userProxy;
  net::HttpsReply answer = net::HttpsGet(request);
  // The flag is read again after the call returns, so a reply that completed after the dialog
  // closed is still reported as Cancelled and its body is dropped.
  if (answer.cancelled || cancel.load()) {
    reply.failure = LookupFailure::Cancelled;
  } else if (!answer.completed) {
    reply.failure = LookupFailure::NoConnection;
  } else {
    reply.status = answer.status;
    reply.body = std::move(answer.body);
    reply.truncated = answer.truncated;
  }
  return reply;
}

}  // namespace

LookupSettings ReadLookupSettings(std::u16string_view settingsPath) {
  LookupSettings settings;
  settings.virusTotal = ReadService(settingsPath, u"[VirusTotal]");
  settings.metaDefender = ReadService(settingsPath, u"[MetaDefender]");
  return settings;
}

// A null module handle names the executable of the process, not this plug-in's own file.
LookupSettings ReadLookupSettingsBesideProgram() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut, so empty settings are returned; with no key,
  // neither look-up makes a request.
  if (length == 0 || length >= MAX_PATH) return {};
  const std::u16string program(reinterpret_cast<const char16_t*>(path), length);
  return ReadLookupSettings(shell::SettingsPathFor(program));
}

ScanOutcome LookUpVirusTotal(std::u16string_view md5, const ServiceSettings& settings,
                             const std::atomic<bool>& cancel) {
  LookupRequest request;
  const LookupFailure prepared = PrepareVirusTotalRequest(md5, settings.apiKey, settings.host, request);
  // VirusTotal also honours the user's named proxy; MetaDefender uses the system default only.
  return VirusTotalOutcome(Fetch(prepared, request, true, cancel));
}

ScanOutcome LookUpMetaDefender(std::u16string_view md5, const ServiceSettings& settings,
                               const std::atomic<bool>& cancel) {
  LookupRequest request;
  const LookupFailure prepared = PrepareMetaDefenderRequest(md5, settings.apiKey, settings.host, request);
  // false: MetaDefender does not use the user's named proxy.
  return MetaDefenderOutcome(Fetch(prepared, request, false, cancel));
}

}  // namespace torv::dossier
