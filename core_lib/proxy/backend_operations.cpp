/*
 * Turns plain C++ arguments into HTTP requests through BackendClient and checks the JSON that
 * comes back before handing out plain values. Ids are tested and escaped before they enter a path,
 * and a body is sent as JSON or as raw bytes. A required answer field that is missing or of the
 * wrong type throws ServiceError, while an unusable optional one leaves the result's default in
 * place. Nothing is remembered between calls, so the caller passes the session token to each
 * function that needs it.
 */
#include "proxy/backend_operations.h"

#include "documents/local_file.h"
#include "net/http_client.h"
#include "net/service_error.h"
#include "proxy/backend_client.h"

#include <algorithm>
#include <cctype>

namespace core::proxy {

using net::ServiceError;
using nlohmann::json;

namespace {

// Refuses an empty id before a request goes out, since the path would otherwise end at the
// collection, as in "/v1/uploads/resumes/". `what` only fills the message: "resume id" gives "No
// resume id was given."
std::string requireId(const std::string& value, const char* what) {
  if (value.empty()) throw ServiceError(std::string("No ") + what + " was given.");
  return net::encodePathSegment(value);
}

// An empty string counts as present here, so a caller that needs text must test for it.
std::string stringField(const json& doc, const char* name) {
  if (!doc.is_object()) throw ServiceError("The backend sent an unexpected answer.");
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_string())
    throw ServiceError(std::string("The backend's answer has no \"") + name + "\".");
  return it->get<std::string>();
}

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string contentTypeFor(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const std::string ext = dot == std::string::npos ? std::string() : lower(path.substr(dot + 1));
  if (ext == "pdf") return "application/pdf";
  if (ext == "docx") return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  if (ext == "txt") return "text/plain; charset=utf-8";
  if (ext == "md") return "text/markdown; charset=utf-8";
  return "application/octet-stream";
}

// Goes by the leading bytes, not by the image's name. The size tests stand first so that a short
// buffer is not read past its end.
std::string imageTypeFor(const std::vector<std::uint8_t>& b) {
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "image/jpeg";
  if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return "image/png";
  return "application/octet-stream";
}

// Keeps the local directories out of the request: "/home/a/cv.pdf" gives "cv.pdf".
std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ProxySession exchangeSession(const BackendClient& backend, const std::string& idToken) {
  if (idToken.empty()) throw ServiceError("Invalid or expired session");
  // No session token exists yet, hence std::nullopt in its place.
  const json doc = backend.callJson("POST", "/v1/proxy/session", std::nullopt, json{{"idToken", idToken}});
  ProxySession s;
  s.token = stringField(doc, "token");
  if (s.token.empty()) throw ServiceError("The backend sent an empty session token.");
  if (auto it = doc.find("expiresAt"); it != doc.end() && it->is_number_integer())
    s.expiresAt = it->get<std::int64_t>();
  return s;
}

void submitFeedback(const BackendClient& backend, const std::string& token, const std::string& message) {
  backend.callJson("POST", "/v1/feedback", token, json{{"message", message}});
}

std::string syncResumeFile(const BackendClient& backend, const std::string& token, const std::string& resumeId,
                           const std::string& filePath) {
  // Built before the file is read, so an empty id fails without touching the disk.
  const std::string path = "/v1/uploads/resumes/" + requireId(resumeId, "resume id");
  const std::string bytes = documents::readLocalFile(filePath);
  const json doc = backend.upload("PUT", path + "?name=" + net::encodeQueryValue(baseName(filePath)), token, bytes,
                                  contentTypeFor(filePath));
  return stringField(doc, "key");
}

void deleteResumeFile(const BackendClient& backend, const std::string& token, const std::string& resumeId) {
  backend.callJson("DELETE", "/v1/uploads/resumes/" + requireId(resumeId, "resume id"), token);
}

std::string syncSessionImage(const BackendClient& backend, const std::string& token, const std::string& sessionId,
                             const std::string& imageName, const std::vector<std::uint8_t>& bytes) {
  const std::string path =
      "/v1/uploads/sessions/" + requireId(sessionId, "session id") + "/images/" + requireId(imageName, "image name");
  if (bytes.empty()) throw ServiceError("The image is empty.");
  // A buffer of exactly the limit still passes.
  if (bytes.size() > documents::kMaxDocumentBytes) throw ServiceError("The image is too large.");
  const json doc = backend.upload("PUT", path, token, std::string(bytes.begin(), bytes.end()), imageTypeFor(bytes));
  return stringField(doc, "key");
}

std::optional<UpdateInfo> checkUpdate(const BackendClient& backend, const std::string& version) {
  const json doc = backend.callJson("GET", "/v1/update?version=" + net::encodeQueryValue(version), std::nullopt);
  // A JSON null means there is no update. It must be caught before stringField, which would throw
  // for it.
  if (doc.is_null()) return std::nullopt;
  UpdateInfo info;
  info.version = stringField(doc, "version");
  if (auto it = doc.find("notes"); it != doc.end() && it->is_string()) info.notes = it->get<std::string>();
  if (auto it = doc.find("url"); it != doc.end() && it->is_string()) {
    const std::string url = it->get<std::string>();
    // Only an https: download page is ever offered to the user.
    if (lower(url.substr(0, 8)) == "https://") info.url = url;
  }
  if (auto it = doc.find("sizeBytes"); it != doc.end() && it->is_number_integer())
    info.sizeBytes = it->get<std::int64_t>();
  if (auto it = doc.find("required"); it != doc.end() && it->is_boolean()) info.required = it->get<bool>();
  return info;
}

std::string tailorResume(const BackendClient& backend, const std::string& token, const std::string& resumeText,
                         const std::string& jobDescription) {
  const json doc = backend.callJson("POST", "/v1/resume/tailor", token,
                                    json{{"resumeText", resumeText}, {"jobDescription", jobDescription}});
  if (!doc.is_object()) throw ServiceError("The backend sent an unexpected answer.");
  auto draft = doc.find("draft");
  if (draft == doc.end() || !draft->is_object()) throw ServiceError("The backend's answer has no \"draft\".");
  // Only the draft goes back to the caller, written out again without indentation; its fields are
  // not checked here.
  return draft->dump();
}

}  // namespace core::proxy
