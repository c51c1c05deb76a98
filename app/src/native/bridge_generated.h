// One method per numbered native call (coreApi<Operation>), the three call executors (S, A, St)
// and the handle objects. Argument lists are checked against the interface description when
// this compiles.
#pragma once

#include "native/api.h"
#include "native/bridge_codec.h"
#include "native/ports.h"

#include <engine/stream.h>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace native::bridge {

// The loaded library and its entry points, each looked up once, on first use.
class CoreLibWire {
 public:
  CoreLibWire(void* library, QString debugDescription);

  // Throws BridgeError with the explanation of a failed lookup.
  void* lookup(const char* symbol);

  bridge_iface::InterfaceHashFn interfaceHash();
  bridge_iface::StorePostMessageFn storePostMessage();
  bridge_iface::InitMessagingFn initMessaging();
  bridge_iface::CreateShutdownCallbackFn createShutdownCallback();
  bridge_iface::BufferNewFn bufferNew();
  bridge_iface::BufferResizeFn bufferResize();
  bridge_iface::DispatchAsyncFn dispatchAsync();
  bridge_iface::DispatchSyncFn dispatchSync();
  bridge_iface::FreeSyncResultFn freeSyncResult();
  // The four handle count entry points, by handle type name.
  bridge_iface::HandleCountFn incrementStrongCount(const char* handleType);
  bridge_iface::HandleCountFn decrementStrongCount(const char* handleType);

  const QString& debugDescription() const { return description_; }

 private:
  template <typename Fn>
  Fn cached(Fn& slot, const char* symbol) {
    if (!slot) slot = reinterpret_cast<Fn>(lookup(symbol));
    return slot;
  }

  void* lib_;
  QString description_;
  bridge_iface::InterfaceHashFn interfaceHash_ = nullptr;
  bridge_iface::StorePostMessageFn storePostMessage_ = nullptr;
  bridge_iface::InitMessagingFn initMessaging_ = nullptr;
  bridge_iface::CreateShutdownCallbackFn createShutdownCallback_ = nullptr;
  bridge_iface::BufferNewFn bufferNew_ = nullptr;
  bridge_iface::BufferResizeFn bufferResize_ = nullptr;
  bridge_iface::DispatchAsyncFn dispatchAsync_ = nullptr;
  bridge_iface::DispatchSyncFn dispatchSync_ = nullptr;
  bridge_iface::FreeSyncResultFn freeSyncResult_ = nullptr;
  bridge_iface::HandleCountFn handleFns_[4] = {};
};

// A native object's address and external size, owning one strong count until destroyed.
class CoreOpaque {
 public:
  CoreOpaque(std::uint64_t address, std::int32_t externalSize, bridge_iface::HandleCountFn decrement)
      : address_(address), externalSize_(externalSize), decrement_(decrement) {}
  ~CoreOpaque() { decrement_(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address_))); }
  CoreOpaque(const CoreOpaque&) = delete;
  CoreOpaque& operator=(const CoreOpaque&) = delete;
  std::uint64_t address() const { return address_; }
  std::int32_t externalSize() const { return externalSize_; }

 private:
  std::uint64_t address_;
  std::int32_t externalSize_;
  bridge_iface::HandleCountFn decrement_;
};

class CoreLibApi;

class PipelineHandleImpl final : public PipelineHandle {
 public:
  PipelineHandleImpl(CoreLibApi& api, std::uint64_t address, std::int32_t externalSize,
                     bridge_iface::HandleCountFn increment, bridge_iface::HandleCountFn decrement)
      : api_(api), opaque_(address, externalSize, decrement), increment_(increment) {}
  HandleArg<kPipelineHandle> borrow() const { return {{opaque_.address(), increment_, kPipelineHandle}}; }
  const CoreOpaque& opaque() const { return opaque_; }

  void companionAddIce(const QString& candidate) override;
  QCoro::Task<QString> companionAnswer(const QString& offer) override;
  void companionClose() override;
  engine::Stream<RemoteEventChunk> companionEvents() override;
  engine::Stream<QString> companionLocalIce() override;
  RemoteAudioStatus remoteAudioStatus() override;
  engine::Stream<SessionEndChunk> watchSessionEnd() override;
  void sendRemoteNotice(const QString& text) override;
  void setRemoteControls(const QList<RemoteControl>& controls) override;
  void setSessionToken(const QString& token) override;
  engine::Stream<AudioTurnChunk> start() override;
  engine::Stream<AudioTurnChunk> startMicOnly() override;
  engine::Stream<AudioTurnChunk> startRemoteMic(bool onHeadphones) override;
  void stop() override;

