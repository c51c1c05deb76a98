// The native core's public surface for the UI program: records, enumerations, the two handle
// types and one function per operation. Synchronous operations return their value (they block the
// UI loop for the native call), asynchronous ones a task, streaming ones a stream at once.
// Every operation throws BridgeStateError before CoreLib::init() has completed, unless the load
// is announced: then an asynchronous or streaming operation waits for it without holding the UI
// loop, and a synchronous one blocks until it ends.
#pragma once

#include "native/shared_list.h"

#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace native {

// ---- failures ----------------------------------------------------------------------------------

// What the core reported as a failure. Two kinds stay apart because their callers treat them
// apart: a CoreException is a refusal the user is shown as it is (its message()), a
// CorePanicError a fault of the core or of a call that keeps its kind in its text. A caller that
// shows or logs both alike catches CoreFailure. Text form: <kind>(<message>).
class CoreFailure : public std::exception {
 public:
  const QString& message() const { return message_; }
  QString toString() const { return text_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 protected:
  CoreFailure(const char* kind, QString message);

 private:
  QString message_, text_;
  QByteArray utf8_;
};

// A failure frame from the core. Text form: CoreException(<message>).
class CoreException : public CoreFailure {
 public:
  explicit CoreException(QString message) : CoreFailure("CoreException", std::move(message)) {}
};

// A panic frame, or a UI-side failure while running a synchronous call. Text form:
// CorePanicError(<message>).
class CorePanicError : public CoreFailure {
 public:
  explicit CorePanicError(QString message) : CoreFailure("CorePanicError", std::move(message)) {}
};

// The bridge is in the wrong state: not initialised, initialised twice, interface out of sync.
class BridgeStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Any other bridge failure: a frame that cannot be decoded (read past its end, enumeration index
// out of range, malformed UTF-8), an unsupported action, a failure frame without decoder, a
// missing entry point.
class BridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- enumerations and records (from the interface description) --------------------------------

#define VT_UI_TYPE_STRING QString
#define VT_UI_TYPE_BOOL bool
#define VT_UI_TYPE_I32 std::int32_t
#define VT_UI_TYPE_U32 std::uint32_t
#define VT_UI_TYPE_I64 std::int64_t
#define VT_UI_TYPE_U64 std::uint64_t
#define VT_UI_TYPE_F64 double
#define VT_UI_TYPE_BYTES ::native::Bytes
#define VT_UI_TYPE_F32LIST ::native::List<float>
#define VT_UI_TYPE_LIST(t) ::native::List<VT_UI_TYPE_##t>
#define VT_UI_TYPE_OPT(t) std::optional<VT_UI_TYPE_##t>
#define VT_UI_TYPE_REC(t) t
#define VT_UI_TYPE_ENUM(t) t

#define VT_VALUE(value, index) value = index,
#define VT_ENUM(name, ...)                        \
  enum class name : std::int32_t { __VA_ARGS__ }; \
  QString toString(name value); /* "Enum.value" */
#include "bridge/interface.def"
#undef VT_VALUE

namespace detail {
inline std::size_t fieldHash(const QString& v) { return qHash(v); }
inline std::size_t fieldHash(double v) { return std::hash<double>()(v); }
template <typename T>
std::size_t fieldHash(const List<T>& v) {
  return v.identityHash();
}
inline std::size_t fieldHash(const Bytes& v) { return v.identityHash(); }
template <typename T>
std::size_t fieldHash(const std::optional<T>& v);
template <typename T>
auto fieldHash(const T& v) -> decltype(v.hashValue()) {
  return v.hashValue();
}
template <typename T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
std::size_t fieldHash(T v) {
  return std::hash<T>()(v);
}
template <typename T>
std::size_t fieldHash(const std::optional<T>& v) {
  return v ? fieldHash(*v) : 0;
}
}  // namespace detail

// Records: immutable values; equal when of the same type with equal fields (a record always
// equals itself; NaN equals nothing; lists and bytes only when they are the same list).
#define VT_FIELD(name, type) VT_UI_TYPE_##type name{};
#define VT_RECORD(name, ...)                                                                                  \
  struct name {                                                                                               \
    __VA_ARGS__ friend bool operator==(const name& a, const name& b) { return &a == &b || a.equalFields(b); } \
    bool equalFields(const name& o) const;                                                                    \
    std::size_t hashValue() const;                                                                            \
  };                                                                                                          \
  inline std::size_t qHash(const name& v, std::size_t seed = 0) { return v.hashValue() ^ seed; }
#include "bridge/interface.def"
#undef VT_FIELD

// ---- handles -----------------------------------------------------------------------------------

// One live capture-and-recognition pipeline; also carries the peer connection to the phone.
// Released (the native count given back) when the last shared_ptr goes.
class PipelineHandle {
 public:
  struct Options {
    AsrSource system{};
    AsrSource mic{};
    std::optional<QString> token{};
    std::optional<QString> sessionId{};
    std::optional<QString> systemDeviceId{};  // absent: the system's default
    std::optional<QString> micDeviceId{};
    bool phoneMic = false;
  };
  // Call 9 (synchronous; throws CoreException).
  static std::shared_ptr<PipelineHandle> create(const Options& options);

  virtual ~PipelineHandle() = default;
  virtual void companionAddIce(const QString& candidate) = 0;
  virtual QCoro::Task<QString> companionAnswer(const QString& offer) = 0;
  virtual void companionClose() = 0;
  virtual engine::Stream<RemoteEventChunk> companionEvents() = 0;
  virtual engine::Stream<QString> companionLocalIce() = 0;
  virtual RemoteAudioStatus remoteAudioStatus() = 0;
  virtual engine::Stream<SessionEndChunk> watchSessionEnd() = 0;
  virtual void sendRemoteNotice(const QString& text) = 0;
  virtual void setRemoteControls(const QList<RemoteControl>& controls) = 0;
  virtual void setSessionToken(const QString& token) = 0;
  virtual engine::Stream<AudioTurnChunk> start() = 0;
  virtual engine::Stream<AudioTurnChunk> startMicOnly() = 0;
  virtual engine::Stream<AudioTurnChunk> startRemoteMic(bool onHeadphones) = 0;
  virtual void stop() = 0;
};

// Meters input levels for the settings and onboarding views.
class AudioMonitor {
 public:
  static std::shared_ptr<AudioMonitor> create();  // call 2

  virtual ~AudioMonitor() = default;
  // deviceId absent: the system's default device of that kind.
  virtual engine::Stream<ValueChunk> levels(AudioStreamKind kind, const std::optional<QString>& deviceId = {}) = 0;
  virtual void stop() = 0;
};

// ---- top-level operations ----------------------------------------------------------------------

QCoro::Task<Bytes> buildDocxExport(const QString& title, const QString& metaLine,
                                   const QList<SessionExportBlock>& blocks, const QList<SessionExportNode>& nodes);
QCoro::Task<Bytes> captureScreenshot();  // JPEG of the screen
// Sends the program's own version; absent = up to date.
QCoro::Task<std::optional<UpdateInfo>> checkUpdate();
MonitorMetrics currentMonitorMetrics();  // physical pixels; scale = dpi / 96
QCoro::Task<void> deleteResumeFile(const QString& token, const QString& resumeId);
engine::Stream<ValueChunk> downloadVoiceModel();  // progress 0..1
void enableCaptureProtection();
QCoro::Task<List<float>> enrollVoiceProfile(const QString& modelPath, const std::optional<QString>& deviceId,
                                            std::uint32_t seconds);
QCoro::Task<QString> extractDocumentText(const QString& path);
QCoro::Task<List<AudioDevice>> listAudioDevices(AudioStreamKind kind);
// images: one data URL per image; model absent = the core's default model.
engine::Stream<ChatChunk> llmStreamPrompt(const QString& token, const QString& requestJson, const QStringList& images,
                                          const std::optional<QString>& model = {});
void maskMenuKey();
QCoro::Task<AsrStreamCredential> mintAsrCredential(const QString& token);  // provider "soniox"
QCoro::Task<AsrSessionCredentials> mintAsrSession(const QString& token, const QString& language);
DiagramLayout parseMermaid(const QString& source);  // throws CoreException
// The same layout on the core's workers; the task fails with CoreException.
QCoro::Task<DiagramLayout> parseMermaidAsync(const QString& source);
QCoro::Task<ResumePreview> previewResume(const QString& draftJson);
QCoro::Task<ProxySession> proxyExchangeSession(const QString& idToken);
QCoro::Task<RenderedResume> renderResumePdf(const QString& draftJson, const QString& outPath);
void setClickThroughMode(bool enabled);
// Slot index 0..23; physical screen pixels (x, y may be negative); all zeros clears the slot.
void setHotRect(std::uint32_t index, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);
void setTaskbarHidden(bool hidden);
QCoro::Task<void> submitFeedback(const QString& token, const QString& message);
QCoro::Task<QString> summarizeDocument(const QString& filePath, const QString& token);  // kind "resume"
QCoro::Task<QString> summarizeText(const QString& token, const QString& text, const QString& kind);
QCoro::Task<QString> syncResumeFile(const QString& token, const QString& resumeId, const QString& filePath);
QCoro::Task<QString> syncSessionImage(const QString& token, const QString& sessionId, const QString& imageName,
                                      const Bytes& bytes);
QCoro::Task<TailoredResumeResult> tailorResume(const QString& token, const QString& resumeText,
                                               const QString& jobDescription);
std::uint64_t voiceModelDownloadBytes();
bool voiceModelIsInstalled();
QString voiceModelPath();

}  // namespace native
