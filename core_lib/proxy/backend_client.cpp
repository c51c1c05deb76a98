/*
 * Builds requests to the backend, sends them through HttpClient and turns the answers into JSON or
 * a ServiceError. callJson() and upload() both start with request(), which adds the address and
 * the common headers, and end with parse(), which judges the status before it looks at the body.
 * Streaming callers can use request() alone. The client holds only its base address, and its calls
 * do not change it.
 */
#include "proxy/backend_client.h"

#include "net/service_error.h"

#include <build_config.h>

#include <cstdlib>

namespace core::proxy {

std::string backendBaseUrl() {
  const std::string env = build_config::serviceOverride("VANTRELLE_BACKEND_URL");
  std::string base = !env.empty() ? env : build_config::kBackendBaseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string errorMessage(const net::HttpResponse& response) {
  // With exceptions off, malformed text gives a discarded value. That is not an object, so an HTML
  // page falls through to the generic message.
  const auto doc = nlohmann::json::parse(response.body, nullptr, false);
  if (doc.is_object()) {
    auto err = doc.find("error");
    if (err != doc.end()) {
      // Two forms are understood: {"error": "text"} and {"error": {"message": "text"}}. An empty
      // string in the first form falls back to the generic message.
      if (err->is_string() && !err->get_ref<const std::string&>().empty()) return err->get<std::string>();
      if (err->is_object()) {
        auto m = err->find("message");
        if (m != err->end() && m->is_string()) return m->get<std::string>();
      }
    }
  }
  return "The backend request failed (HTTP " + std::to_string(response.status) + ").";
}

// Trailing slashes are dropped here too, since a caller may pass its own address. Paths are
// appended as they are and must begin with a slash.
BackendClient::BackendClient(std::string baseUrl) : base_(std::move(baseUrl)) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

net::HttpRequest BackendClient::request(const std::string& method, const std::string& pathAndQuery,
                                        const std::optional<std::string>& token) const {
  net::HttpRequest r;
  r.method = method;
  r.url = base_ + pathAndQuery;
  r.headers.emplace_back("Accept", "application/json");
  // No token means no Authorization header at all, for calls made before signing in.
  if (token) r.headers.push_back(net::HttpClient::bearer(*token));
  return r;
}

nlohmann::json BackendClient::parse(const net::HttpResponse& response) {
  if (response.status >= 400 || response.status < 200) throw net::ServiceError(errorMessage(response));
  // Success without content becomes null, so a caller that needs an object has to check for one.
  if (response.status == 204 || response.body.empty()) return nullptr;
  auto doc = nlohmann::json::parse(response.body, nullptr, false);
  if (doc.is_discarded()) throw net::ServiceError("The backend sent an answer that is not JSON.");
  return doc;
}

nlohmann::json BackendClient::callJson(const std::string& method, const std::string& pathAndQuery,
                                       const std::optional<std::string>& token, const nlohmann::json& body,
                                       const net::CancelCheck& cancelled) const {
  auto r = request(method, pathAndQuery, token);
  // A null body sends neither content nor a content type; an empty object is still sent, as "{}".
  if (!body.is_null()) {
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return parse(net::HttpClient::send(r, cancelled));
}

nlohmann::json BackendClient::upload(const std::string& method, const std::string& pathAndQuery,
                                     const std::string& token, const std::string& bytes, const std::string& contentType,
                                     const std::vector<std::pair<std::string, std::string>>& extraHeaders) const {
  auto r = request(method, pathAndQuery, token);
  r.headers.emplace_back("Content-Type", contentType);
  // Added after the standard headers without replacing any of the same name.
  for (const auto& h : extraHeaders) r.headers.push_back(h);
  r.body = bytes;
  // Twice the default total limit, because sending a large body takes time. There is no cancel
  // check, so the worker thread may be held that long.
  r.totalTimeoutMs = 120'000;
  return parse(net::HttpClient::send(r));
}

}  // namespace core::proxy
