/*
 * Asks the backend for speech-recognition keys and turns its JSON answers into structs. Both
 * minting calls go through post(), which sends the request and insists on a JSON object, and then
 * through required(), which throws on the first missing text. A caller therefore gets a complete
 * result or a ServiceError, never a half-filled struct.
 */
#include "proxy/asr_credentials.h"

#include "net/http_client.h"
#include "net/service_error.h"
#include "proxy/backend_client.h"

#include <nlohmann/json.hpp>

namespace core::proxy {

using net::ServiceError;
using nlohmann::json;

namespace {

json post(const BackendClient& backend, const std::string& path, const std::string& token, const json& body) {
  auto r = backend.request("POST", path, token);
  r.headers.emplace_back("Content-Type", "application/json");
  // Invalid UTF-8 is replaced instead of making dump() throw, so only ServiceError has to be
  // expected from bad text.
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  r.totalTimeoutMs = kMintTimeoutMs;
  const json doc = BackendClient::parse(net::HttpClient::send(r));
  // parse() gives null for an empty answer, and JSON may also be an array or a number. The find()
  // calls that follow need an object.
  if (!doc.is_object()) throw ServiceError("The backend sent an unexpected answer.");
  return doc;
}

// A text the pipeline cannot do without: present, a string and not empty. prefix names the
// enclosing object in the message ("mic.").
std::string required(const json& doc, const char* name, const std::string& prefix = {}) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    throw ServiceError("The backend's answer has no \"" + prefix + name + "\".");
  return it->get<std::string>();
}

// The prefix makes errors precise: a missing key under "mic" is reported as "mic.key".
AsrCredential credentialOf(const json& doc, const char* channel) {
  auto it = doc.find(channel);
  if (it == doc.end() || !it->is_object())
    throw ServiceError(std::string("The backend's answer has no \"") + channel + "\".");
  const std::string prefix = std::string(channel) + ".";
  AsrCredential c;
  c.provider = required(*it, "provider", prefix);
  c.key = required(*it, "key", prefix);
  // Optional: when absent or not a string, it stays empty and the credential is still accepted.
  if (auto extra = it->find("extra"); extra != it->end() && extra->is_string()) c.extra = extra->get<std::string>();
  return c;
}

}  // namespace

// Both channels must be present; one bad channel fails the whole session.
AsrSessionCredentials mintAsrSession(const BackendClient& backend, const std::string& token,
                                     const std::string& language) {
  const json doc = post(backend, "/v1/asr/session", token, json{{"language", language}});
  AsrSessionCredentials out;
  out.sessionId = required(doc, "sessionId");
  out.mic = credentialOf(doc, "mic");
  out.system = credentialOf(doc, "system");
  return out;
}

AsrStreamCredential mintAsrCredential(const BackendClient& backend, const std::string& token,
                                      const std::string& provider) {
  const json doc = post(backend, "/v1/asr/credential", token, json{{"provider", provider}});
  AsrStreamCredential out;
  out.provider = required(doc, "provider");
  out.key = required(doc, "key");
  out.sessionId = required(doc, "sessionId");
  return out;
}

}  // namespace core::proxy
