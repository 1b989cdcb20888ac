// One HTTPS GET through WinHTTP with the system's certificate checking, set
// time-outs and a capped body. Shared by the update check and the plug-in's
// online look-ups.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace torv::net {

struct HttpsRequest {
  std::u16string userAgent;
  std::u16string host;
  uint16_t port = 443;
  std::u16string path;
  std::u16string extraHeaders;  // "Name: value" lines, CRLF-separated; empty for none
  size_t maxBody = 64 * 1024;   // the reply body is cut here
  DWORD timeoutMs = 10000;      // resolve, connect, send and receive, each
  // Looked at before each step and between body reads; when set, the request
  // ends with `cancelled`. A step already waiting on the network ends with
  // its reply or its time-out.
  const std::atomic<bool>* cancel = nullptr;
  // Also use the proxy named in the current user's Internet settings (as a
  // named proxy without bypass list) when there is one.
  bool userProxy = false;
};

struct HttpsReply {
  bool completed = false;  // a response arrived (any status)
  DWORD status = 0;
  std::string body;        // at most maxBody bytes
  bool truncated = false;  // the body was longer than maxBody
  bool cancelled = false;  // the cancel flag ended the request (completed is then false)
};

HttpsReply HttpsGet(const HttpsRequest& request);

}  // namespace torv::net
