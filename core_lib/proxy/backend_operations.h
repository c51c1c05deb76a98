// The core's backend operations other than answers and summaries: the proxy session exchange,
// feedback, uploads and deletions of cloud copies, update information and resume tailoring.
// Each blocks the calling worker thread and throws ServiceError with the backend's message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::proxy {

struct ProxySession {
  std::string token;
  std::int64_t expiresAt = 0;  // milliseconds since the epoch
};

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::string url;  // empty unless the backend gave an https: address
  std::int64_t sizeBytes = 0;
  bool required = false;
};

class BackendClient;

ProxySession exchangeSession(const BackendClient& backend, const std::string& idToken);
void submitFeedback(const BackendClient& backend, const std::string& token, const std::string& message);
// Uploads the file as the cloud copy of one resume; returns the stored object's key.
std::string syncResumeFile(const BackendClient& backend, const std::string& token, const std::string& resumeId,
                           const std::string& filePath);
void deleteResumeFile(const BackendClient& backend, const std::string& token, const std::string& resumeId);
// Uploads one screenshot of a session; returns the stored object's key.
std::string syncSessionImage(const BackendClient& backend, const std::string& token, const std::string& sessionId,
                             const std::string& imageName, const std::vector<std::uint8_t>& bytes);
// Absent when the running version is current.
std::optional<UpdateInfo> checkUpdate(const BackendClient& backend, const std::string& version);
// The tailored resume draft as compact JSON text.
std::string tailorResume(const BackendClient& backend, const std::string& token, const std::string& resumeText,
                         const std::string& jobDescription);

}  // namespace core::proxy