 private:
  CoreLibApi& api_;
  CoreOpaque opaque_;
  bridge_iface::HandleCountFn increment_;
};

class AudioMonitorImpl final : public AudioMonitor {
 public:
  AudioMonitorImpl(CoreLibApi& api, std::uint64_t address, std::int32_t externalSize,
                   bridge_iface::HandleCountFn increment, bridge_iface::HandleCountFn decrement)
      : api_(api), opaque_(address, externalSize, decrement), increment_(increment) {}
  HandleArg<kAudioMonitor> borrow() const { return {{opaque_.address(), increment_, kAudioMonitor}}; }
  const CoreOpaque& opaque() const { return opaque_; }

  engine::Stream<ValueChunk> levels(AudioStreamKind kind, const std::optional<QString>& deviceId) override;
  void stop() override;

 private:
  CoreLibApi& api_;
  CoreOpaque opaque_;
  bridge_iface::HandleCountFn increment_;
};

// The abstract API: one method per numbered call, arguments in the call table's wire order.
class CoreLibApi {
 public:
  virtual ~CoreLibApi() = default;

  virtual engine::Stream<ValueChunk> coreApiAudioMonitorLevels(const AudioMonitorImpl& that, AudioStreamKind kind,
                                                               const std::optional<QString>& deviceId) = 0;
  virtual std::shared_ptr<AudioMonitor> coreApiAudioMonitorNew() = 0;
  virtual void coreApiAudioMonitorStop(const AudioMonitorImpl& that) = 0;
  virtual void coreApiPipelineHandleCompanionAddIce(const PipelineHandleImpl& that, const QString& candidate) = 0;
  virtual QCoro::Task<QString> coreApiPipelineHandleCompanionAnswer(const PipelineHandleImpl& that,
                                                                    const QString& offer) = 0;
  virtual void coreApiPipelineHandleCompanionClose(const PipelineHandleImpl& that) = 0;
  virtual engine::Stream<RemoteEventChunk> coreApiPipelineHandleCompanionEvents(const PipelineHandleImpl& that) = 0;
  virtual engine::Stream<QString> coreApiPipelineHandleCompanionLocalIce(const PipelineHandleImpl& that) = 0;
  virtual std::shared_ptr<PipelineHandle> coreApiPipelineHandleNew(const AsrSource& system, const AsrSource& mic,
                                                                   const std::optional<QString>& token,
                                                                   const std::optional<QString>& sessionId,
                                                                   const std::optional<QString>& systemDeviceId,
                                                                   const std::optional<QString>& micDeviceId,
                                                                   bool phoneMic) = 0;
  virtual RemoteAudioStatus coreApiPipelineHandleRemoteAudioStatus(const PipelineHandleImpl& that) = 0;
  virtual engine::Stream<SessionEndChunk> coreApiPipelineHandleWatchSessionEnd(const PipelineHandleImpl& that) = 0;
  virtual void coreApiPipelineHandleSendRemoteNotice(const PipelineHandleImpl& that, const QString& text) = 0;
  virtual void coreApiPipelineHandleSetRemoteControls(const PipelineHandleImpl& that,
                                                      const QList<RemoteControl>& controls) = 0;
  virtual void coreApiPipelineHandleSetSessionToken(const PipelineHandleImpl& that, const QString& token) = 0;
  virtual engine::Stream<AudioTurnChunk> coreApiPipelineHandleStart(const PipelineHandleImpl& that) = 0;
  virtual engine::Stream<AudioTurnChunk> coreApiPipelineHandleStartMicOnly(const PipelineHandleImpl& that) = 0;
  virtual engine::Stream<AudioTurnChunk> coreApiPipelineHandleStartRemoteMic(const PipelineHandleImpl& that,
                                                                             bool onHeadphones) = 0;
  virtual void coreApiPipelineHandleStop(const PipelineHandleImpl& that) = 0;
  virtual QCoro::Task<Bytes> coreApiBuildDocxExport(const QString& title, const QString& metaLine,
                                                    const QList<SessionExportBlock>& blocks,
                                                    const QList<SessionExportNode>& nodes) = 0;
  virtual QCoro::Task<Bytes> coreApiCaptureScreenshot() = 0;
  virtual QCoro::Task<std::optional<UpdateInfo>> coreApiCheckUpdate(const QString& version) = 0;
  virtual MonitorMetrics coreApiCurrentMonitorMetrics() = 0;
  virtual QCoro::Task<void> coreApiDeleteResumeFile(const QString& token, const QString& resumeId) = 0;
  virtual engine::Stream<ValueChunk> coreApiDownloadVoiceModel() = 0;
  virtual void coreApiEnableCaptureProtection() = 0;
  virtual QCoro::Task<List<float>> coreApiEnrollVoiceProfile(const QString& modelPath,
                                                             const std::optional<QString>& deviceId,
                                                             std::uint32_t seconds) = 0;
  virtual QCoro::Task<QString> coreApiExtractDocumentText(const QString& path) = 0;
  virtual QCoro::Task<List<AudioDevice>> coreApiListAudioDevices(AudioStreamKind kind) = 0;
  virtual engine::Stream<ChatChunk> coreApiLlmStreamPrompt(const QString& token, const QString& requestJson,
                                                           const QStringList& images,
                                                           const std::optional<QString>& model) = 0;
  virtual void coreApiMaskMenuKey() = 0;
  virtual QCoro::Task<AsrStreamCredential> coreApiMintAsrCredential(const QString& token, const QString& provider) = 0;
  virtual QCoro::Task<AsrSessionCredentials> coreApiMintAsrSession(const QString& token, const QString& language) = 0;
  virtual DiagramLayout coreApiParseMermaid(const QString& source) = 0;
  virtual QCoro::Task<DiagramLayout> coreApiParseMermaidAsync(const QString& source) = 0;
  virtual QCoro::Task<ResumePreview> coreApiPreviewResume(const QString& draftJson) = 0;
  virtual QCoro::Task<ProxySession> coreApiProxyExchangeSession(const QString& idToken) = 0;
  virtual QCoro::Task<RenderedResume> coreApiRenderResumePdf(const QString& draftJson, const QString& outPath) = 0;
  virtual void coreApiSetClickThroughMode(bool enabled) = 0;
  virtual void coreApiSetHotRect(std::uint32_t index, std::int32_t x, std::int32_t y, std::uint32_t width,
                                 std::uint32_t height) = 0;
  virtual void coreApiSetTaskbarHidden(bool hidden) = 0;
  virtual QCoro::Task<void> coreApiSubmitFeedback(const QString& token, const QString& message) = 0;
  virtual QCoro::Task<QString> coreApiSummarizeDocument(const QString& token, const QString& filePath,
                                                        const QString& kind) = 0;
  virtual QCoro::Task<QString> coreApiSummarizeText(const QString& token, const QString& text, const QString& kind) = 0;
  virtual QCoro::Task<QString> coreApiSyncResumeFile(const QString& token, const QString& resumeId,
                                                     const QString& filePath) = 0;
  virtual QCoro::Task<QString> coreApiSyncSessionImage(const QString& token, const QString& sessionId,
                                                       const QString& imageName, const Bytes& bytes) = 0;
  virtual QCoro::Task<TailoredResumeResult> coreApiTailorResume(const QString& token, const QString& resumeText,
                                                                const QString& jobDescription) = 0;
  virtual std::uint64_t coreApiVoiceModelDownloadBytes() = 0;
  virtual bool coreApiVoiceModelIsInstalled() = 0;
  virtual QString coreApiVoiceModelPath() = 0;
};

