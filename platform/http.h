// One synchronous HTTP exchange over libcurl, kept here so that nothing above the
// platform sees the library: the caller gives the method, the url, the exact
// request headers and an optional body, and gets back the final response's
// status, header lines and body bytes. Redirects are followed, at most 50 of
// them; the answer is the last response's. A Ctrl+C (platform/interrupt.h) stops
// the exchange, which then fails. Bodies are bytes, never text, so they cross binary-safe.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace zol::platform {

struct HttpRequest {
  std::string method;   // "GET", "HEAD" (sent without asking for a body), "POST", ...
  std::string url;      // already percent-encoded
  // Sent exactly, in order; nothing else is added but what the protocol needs
  // (Host, Content-Length).
  std::vector<std::pair<std::string, std::string>> headers;
  bool has_body = false;
  std::string body;
  // Seconds to wait for the connection, and without any progress once connected.
  long connect_timeout = 60;
  long stall_timeout = 30;
};

struct HttpResponse {
  long status = 0;
  // The final response's header lines, each ending in CR LF, without its status
  // line: what came before a redirect or a 1xx answer is dropped.
  std::string headers;
  std::string body;
  bool out_of_memory = false;   // a callback could not keep what came
  // Why no response came, in libcurl's words ("Could not resolve host: ...",
  // "Failed to connect to ..."), when http_exchange answers false.
  std::string failure;
};

// The file name of libcurl when it cannot be opened, else null (the first call
// opens it: the library is loaded on first use, shared_library.h).
const char* http_missing_library();

// False when no response came (refused or failed connection, TLS failure,
// timeout, a url the library refuses, no library); an HTTP error status is a
// response. Throws std::bad_alloc, after libcurl has returned, when there was no
// memory for what came (an endless body).
bool http_exchange(const HttpRequest& request, HttpResponse* response);

}  // namespace zol::platform
