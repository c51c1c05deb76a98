/*
 * Performs blocking HTTP requests with libcurl and percent-encodes text for URLs. send and stream
 * both run through perform, which sets up an easy handle, drives it with a multi handle so that
 * cancellation can be checked between steps, and then turns curl's result into a response or a
 * ServiceError. Body bytes arrive in Transfer::write, which passes them to the caller's sink or
 * collects them up to a limit. An HTTP error status is not thrown: it comes back in the response
 * for the caller to check.
 */
#include "net/http_client.h"

#include "net/service_error.h"

#include <curl/curl.h>

#include <QLoggingCategory>

#include <algorithm>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcNet, "vantrelle.core.net")

namespace core::net {
namespace {

// curl_global_init must finish before other curl calls, and call_once makes threads that arrive
// together wait for the one running it.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Scheme, host and path only: queries may carry user data and are kept out of the log.
std::string loggableUrl(const std::string& url) {
  const auto cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut);
}

// State shared between perform and the write callback. It lives on perform's stack, and curl holds
// its address as the callback's user pointer, so it must stay in place until the transfer is over.
struct Transfer {
  CURL* easy = nullptr;
  const DataSink* onData = nullptr;
  std::size_t maxBody = 0;
  std::string body;
  bool overLimit = false;
  long status = 0;

  static size_t write(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t n = size * nmemb;
    // The status line has been received by the time body bytes arrive, so the code can be read
    // here once and kept for later chunks.
    if (self->status == 0) curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &self->status);
    // With a sink, only statuses below 300 are streamed. The body of a 404, for example, is
    // collected instead and ends up in the response, so error text never mixes with the streamed
    // data. Streamed bytes do not count towards maxBody.
    if (self->onData && self->status < 300) {
      (*self->onData)(std::string_view(ptr, n));
      return n;
    }
    // The check comes before the append: with a limit of 10 and 8 bytes held, a chunk of 3 is
    // refused whole, while a chunk of 2 still fits.
    if (self->body.size() + n > self->maxBody) {
      self->overLimit = true;
      return 0;  // aborts the transfer
    }
    self->body.append(ptr, n);
    return n;
  }
};

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A null onData means the body is collected. The call blocks until the transfer ends, and both
// callbacks run on the calling thread. Cancellation is reported through the response, failures by
// throwing.
HttpResponse perform(const HttpRequest& request, const DataSink* onData, const CancelCheck& cancelled) {
  initCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) throw ServiceError("Network request failed: out of resources.");

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.onData = onData;
  transfer.maxBody = request.maxBodyBytes;

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto addHeader = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) throw ServiceError("Network request failed: out of resources.");
    // curl_slist_append returns the head of the list, usually the pointer already held. Without
    // the release, reset would free the list it is about to own. If the append fails, the old list
    // is still owned and is freed during unwinding.
    headers.release();
    headers.reset(next);
  };
  for (const auto& [name, value] : request.headers) {
    // A line break in a value (a token from elsewhere) would start a header of its own.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      throw ServiceError("A request header holds a line break.");
    addHeader(name + ": " + value);
  }
  addHeader("Expect:");  // no 100-continue round trip for large uploads

  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may only go to a secure address, whatever the first one was.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, request.maxRedirects)));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // This option takes whole seconds, so 2500 ms becomes 2, and anything under 1000 ms is raised to
  // 1 because 0 would turn the idle check off. Together with the limit above, it ends a transfer
  // that stays below one byte per second for that long.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, request.idleTimeoutMs / 1000)));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);

  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    // Methods other than GET and POST keep curl's normal handling and only replace the verb; a PUT
    // thus sends its body through the POST fields below.
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
      // The explicit size lets a body contain zero bytes and makes an empty POST send a length of
      // 0. curl does not copy the data, so request.body must outlive the transfer.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    }
  }

  curl_multi_add_handle(multi.get(), c);
  HttpResponse response;
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (!running) break;
    // Tested after the running check, so a transfer that has just completed is not reported as
    // cancelled.
    if (cancelled && cancelled()) {
      response.cancelled = true;
      break;
    }
    // Short waits keep cancellation prompt; data wakes the poll at once.
    curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
  }

  CURLcode result = CURLE_OK;
  if (!response.cancelled) {
    int left = 0;
    // The outcome of the transfer itself arrives as a message; the return value of
    // curl_multi_perform covers only the multi handle.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
      if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  // The string belongs to the easy handle, so it has to be taken before the handle is cleaned up.
  if (char* type = nullptr; curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
    response.contentType = type;
  curl_multi_remove_handle(multi.get(), c);
  if (response.cancelled) return response;

  // Must precede the result check: the aborted write also makes curl report a write error, which
  // would otherwise surface as a failure to reach the server.
  if (transfer.overLimit) {
    qCWarning(lcNet, "%s %s: response over %zu bytes", request.method.c_str(), loggableUrl(request.url).c_str(),
              request.maxBodyBytes);
    throw ServiceError("The server's response is too large.");
  }
  if (result != CURLE_OK) {
    qCWarning(lcNet, "%s %s failed: %s", request.method.c_str(), loggableUrl(request.url).c_str(),
              curl_easy_strerror(result));
    if (result == CURLE_OPERATION_TIMEDOUT) throw ServiceError("The server did not answer in time.");
    if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR)
      throw ServiceError("Secure connection to the server failed.");
    if (result == CURLE_TOO_MANY_REDIRECTS) throw ServiceError("The server redirected too often.");
    // The 3xx status tells a refused redirect from a request whose own URL has an unsupported
    // scheme; the latter gets no response and falls through to the general message.
    if (result == CURLE_UNSUPPORTED_PROTOCOL && response.status >= 300 && response.status < 400)
      throw ServiceError("The server redirected to an address that is not https:.");
    throw ServiceError(std::string("Could not reach the server: ") + curl_easy_strerror(result) + ".");
  }
  response.body = std::move(transfer.body);
  return response;
}

// Works byte by byte, so a UTF-8 "é" becomes %C3%A9 and a space %20. A segment of dots alone is
// encoded, turning ".." into %2E%2E, while "a.b" stays as it is.
std::string percentEncode(std::string_view in, bool keepSlash) {
  static const char* hex = "0123456789ABCDEF";
  // "." and ".." would be read as path steps by the server.
  const bool onlyDots = !in.empty() && in.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(in.size());
  // The unsigned type matters: a negative char from a byte above 127 would index outside hex.
  for (unsigned char ch : in) {
    const bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                            ch == '-' || (ch == '.' && !onlyDots) || ch == '_' || ch == '~' || (keepSlash && ch == '/');
    if (unreserved) {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
  return out;
}

}  // namespace

HttpResponse HttpClient::send(const HttpRequest& request, const CancelCheck& cancelled) {
  return perform(request, nullptr, cancelled);
}

HttpResponse HttpClient::stream(const HttpRequest& request, const DataSink& onData, const CancelCheck& cancelled) {
  return perform(request, &onData, cancelled);
}

// A slash is encoded as %2F here, so the segment cannot split into two path steps.
std::string encodePathSegment(std::string_view segment) { return percentEncode(segment, false); }
std::string encodeQueryValue(std::string_view value) { return percentEncode(value, false); }

}  // namespace core::net