// ---- executors ----

// Decodes one result frame: the value, or the failure it carries.
template <typename T>
struct ValueDecoder {
  static T decode(FrameReader& r, CoreLibApi&, CoreLibWire&) { return Codec<T>::decode(r); }
};
template <>
struct ValueDecoder<std::shared_ptr<PipelineHandle>> {
  static std::shared_ptr<PipelineHandle> decode(FrameReader& r, CoreLibApi& api, CoreLibWire& wire) {
    auto address = r.get<std::uint64_t>();
    auto size = r.get<std::int32_t>();
    return std::make_shared<PipelineHandleImpl>(api, address, size, wire.incrementStrongCount(kPipelineHandle),
                                                wire.decrementStrongCount(kPipelineHandle));
  }
};
template <>
struct ValueDecoder<std::shared_ptr<AudioMonitor>> {
  static std::shared_ptr<AudioMonitor> decode(FrameReader& r, CoreLibApi& api, CoreLibWire& wire) {
    auto address = r.get<std::uint64_t>();
    auto size = r.get<std::int32_t>();
    return std::make_shared<AudioMonitorImpl>(api, address, size, wire.incrementStrongCount(kAudioMonitor),
                                              wire.decrementStrongCount(kAudioMonitor));
  }
};

// Throws for every action but success; returns the reader positioned at the payload.
FrameReader checkFrame(const std::uint8_t* data, std::size_t size, bool fails, bool* endOfStream = nullptr);

