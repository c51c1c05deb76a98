// Where the native core's modules plug in their operations. The bridge decodes each call's
// arguments into core types, calls the registered implementation and encodes its result.
//
// - S operations run inline on the caller's (UI) thread and must return well within a millisecond.
// - A operations run on the bridge's worker threads; they return their value or throw.
// - St operations run on a worker thread with their sink; they may return at once and keep the
//   sink to feed it from any thread. A throw becomes a failure on the stream.
// - Throw core::CoreError(message) for a failure the UI shows; any other exception is a failure
//   with its what() text.
// An operation nobody registered fails with "<name> is not available in this build".
//
//   CORE_REGISTER_OPERATION(parseMermaid, [](const std::string& source) { ... });
#pragma once

#include "bridge/records.h"
#include "bridge/stream_sink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace core {

class CoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message of an operation without an implementation.
std::string notAvailableMessage(const std::string& operation);

// Native object behind a PipelineHandle. Every method not overridden fails as not available.
// Methods run as their operation's mode says (S inline, A and St on worker threads).
class Pipeline {
 public:
  virtual ~Pipeline() = default;
  // Bytes of native memory this object keeps alive (a hint for the UI's memory accounting).
  virtual std::int32_t externalSize() const { return 0; }

  virtual void companionAddIce(const std::string& candidate);
  virtual std::string companionAnswer(const std::string& offer);
  virtual void companionClose();
  virtual void companionEvents(SinkPtr<RemoteEventChunk> sink);
  virtual void companionLocalIce(SinkPtr<std::string> sink);
  virtual RemoteAudioStatus remoteAudioStatus();
  virtual void watchSessionEnd(SinkPtr<SessionEndChunk> sink);
  virtual void sendRemoteNotice(const std::string& text);
  virtual void setRemoteControls(const std::vector<RemoteControl>& controls);
  virtual void setSessionToken(const std::string& token);
  virtual void start(SinkPtr<AudioTurnChunk> sink);
  virtual void startMicOnly(SinkPtr<AudioTurnChunk> sink);
  virtual void startRemoteMic(SinkPtr<AudioTurnChunk> sink, bool onHeadphones);
  virtual void stop();
};

// Native object behind an AudioMonitor handle.
class AudioMonitor {
 public:
  virtual ~AudioMonitor() = default;
  virtual std::int32_t externalSize() const { return 0; }

  virtual void levels(AudioStreamKind kind, const std::optional<std::string>& deviceId, SinkPtr<ValueChunk> sink);
  virtual void stop();
};

using OptString = std::optional<std::string>;

// One implementation slot per operation, named as the operation (handle constructors:
// audioMonitorNew, pipelineHandleNew). Arguments are in wire order. parseMermaidAsync runs the
// parseMermaid slot on a worker.
struct Operations {
  std::function<std::shared_ptr<AudioMonitor>()> audioMonitorNew;
  std::function<std::shared_ptr<Pipeline>(const AsrSource& system, const AsrSource& mic, const OptString& token,
                                          const OptString& sessionId, const OptString& systemDeviceId,
                                          const OptString& micDeviceId, bool phoneMic)>
      pipelineHandleNew;

  std::function<Bytes(const std::string& title, const std::string& metaLine,
                      const std::vector<SessionExportBlock>& blocks, const std::vector<SessionExportNode>& nodes)>
      buildDocxExport;
  std::function<Bytes()> captureScreenshot;
  std::function<std::optional<UpdateInfo>(const std::string& version)> checkUpdate;
  std::function<MonitorMetrics()> currentMonitorMetrics;
  std::function<void(const std::string& token, const std::string& resumeId)> deleteResumeFile;
  std::function<void(SinkPtr<ValueChunk> sink)> downloadVoiceModel;
  std::function<void()> enableCaptureProtection;
  std::function<std::vector<float>(const std::string& modelPath, const OptString& deviceId, std::uint32_t seconds)>
      enrollVoiceProfile;
  std::function<std::string(const std::string& path)> extractDocumentText;
  std::function<std::vector<AudioDevice>(AudioStreamKind kind)> listAudioDevices;
  std::function<void(const std::string& token, const std::string& requestJson, const std::vector<std::string>& images,
                     const OptString& model, SinkPtr<ChatChunk> sink)>
      llmStreamPrompt;
  std::function<void()> maskMenuKey;
  std::function<AsrStreamCredential(const std::string& token, const std::string& provider)> mintAsrCredential;
  std::function<AsrSessionCredentials(const std::string& token, const std::string& language)> mintAsrSession;
  std::function<DiagramLayout(const std::string& source)> parseMermaid;
  std::function<ResumePreview(const std::string& draftJson)> previewResume;
  std::function<ProxySession(const std::string& idToken)> proxyExchangeSession;
  std::function<RenderedResume(const std::string& draftJson, const std::string& outPath)> renderResumePdf;
  std::function<void(bool enabled)> setClickThroughMode;
  // x and y are signed: a monitor may lie left of or above the origin.
  std::function<void(std::uint32_t index, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height)>
      setHotRect;
  std::function<void(bool hidden)> setTaskbarHidden;
  std::function<void(const std::string& token, const std::string& message)> submitFeedback;
  std::function<std::string(const std::string& token, const std::string& filePath, const std::string& kind)>
      summarizeDocument;
  std::function<std::string(const std::string& token, const std::string& text, const std::string& kind)> summarizeText;
  std::function<std::string(const std::string& token, const std::string& resumeId, const std::string& filePath)>
      syncResumeFile;
  std::function<std::string(const std::string& token, const std::string& sessionId, const std::string& imageName,
                            const Bytes& bytes)>
      syncSessionImage;
  std::function<TailoredResumeResult(const std::string& token, const std::string& resumeText,
                                     const std::string& jobDescription)>
      tailorResume;
  std::function<std::uint64_t()> voiceModelDownloadBytes;
  std::function<bool()> voiceModelIsInstalled;
  std::function<std::string()> voiceModelPath;
};

// The one table, filled by the modules' static registrars when the library loads.
Operations& operations();

namespace detail {
struct Registrar {
  template <typename Fn>
  explicit Registrar(Fn&& install) {
    install();
  }
};
}  // namespace detail

#define CORE_REGISTER_CAT2(a, b) a##b
#define CORE_REGISTER_CAT(a, b) CORE_REGISTER_CAT2(a, b)
// Installs an implementation at load time: CORE_REGISTER_OPERATION(name, callable).
#define CORE_REGISTER_OPERATION(op, ...)                                          \
  static const ::core::detail::Registrar CORE_REGISTER_CAT(core_register_##op##_, \
                                                           __LINE__)([] { ::core::operations().op = __VA_ARGS__; })

}  // namespace core
