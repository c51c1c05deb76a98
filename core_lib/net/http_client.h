// Blocking HTTP client for the core's worker threads (libcurl). TLS peers are always verified,
// redirects are limited, every transfer has connect and idle time-outs, and a caller-supplied
// cancel check is polled while waiting. Header values (the bearer token) are never logged.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::net {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connectTimeoutMs = 10'000;
  int totalTimeoutMs = 60'000;           // 0: no limit; streams rely on the idle limit instead
  int idleTimeoutMs = 30'000;            // a transfer that receives nothing for this long fails
  std::size_t maxBodyBytes = 32u << 20;  // whole bodies and error bodies
  int maxRedirects = 3;
};

struct HttpResponse {
  long status = 0;
  std::string contentType;
  std::string body;  // the whole body; for streams only the body of a status >= 300
  bool cancelled = false;
};

using CancelCheck = std::function<bool()>;
using DataSink = std::function<void(std::string_view)>;

class HttpClient {
 public:
  // Sends the request and collects the whole body. Throws ServiceError when the transfer fails
  // (no connection, time-out, TLS failure, body over the limit); an HTTP error status is a response.
  static HttpResponse send(const HttpRequest& request, const CancelCheck& cancelled = {});

  // As send, but a body with a status below 300 goes to onData piece by piece as it arrives.
  static HttpResponse stream(const HttpRequest& request, const DataSink& onData, const CancelCheck& cancelled);

  // Bearer header pair for an access token.
  static std::pair<std::string, std::string> bearer(const std::string& token) {
    return {"Authorization", "Bearer " + token};
  }
};

// Percent-encodes one path segment (everything but unreserved characters).
std::string encodePathSegment(std::string_view segment);
// Percent-encodes a query value.
std::string encodeQueryValue(std::string_view value);

}  // namespace core::net