template <typename T>
T decodeFrame(const std::uint8_t* data, std::size_t size, bool fails, CoreLibApi& api, CoreLibWire& wire) {
  FrameReader r = checkFrame(data, size, fails);
  if constexpr (!std::is_void_v<T>) return ValueDecoder<T>::decode(r, api, wire);
}

// "EXECUTE_SYNC_ABORT <error> <stack trace>" for a UI-side failure that is not the bridge's own.
[[noreturn]] void rethrowSyncAbort(std::exception_ptr error);

struct ReplyState {
  std::optional<PortMessage> message;
  std::coroutine_handle<> waiter;
};
// Holds a plain pointer, so a second destruction of the operand (engine/task.h) is harmless.
struct ReplyAwaiter {
  ReplyState* state;
  bool await_ready() const { return state->message.has_value(); }
  void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
  void await_resume() const {}
};

class CallExecutor {
 public:
  CallExecutor(CoreLibApi& api, CoreLibWire& wire) : api_(api), wire_(wire) {}

  template <std::int32_t Id, typename T, typename Write>
  T sync(Write&& write) {
    checkResult<Id, T>();
    constexpr bool fails = bridge_iface::op(Id).fails;
    bridge_iface::SyncResult result{};
    try {
      ArgWriter w(wire_.bufferNew(), wire_.bufferResize());
      write(w);
      const std::int64_t cap = w.capacity(), len = w.length();
      result = wire_.dispatchSync()(Id, w.release(), cap, len);
    } catch (...) {
      rethrowSyncAbort(std::current_exception());
    }
    struct Free {
      CoreLibWire& wire;
      bridge_iface::SyncResult r;
      ~Free() { wire.freeSyncResult()(r); }
    } freeOnExit{wire_, result};
    return decodeFrame<T>(result.ptr, result.len > 0 ? static_cast<std::size_t>(result.len) : 0, fails, api_, wire_);
  }

  // Writes and dispatches at once (a failure there is thrown to the caller); the task awaits the
  // one reply.
  template <std::int32_t Id, typename T, typename Write>
  QCoro::Task<T> async(Write&& write) {
    checkResult<Id, T>();
    constexpr bool fails = bridge_iface::op(Id).fails;
    auto state = std::make_shared<ReplyState>();
    std::int64_t port = Ports::open([state](const PortMessage& m) {
      if (state->message) return;
      state->message = m;
      if (auto h = std::exchange(state->waiter, {})) h.resume();
    });
    try {
      ArgWriter w(wire_.bufferNew(), wire_.bufferResize());
      write(w);
      const std::int64_t cap = w.capacity(), len = w.length();
      wire_.dispatchAsync()(Id, port, w.release(), cap, len);
    } catch (...) {
      Ports::close(port);
      throw;
    }
    return awaitReply<T>(std::move(state), port, fails, api_, wire_);
  }

