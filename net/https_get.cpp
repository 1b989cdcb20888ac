/*
 * Performs one HTTPS GET through WinHTTP by opening a session, a connection and a request in that
 * order, each held by a Handle that closes it on any return. The cancel flag is checked between
 * steps and before each body read, and a cancel discards the reply built so far. Any failure
 * before the status code is read returns the default reply with completed false. After the status,
 * the body is read in chunks until no data remains, the cap is reached or a read fails.
 */
#include "net/https_get.h"

#include <winhttp.h>

#include <algorithm>

namespace torv::net {

namespace {

// WinHTTP takes wchar_t, which is 16 bits on Windows, so the UTF-16 buffer is passed as it is; the
// pointer lives only as long as the string.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Closes its handle when it goes out of scope, so each early return in HttpsGet releases
// everything opened so far, in reverse order of opening.
struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

// A null flag never cancels; a set one replaces the whole reply, so completed, status and any body
// already read are dropped.
bool Cancelled(const HttpsRequest& request, HttpsReply& reply) {
  if (!request.cancel || !request.cancel->load()) return false;
  reply = HttpsReply{};
  reply.cancelled = true;
  return true;
}

// The user's named proxy, if the Internet settings give one, set on the session.
void UseUserProxy(HINTERNET session) {
  // The returned strings belong to the caller and are released with GlobalFree at the end; the
  // zero-initialised struct lets null fields be skipped.
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return;
  // Only a non-empty proxy name is applied; the auto-config URL and the user's bypass list are not
  // used.
  if (config.lpszProxy && *config.lpszProxy) {
    WINHTTP_PROXY_INFO proxy{};
    proxy.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxy.lpszProxy = config.lpszProxy;
    proxy.lpszProxyBypass = nullptr;
    WinHttpSetOption(session, WINHTTP_OPTION_PROXY, &proxy, sizeof proxy);
  }
  if (config.lpszAutoConfigUrl) GlobalFree(config.lpszAutoConfigUrl);
  if (config.lpszProxy) GlobalFree(config.lpszProxy);
  if (config.lpszProxyBypass) GlobalFree(config.lpszProxyBypass);
}

}  // namespace

HttpsReply HttpsGet(const HttpsRequest& request) {
  HttpsReply reply;
  if (Cancelled(request, reply)) return reply;
  Handle session{WinHttpOpen(W(request.userAgent), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0)};
  if (!session.h) return reply;
  if (request.userProxy) UseUserProxy(session.h);
  // The same value goes to all four phases, e.g. the default 10000 gives resolve, connect, send
  // and receive 10 s each.
  const int t = static_cast<int>(request.timeoutMs);
  WinHttpSetTimeouts(session.h, t, t, t, t);
  Handle connection{WinHttpConnect(session.h, W(request.host), request.port, 0)};
  if (!connection.h) return reply;
  // WINHTTP_FLAG_SECURE: TLS, with the normal certificate checks (no
  // SECURITY_FLAG_IGNORE_* option is ever set).
  Handle call{WinHttpOpenRequest(connection.h, L"GET", W(request.path), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)};
  if (!call.h) return reply;
  const wchar_t* headers = request.extraHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : W(request.extraHeaders);
  // A length of -1 with non-empty headers makes WinHTTP take the header string up to its
  // terminator.
  const DWORD headersLength = request.extraHeaders.empty() ? 0 : static_cast<DWORD>(-1L);
  if (Cancelled(request, reply)) return reply;
  if (!WinHttpSendRequest(call.h, headers, headersLength, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) return reply;
  if (Cancelled(request, reply)) return reply;
  if (!WinHttpReceiveResponse(call.h, nullptr)) return reply;
  if (Cancelled(request, reply)) return reply;
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(call.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return reply;
  // Set only once a numeric status was read, whatever the status is, e.g. 404 still counts as
  // completed.
  reply.completed = true;
  reply.status = status;
  for (;;) {
    if (Cancelled(request, reply)) return reply;
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(call.h, &available) || available == 0) break;
    // Cannot go below zero, because want never exceeds room; e.g. maxBody 65536 with 65000 read
    // and 1000 available reads 536, then the next pass sets truncated only if more data is still
    // available.
    const size_t room = request.maxBody - reply.body.size();
    if (room == 0) {
      reply.truncated = true;
      break;
    }
    const DWORD want = static_cast<DWORD>(std::min<size_t>(available, room));
    const size_t at = reply.body.size();
    reply.body.resize(at + want);
    DWORD read = 0;
    // The buffer was grown before reading, so a failed read shrinks it back and keeps the earlier
    // chunks.
    if (!WinHttpReadData(call.h, reply.body.data() + at, want, &read)) {
      reply.body.resize(at);
      break;
    }
    // A read can return fewer bytes than asked, so the size is trimmed to what arrived.
    reply.body.resize(at + read);
    if (read == 0) break;
  }
  return reply;
}

}  // namespace torv::net
