// The public operations: each looks up the bridge state and forwards to its numbered call.
#include "native/api.h"

#include "native/bridge_generated.h"
#include "native/core_lib.h"

#include <build_config.h>
#include <engine/task.h>

#include <type_traits>

namespace native {

namespace {

// Both the direct and the delayed calls get the interface here, so the state error for a library
// that was never announced comes from this one place.
bridge::CoreLibApi& api() { return CoreLib::instance().api(); }

// Whether a call must wait for the library: its load is announced or under way and not settled.
bool mustWait() {
  const CoreLib& lib = CoreLib::instance();
  // False once the load has settled, even if it failed: the call then goes straight to api(),
  // which reports the state instead of waiting again.
  return !lib.isInitialised() && lib.isLoading();
}

// The arguments are taken by value, with const and reference stripped from the parameter types.
// The coroutine suspends before it uses them, and a reference to a caller's temporary would dangle
// by then. They cannot be deduced in this form, so the caller names T and Params explicitly.
template <typename T, typename... Params>
QCoro::Task<T> callAfterLoad(QCoro::Task<T> (bridge::CoreLibApi::*method)(Params...), std::decay_t<Params>... args) {
  // A failed load throws out of this wait and reaches whoever awaits the task; the native call is
  // then never made.
  auto loading = CoreLib::instance().ready();
  co_await std::move(loading);
  auto calling = (api().*method)(args...);
  co_return co_await std::move(calling);
}

// An asynchronous call: made at once when the library is there (or with none announced, which
// throws the state error); while it loads, the caller gets a task that waits for the load
// instead of a UI loop blocked on it.
template <typename T, typename... Params, typename... Args>
QCoro::Task<T> callAsync(QCoro::Task<T> (bridge::CoreLibApi::*method)(Params...), Args&&... args) {
  // This is a plain function and no coroutine, so a state error from api() is thrown at the call
  // itself, while a failed load shows up only when the returned task is awaited.
  if (!mustWait()) return (api().*method)(std::forward<Args>(args)...);
  return callAfterLoad<T, Params...>(method, std::decay_t<Params>(std::forward<Args>(args))...);
}

// Runs detached from the caller, so nothing may escape as an exception that only the listener
// could act on: a failed load and a failed call are both gathered in one variable and sent into
// the stream. The controller is a copy that feeds the stream the caller already holds.
template <typename T, typename... Params>
QCoro::Task<void> streamAfterLoad(engine::StreamController<T> out,
                                  engine::Stream<T> (bridge::CoreLibApi::*method)(Params...),
                                  std::decay_t<Params>... args) {
  std::exception_ptr failure;
  try {
    auto loading = CoreLib::instance().ready();
    co_await std::move(loading);
  } catch (...) {
    failure = std::current_exception();
  }
  // Whoever cancelled during the load no longer wants the result, so the native call is not
  // started at all.
  if (out.isCancelled()) co_return;
  engine::Stream<T> input;
  if (!failure) {
    try {
      input = (api().*method)(args...);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    out.addError(failure);
    co_return;
  }
  // The cancel handler must be in place before listen() can deliver anything, yet the subscription
  // exists only once listen() returns. The shared holder bridges that gap: it starts empty, is
  // filled by the assignment below, and a later cancel reaches the native stream through it.
  auto listening = std::make_shared<engine::Subscription>();
  out.setOnCancel([listening] { listening->cancel(); });
  *listening = input.listen([out](T item) mutable { out.add(std::move(item)); },
                            [out](std::exception_ptr e) mutable { out.addError(e); },
                            [out]() mutable { out.close(); });
}

// A streaming call: its stream comes at once either way; while the library loads, the call is
// made once the load ends, and a failed load ends the stream with its failure.
template <typename T, typename... Params, typename... Args>
engine::Stream<T> callStream(engine::Stream<T> (bridge::CoreLibApi::*method)(Params...), Args&&... args) {
  // With the library there, the native stream is returned as it is, with no controller in between.
  if (!mustWait()) return (api().*method)(std::forward<Args>(args)...);
  engine::StreamController<T> out;
  // The arguments are converted to owned values here, while the caller's references are still
  // valid; the spawned coroutine outlives this call.
  engine::spawn(streamAfterLoad<T, Params...>(out, method, std::decay_t<Params>(std::forward<Args>(args))...),
                "core stream after load");
  return out.stream();
}

}  // namespace

std::shared_ptr<PipelineHandle> PipelineHandle::create(const Options& o) {
  // The options are passed by position, and four neighbours (token, sessionId, systemDeviceId,
  // micDeviceId) share one type, so a swapped pair would still compile.
  return api().coreApiPipelineHandleNew(o.system, o.mic, o.token, o.sessionId, o.systemDeviceId, o.micDeviceId,
                                        o.phoneMic);
}

std::shared_ptr<AudioMonitor> AudioMonitor::create() { return api().coreApiAudioMonitorNew(); }

QCoro::Task<Bytes> buildDocxExport(const QString& title, const QString& metaLine,
                                   const QList<SessionExportBlock>& blocks, const QList<SessionExportNode>& nodes) {
  return callAsync(&bridge::CoreLibApi::coreApiBuildDocxExport, title, metaLine, blocks, nodes);
}
QCoro::Task<Bytes> captureScreenshot() { return callAsync(&bridge::CoreLibApi::coreApiCaptureScreenshot); }
QCoro::Task<std::optional<UpdateInfo>> checkUpdate() {
  // fromLatin1 turns each byte into one character, so the version constant must not hold
  // multi-byte text.
  return callAsync(&bridge::CoreLibApi::coreApiCheckUpdate, QString::fromLatin1(build_config::kVersion));
}
// Goes to api() directly: the result is a plain value, so there is no task in which the call could
// be put off while the library loads.
MonitorMetrics currentMonitorMetrics() { return api().coreApiCurrentMonitorMetrics(); }
QCoro::Task<void> deleteResumeFile(const QString& token, const QString& resumeId) {
  return callAsync(&bridge::CoreLibApi::coreApiDeleteResumeFile, token, resumeId);
}
engine::Stream<ValueChunk> downloadVoiceModel() { return callStream(&bridge::CoreLibApi::coreApiDownloadVoiceModel); }
void enableCaptureProtection() { api().coreApiEnableCaptureProtection(); }
QCoro::Task<List<float>> enrollVoiceProfile(const QString& modelPath, const std::optional<QString>& deviceId,
                                            std::uint32_t seconds) {
  return callAsync(&bridge::CoreLibApi::coreApiEnrollVoiceProfile, modelPath, deviceId, seconds);
}
QCoro::Task<QString> extractDocumentText(const QString& path) { return callAsync(&bridge::CoreLibApi::coreApiExtractDocumentText, path); }
QCoro::Task<List<AudioDevice>> listAudioDevices(AudioStreamKind kind) { return callAsync(&bridge::CoreLibApi::coreApiListAudioDevices, kind); }
engine::Stream<ChatChunk> llmStreamPrompt(const QString& token, const QString& requestJson, const QStringList& images,
                                          const std::optional<QString>& model) {
  return callStream(&bridge::CoreLibApi::coreApiLlmStreamPrompt, token, requestJson, images, model);
}
void maskMenuKey() { api().coreApiMaskMenuKey(); }
QCoro::Task<AsrStreamCredential> mintAsrCredential(const QString& token) {
  return callAsync(&bridge::CoreLibApi::coreApiMintAsrCredential, token, QStringLiteral("soniox"));
}
QCoro::Task<AsrSessionCredentials> mintAsrSession(const QString& token, const QString& language) {
  return callAsync(&bridge::CoreLibApi::coreApiMintAsrSession, token, language);
}
// Keeps the calling thread busy for the whole layout; parseMermaidAsync() below is the form for
// callers that must not stall.
DiagramLayout parseMermaid(const QString& source) { return api().coreApiParseMermaid(source); }
QCoro::Task<DiagramLayout> parseMermaidAsync(const QString& source) {
  return callAsync(&bridge::CoreLibApi::coreApiParseMermaidAsync, source);
}
QCoro::Task<ResumePreview> previewResume(const QString& draftJson) { return callAsync(&bridge::CoreLibApi::coreApiPreviewResume, draftJson); }
QCoro::Task<ProxySession> proxyExchangeSession(const QString& idToken) {
  return callAsync(&bridge::CoreLibApi::coreApiProxyExchangeSession, idToken);
}
QCoro::Task<RenderedResume> renderResumePdf(const QString& draftJson, const QString& outPath) {
  return callAsync(&bridge::CoreLibApi::coreApiRenderResumePdf, draftJson, outPath);
}
void setClickThroughMode(bool enabled) { api().coreApiSetClickThroughMode(enabled); }
void setHotRect(std::uint32_t index, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  api().coreApiSetHotRect(index, x, y, width, height);
}
void setTaskbarHidden(bool hidden) { api().coreApiSetTaskbarHidden(hidden); }
QCoro::Task<void> submitFeedback(const QString& token, const QString& message) {
  return callAsync(&bridge::CoreLibApi::coreApiSubmitFeedback, token, message);
}
QCoro::Task<QString> summarizeDocument(const QString& filePath, const QString& token) {
  // The order changes here: the public function takes the path first, the bridge call the token
  // first. Both are strings, so the compiler would not notice a mix-up.
  return callAsync(&bridge::CoreLibApi::coreApiSummarizeDocument, token, filePath, QStringLiteral("resume"));
}
QCoro::Task<QString> summarizeText(const QString& token, const QString& text, const QString& kind) {
  return callAsync(&bridge::CoreLibApi::coreApiSummarizeText, token, text, kind);
}
QCoro::Task<QString> syncResumeFile(const QString& token, const QString& resumeId, const QString& filePath) {
  return callAsync(&bridge::CoreLibApi::coreApiSyncResumeFile, token, resumeId, filePath);
}
QCoro::Task<QString> syncSessionImage(const QString& token, const QString& sessionId, const QString& imageName,
                                      const Bytes& bytes) {
  // Token, session id and image name are all strings matched by position alone, so keep their
  // order in step with the bridge method.
  return callAsync(&bridge::CoreLibApi::coreApiSyncSessionImage, token, sessionId, imageName, bytes);
}
QCoro::Task<TailoredResumeResult> tailorResume(const QString& token, const QString& resumeText,
                                               const QString& jobDescription) {
  return callAsync(&bridge::CoreLibApi::coreApiTailorResume, token, resumeText, jobDescription);
}
// This and the two functions after it are synchronous: asked while the library is still loading,
// they hold the calling thread until the load ends.
std::uint64_t voiceModelDownloadBytes() { return api().coreApiVoiceModelDownloadBytes(); }
bool voiceModelIsInstalled() { return api().coreApiVoiceModelIsInstalled(); }
QString voiceModelPath() { return api().coreApiVoiceModelPath(); }

}  // namespace native
