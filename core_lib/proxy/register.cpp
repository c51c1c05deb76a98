// Plugs the backend operations into the bridge's operation table.
#include "bridge/operations.h"
#include "net/service_error.h"
#include "proxy/asr_credentials.h"
#include "proxy/backend_client.h"
#include "proxy/backend_operations.h"

namespace core::proxy {
namespace {

// Runs an operation against the backend of the moment (the address may be redirected by the
// environment) and hands its failure to the bridge as the message the UI shows.
template <typename F>
auto withBackend(F&& fn) {
  try {
    // Built inside the try, so a ServiceError from the constructor is translated like one from fn.
    // The client lasts for this one call, and the plain auto return type hands the result back by
    // value, so it outlives the client.
    const BackendClient backend;
    return fn(backend);
  } catch (const net::ServiceError& e) {
    throw CoreError(e.what());
  }
}

}  // namespace
}  // namespace core::proxy

using core::proxy::BackendClient;
using core::proxy::withBackend;

CORE_REGISTER_OPERATION(proxyExchangeSession, [](const std::string& idToken) {
  return withBackend([&](const BackendClient& b) {
    const auto s = core::proxy::exchangeSession(b, idToken);
    // The bridge has its own type of the same name. The values are given by position, so their
    // order must follow that type's fields.
    return core::ProxySession{s.token, s.expiresAt};
  });
});

CORE_REGISTER_OPERATION(submitFeedback, [](const std::string& token, const std::string& message) {
  withBackend([&](const BackendClient& b) {
    core::proxy::submitFeedback(b, token, message);
    // The 0 is dropped: the outer lambda returns nothing, so a caller learns of a failure only
    // through the exception.
    return 0;
  });
});

CORE_REGISTER_OPERATION(syncResumeFile, [](const std::string& token, const std::string& resumeId,
                                           const std::string& filePath) {
  return withBackend([&](const BackendClient& b) { return core::proxy::syncResumeFile(b, token, resumeId, filePath); });
});

CORE_REGISTER_OPERATION(deleteResumeFile, [](const std::string& token, const std::string& resumeId) {
  withBackend([&](const BackendClient& b) {
    core::proxy::deleteResumeFile(b, token, resumeId);
    return 0;
  });
});

CORE_REGISTER_OPERATION(syncSessionImage, [](const std::string& token, const std::string& sessionId,
                                             const std::string& imageName, const core::Bytes& bytes) {
  // The bytes are captured by reference, which holds because withBackend runs the lambda before it
  // returns.
  return withBackend(
      [&](const BackendClient& b) { return core::proxy::syncSessionImage(b, token, sessionId, imageName, bytes); });
});

CORE_REGISTER_OPERATION(checkUpdate, [](const std::string& version) {
  // The return type is spelled out because std::nullopt and core::UpdateInfo would otherwise
  // deduce two different types for one lambda.
  return withBackend([&](const BackendClient& b) -> std::optional<core::UpdateInfo> {
    const auto info = core::proxy::checkUpdate(b, version);
    if (!info) return std::nullopt;
    // Five values matched by position. Inserting a field in either struct means checking this
    // line, since neighbours of convertible types would still compile.
    return core::UpdateInfo{info->version, info->notes, info->url, info->sizeBytes, info->required};
  });
});

CORE_REGISTER_OPERATION(tailorResume, [](const std::string& token, const std::string& resumeText,
                                         const std::string& jobDescription) {
  return withBackend([&](const BackendClient& b) {
    // The draft stays JSON text inside the result struct; it is not parsed on the way through.
    return core::TailoredResumeResult{core::proxy::tailorResume(b, token, resumeText, jobDescription)};
  });
});

CORE_REGISTER_OPERATION(mintAsrSession, [](const std::string& token, const std::string& language) {
  return withBackend([&](const BackendClient& b) {
    const auto c = core::proxy::mintAsrSession(b, token, language);
    // One session id covers two credentials, the microphone's first and the system's second. Both
    // have the same type, so swapping them would compile and go unnoticed.
    return core::AsrSessionCredentials{c.sessionId, core::AsrCredential{c.mic.provider, c.mic.key, c.mic.extra},
                                       core::AsrCredential{c.system.provider, c.system.key, c.system.extra}};
  });
});

CORE_REGISTER_OPERATION(mintAsrCredential, [](const std::string& token, const std::string& provider) {
  return withBackend([&](const BackendClient& b) {
    const auto c = core::proxy::mintAsrCredential(b, token, provider);
    // This result is flat: the session id stands beside the provider and key, and comes last,
    // unlike in the operation above.
    return core::AsrStreamCredential{c.provider, c.key, c.sessionId};
  });
});