  template <std::int32_t Id, typename T, typename Write>
  engine::Stream<T> stream(Write&& write) {
    checkResult<Id, T>();
    engine::StreamController<T> controller;
    CoreLibApi* api = &api_;
    CoreLibWire* wire = &wire_;
    auto portBox = std::make_shared<std::int64_t>(0);
    std::int64_t itemPort = Ports::open([controller, portBox, api, wire](const PortMessage& m) mutable {
      auto end = [&] { Ports::close(*portBox); };
      if (!m.isBytes) {
        controller.addError(BridgeError("A stream item is not a byte array"));
        return end();
      }
      const auto* p = reinterpret_cast<const std::uint8_t*>(m.bytes.constData());
      bool endOfStream = false;
      try {
        FrameReader r = checkFrame(p, static_cast<std::size_t>(m.bytes.size()), true, &endOfStream);
        if (endOfStream) {
          controller.close();
          return end();
        }
        // Items the core posted together come in one frame, back to back.
        do controller.add(ValueDecoder<T>::decode(r, *api, *wire));
        while (r.remaining() > 0);
      } catch (...) {
        controller.addError(std::current_exception());
        end();
      }
    });
    *portBox = itemPort;
    controller.setOnCancel([itemPort] { Ports::close(itemPort); });
    // The call's own reply carries nothing for the caller: every failure comes on the item port.
    auto replyBox = std::make_shared<std::int64_t>(0);
    std::int64_t replyPort = Ports::open([replyBox](const PortMessage&) { Ports::close(*replyBox); });
    *replyBox = replyPort;
    try {
      ArgWriter w(wire_.bufferNew(), wire_.bufferResize());
      write(w, SinkArg{itemPort});
      const std::int64_t cap = w.capacity(), len = w.length();
      wire_.dispatchAsync()(Id, replyPort, w.release(), cap, len);
    } catch (...) {
      Ports::close(itemPort);
      Ports::close(replyPort);
      throw;
    }
    return controller.stream();
  }

 private:
  template <typename T>
  static QCoro::Task<T> awaitReply(std::shared_ptr<ReplyState> state, std::int64_t port, bool fails, CoreLibApi& api,
                                   CoreLibWire& wire) {
    co_await ReplyAwaiter{state.get()};
    Ports::close(port);
    const PortMessage& m = *state->message;
    if (!m.isBytes) throw BridgeError("The reply of a native call is not a byte array");
    const auto* p = reinterpret_cast<const std::uint8_t*>(m.bytes.constData());
    co_return decodeFrame<T>(p, static_cast<std::size_t>(m.bytes.size()), fails, api, wire);
  }

  CoreLibApi& api_;
  CoreLibWire& wire_;
};

class CoreLibApiImpl final : public CoreLibApi {
 public:
  explicit CoreLibApiImpl(CoreLibWire& wire) : wire_(wire), executor_(*this, wire) {}
  CoreLibWire& wire() { return wire_; }

