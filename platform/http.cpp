// The HTTP exchange over libcurl: one easy handle per request, made and cleaned up
// within the call, so no state lives between requests. The transfer runs under a
// multi handle only so that its wait also watches the Ctrl+C wake-up descriptor:
// a stalled request stops at once when interrupted. libcurl is opened on first
// use (shared_library.h).
#include "platform/http.h"

// Calls go through the table's pointers, which the header's checking macros for
// curl_easy_setopt and curl_easy_getinfo would not let through.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <strings.h>

#include <new>

#include "platform/interrupt.h"
#include "platform/shared_library.h"

namespace zol::platform {
namespace {

#define CURL_FUNCTIONS(F)                                                                     \
  F(curl_global_init) F(curl_easy_init) F(curl_easy_setopt) F(curl_easy_strerror)             \
  F(curl_easy_getinfo) F(curl_easy_cleanup) F(curl_slist_append) F(curl_slist_free_all)     \
  F(curl_multi_init) F(curl_multi_add_handle) F(curl_multi_perform) F(curl_multi_poll)        \
  F(curl_multi_info_read) F(curl_multi_remove_handle) F(curl_multi_cleanup)

struct Curl {
  CURL_FUNCTIONS(ZOL_LIBRARY_FUNCTION)
};

// libcurl's global start-up is not thread-safe; it runs once, with the loading.
const Curl* curl_library() {
  return load_library<Curl>(
      ZOL_SONAME_CURL, [](Binder& bind, Curl& t) { CURL_FUNCTIONS(ZOL_BIND_FUNCTION) },
      [](const Curl& c) { c.curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// No exception may cross libcurl's C code: a callback that runs out of memory
// answers a short count, which ends the transfer, and the exchange throws
// std::bad_alloc once libcurl has let go (the native turns it into no-memory).
template <class Take>
size_t taken(HttpResponse* response, size_t length, Take take) {
  try {
    take();
  } catch (const std::bad_alloc&) {
    response->out_of_memory = true;
    return 0;
  }
  return length;
}

size_t take_body(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  return taken(response, size * count, [&] { response->body.append(data, size * count); });
}

bool starts_status_line(const char* data, size_t length) {
  return length >= 5 && std::string(data, 5) == "HTTP/";
}

// Each response (a redirect, a 100 Continue, the final one) begins with its status
// line: starting over there keeps only the last response's headers.
size_t take_header(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  size_t length = size * count;
  return taken(response, length, [&] {
    if (starts_status_line(data, length)) response->headers.clear();
    else response->headers.append(data, length);
  });
}

// The request's header list: the caller's pairs, and empty values for the
// headers libcurl would add of its own accord (Accept, Expect, and the
// Content-Type of a posted body) unless the caller names them, which removes them.
curl_slist* header_list(const Curl& c, const HttpRequest& request) {
  auto named = [&](const char* name) {
    for (const auto& [key, value] : request.headers)
      if (strcasecmp(key.c_str(), name) == 0) return true;
    return false;
  };
  curl_slist* list = nullptr;
  // "Name;" is libcurl's spelling of a header sent with an empty value.
  for (const auto& [key, value] : request.headers)
    list = c.curl_slist_append(list, (value.empty() ? key + ";" : key + ": " + value).c_str());
  for (const char* own : {"Accept", "Expect", "Content-Type"})
    if (!named(own)) list = c.curl_slist_append(list, (std::string(own) + ":").c_str());
  return list;
}

void set_method(const Curl& c, CURL* curl, const HttpRequest& request) {
  if (request.method == "HEAD") c.curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (request.has_body) {
    c.curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    c.curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }
  bool plain = request.method == "HEAD" || (request.method == "GET" && !request.has_body) ||
               (request.method == "POST" && request.has_body);
  if (!plain) c.curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

// A loop of redirects ends there, as curl's own tool ends it.
constexpr long MAX_REDIRECTS = 50;

// The transfer to its end, or until a Ctrl+C (answered as aborted).
CURLcode perform(const Curl& c, CURL* curl) {
  CURLM* multi = c.curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  c.curl_multi_add_handle(multi, curl);
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  int running = 1;
  while (running) {
    if (c.curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (!running) break;
    curl_waitfd wake{interrupt::wake_fd(), CURL_WAIT_POLLIN, 0};
    c.curl_multi_poll(multi, &wake, wake.fd >= 0 ? 1 : 0, 1000, nullptr);
    if (wake.revents ? interrupt::woken() : interrupt::pending()) break;
  }
  int left = 0;
  while (CURLMsg* message = c.curl_multi_info_read(multi, &left))
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  c.curl_multi_remove_handle(multi, curl);
  c.curl_multi_cleanup(multi);
  return result;
}

}  // namespace

const char* http_missing_library() { return curl_library() ? nullptr : ZOL_SONAME_CURL; }

bool http_exchange(const HttpRequest& request, HttpResponse* response) {
  *response = {};
  const Curl* c = curl_library();
  CURL* curl = c ? c->curl_easy_init() : nullptr;
  if (!curl) {
    response->failure = c ? "libcurl could not start a transfer" : library_failure(ZOL_SONAME_CURL);
    return false;
  }
  char failure[CURL_ERROR_SIZE] = "";
  curl_slist* headers = header_list(*c, request);
  c->curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  c->curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  c->curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  c->curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  c->curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  c->curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  c->curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connect_timeout);
  c->curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c->curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.stall_timeout);
  c->curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  c->curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
  c->curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
  c->curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, take_header);
  c->curl_easy_setopt(curl, CURLOPT_HEADERDATA, response);
  c->curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, failure);
  set_method(*c, curl, request);
  CURLcode result = perform(*c, curl);
  bool ok = result == CURLE_OK;
  if (ok) c->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response->status);
  else response->failure = failure[0] ? failure : c->curl_easy_strerror(result);
  c->curl_slist_free_all(headers);
  c->curl_easy_cleanup(curl);
  if (response->out_of_memory) throw std::bad_alloc();
  return ok;
}

}  // namespace zol::platform
