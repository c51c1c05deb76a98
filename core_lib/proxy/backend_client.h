// The core's client of the product backend: one base address (the build setting, overridden by
// VANTRELLE_BACKEND_URL), bearer authentication with the proxy session token, JSON bodies, and
// failures as status >= 400 whose JSON "error" text becomes the ServiceError message unchanged.
// Blocking: call from the core's worker threads.
#pragma once

#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace core::proxy {

// VANTRELLE_BACKEND_URL when set, else the build setting; without a trailing slash.
std::string backendBaseUrl();

// The message for a failed response: the body's JSON "error" text when there is one, else a
// generic text naming the status (an HTML error page is never passed on).
std::string errorMessage(const net::HttpResponse& response);

class BackendClient {
 public:
  explicit BackendClient(std::string baseUrl = backendBaseUrl());

  const std::string& baseUrl() const { return base_; }

  // Sends a JSON body (none when null) and returns the parsed JSON answer (null for an empty
  // body). Throws ServiceError on transport failures, error statuses and non-JSON answers.
  nlohmann::json callJson(const std::string& method, const std::string& pathAndQuery,
                          const std::optional<std::string>& token, const nlohmann::json& body = nullptr,
                          const net::CancelCheck& cancelled = {}) const;

  // Sends raw bytes with their content type and returns the parsed JSON answer.
  nlohmann::json upload(const std::string& method, const std::string& pathAndQuery, const std::string& token,
                        const std::string& bytes, const std::string& contentType,
                        const std::vector<std::pair<std::string, std::string>>& extraHeaders = {}) const;

  // Builds a request to the backend with the bearer header set (for streams).
  net::HttpRequest request(const std::string& method, const std::string& pathAndQuery,
                           const std::optional<std::string>& token) const;

  // Throws ServiceError for an error status; returns the parsed body otherwise.
  static nlohmann::json parse(const net::HttpResponse& response);

 private:
  std::string base_;
};

}  // namespace core::proxy