  engine::Stream<ValueChunk> coreApiAudioMonitorLevels(const AudioMonitorImpl& that, AudioStreamKind kind,
                                                       const std::optional<QString>& deviceId) override;
  std::shared_ptr<AudioMonitor> coreApiAudioMonitorNew() override;
  void coreApiAudioMonitorStop(const AudioMonitorImpl& that) override;
  void coreApiPipelineHandleCompanionAddIce(const PipelineHandleImpl& that, const QString& candidate) override;
  QCoro::Task<QString> coreApiPipelineHandleCompanionAnswer(const PipelineHandleImpl& that,
                                                            const QString& offer) override;
  void coreApiPipelineHandleCompanionClose(const PipelineHandleImpl& that) override;
  engine::Stream<RemoteEventChunk> coreApiPipelineHandleCompanionEvents(const PipelineHandleImpl& that) override;
  engine::Stream<QString> coreApiPipelineHandleCompanionLocalIce(const PipelineHandleImpl& that) override;
  std::shared_ptr<PipelineHandle> coreApiPipelineHandleNew(const AsrSource& system, const AsrSource& mic,
                                                           const std::optional<QString>& token,
                                                           const std::optional<QString>& sessionId,
                                                           const std::optional<QString>& systemDeviceId,
                                                           const std::optional<QString>& micDeviceId,
                                                           bool phoneMic) override;
  RemoteAudioStatus coreApiPipelineHandleRemoteAudioStatus(const PipelineHandleImpl& that) override;
  engine::Stream<SessionEndChunk> coreApiPipelineHandleWatchSessionEnd(const PipelineHandleImpl& that) override;
  void coreApiPipelineHandleSendRemoteNotice(const PipelineHandleImpl& that, const QString& text) override;
  void coreApiPipelineHandleSetRemoteControls(const PipelineHandleImpl& that,
                                              const QList<RemoteControl>& controls) override;
  void coreApiPipelineHandleSetSessionToken(const PipelineHandleImpl& that, const QString& token) override;
  engine::Stream<AudioTurnChunk> coreApiPipelineHandleStart(const PipelineHandleImpl& that) override;
  engine::Stream<AudioTurnChunk> coreApiPipelineHandleStartMicOnly(const PipelineHandleImpl& that) override;
  engine::Stream<AudioTurnChunk> coreApiPipelineHandleStartRemoteMic(const PipelineHandleImpl& that,
                                                                     bool onHeadphones) override;
  void coreApiPipelineHandleStop(const PipelineHandleImpl& that) override;
  QCoro::Task<Bytes> coreApiBuildDocxExport(const QString& title, const QString& metaLine,
                                            const QList<SessionExportBlock>& blocks,
                                            const QList<SessionExportNode>& nodes) override;
  QCoro::Task<Bytes> coreApiCaptureScreenshot() override;
  QCoro::Task<std::optional<UpdateInfo>> coreApiCheckUpdate(const QString& version) override;
  MonitorMetrics coreApiCurrentMonitorMetrics() override;
  QCoro::Task<void> coreApiDeleteResumeFile(const QString& token, const QString& resumeId) override;
  engine::Stream<ValueChunk> coreApiDownloadVoiceModel() override;
  void coreApiEnableCaptureProtection() override;
  QCoro::Task<List<float>> coreApiEnrollVoiceProfile(const QString& modelPath, const std::optional<QString>& deviceId,
                                                     std::uint32_t seconds) override;
  QCoro::Task<QString> coreApiExtractDocumentText(const QString& path) override;
  QCoro::Task<List<AudioDevice>> coreApiListAudioDevices(AudioStreamKind kind) override;
  engine::Stream<ChatChunk> coreApiLlmStreamPrompt(const QString& token, const QString& requestJson,
                                                   const QStringList& images,
                                                   const std::optional<QString>& model) override;
  void coreApiMaskMenuKey() override;
  QCoro::Task<AsrStreamCredential> coreApiMintAsrCredential(const QString& token, const QString& provider) override;
  QCoro::Task<AsrSessionCredentials> coreApiMintAsrSession(const QString& token, const QString& language) override;
  DiagramLayout coreApiParseMermaid(const QString& source) override;
  QCoro::Task<DiagramLayout> coreApiParseMermaidAsync(const QString& source) override;
  QCoro::Task<ResumePreview> coreApiPreviewResume(const QString& draftJson) override;
  QCoro::Task<ProxySession> coreApiProxyExchangeSession(const QString& idToken) override;
  QCoro::Task<RenderedResume> coreApiRenderResumePdf(const QString& draftJson, const QString& outPath) override;
  void coreApiSetClickThroughMode(bool enabled) override;
  void coreApiSetHotRect(std::uint32_t index, std::int32_t x, std::int32_t y, std::uint32_t width,
                         std::uint32_t height) override;
  void coreApiSetTaskbarHidden(bool hidden) override;
  QCoro::Task<void> coreApiSubmitFeedback(const QString& token, const QString& message) override;
  QCoro::Task<QString> coreApiSummarizeDocument(const QString& token, const QString& filePath,
                                                const QString& kind) override;
  QCoro::Task<QString> coreApiSummarizeText(const QString& token, const QString& text, const QString& kind) override;
  QCoro::Task<QString> coreApiSyncResumeFile(const QString& token, const QString& resumeId,
                                             const QString& filePath) override;
  QCoro::Task<QString> coreApiSyncSessionImage(const QString& token, const QString& sessionId, const QString& imageName,
                                               const Bytes& bytes) override;
  QCoro::Task<TailoredResumeResult> coreApiTailorResume(const QString& token, const QString& resumeText,
                                                        const QString& jobDescription) override;
  std::uint64_t coreApiVoiceModelDownloadBytes() override;
  bool coreApiVoiceModelIsInstalled() override;
  QString coreApiVoiceModelPath() override;

 private:
  CoreLibWire& wire_;
  CallExecutor executor_;
};

}  // namespace native::bridge
