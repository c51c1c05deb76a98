/*
 * Binds the core's exported C functions to typed C++ calls. CoreLibWire turns symbol names into
 * function pointers and throws a BridgeError when a name cannot be found. A call on a handle
 * object goes to the matching CoreLibApiImpl method, which picks a numbered call and a mode (sync,
 * async or stream) on executor_ and supplies a lambda that writes the arguments into an ArgWriter.
 * The number selects the interface description entry that the argument types are checked against.
 * Exceptions captured during a call can be sorted by rethrowSyncAbort, which lets three known
 * error types through and wraps the rest.
 */
#include "native/bridge_generated.h"

#include <engine/task.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <QStringList>

namespace native::bridge {

namespace {
// The trace stops at 32 frames, so a deeper stack loses its outermost callers.
QString stackTrace() {
  void* frames[32];
  int n = backtrace(frames, 32);
  // backtrace_symbols allocates one block holding both the pointer array and the strings, or gives
  // null on failure. Each frame then becomes a "?" line, so the depth can still be read.
  char** names = backtrace_symbols(frames, n);
  QStringList lines;
  for (int i = 0; i < n; ++i) lines << QString::fromLocal8Bit(names ? names[i] : "?");
  // Only the array is freed, because the strings live in the same block; fromLocal8Bit has copied
  // them by now. free ignores a null pointer.
  std::free(names);
  return lines.join('\n');
}

// Index into handleFns_: two slots per type, increment first. PipelineHandle takes 0 and 1 and any
// other name takes 2 and 3, so the decrement of AudioMonitor is 2 + 1 = 3. A third handle type
// needs a base of its own here, or it would share the AudioMonitor slots.
int handleSlot(const char* handleType, bool decrement) {
  // The string_view makes this compare text. Two char pointers would compare addresses, and equal
  // names may sit at different ones.
  int base = std::string_view(handleType) == kPipelineHandle ? 0 : 2;
  return base + (decrement ? 1 : 0);
}
}  // namespace

// ---- the library ----

CoreLibWire::CoreLibWire(void* library, QString debugDescription)
    : lib_(library), description_(std::move(debugDescription)) {}

// Returns a non-null address or throws, so the result needs no null check.
void* CoreLibWire::lookup(const char* symbol) {
  // Clears any error left by an earlier dl call, so that text read after a failed dlsym belongs to
  // this lookup.
  dlerror();
  void* address = dlsym(lib_, symbol);
  if (address) return address;
  // A symbol whose value is null gives a null address without an error. dlerror then returns null
  // and the message falls back to "not found".
  const char* error = dlerror();
  // All four values go to one arg call, which replaces the markers in a single pass. With chained
  // calls, a %1 inside a path or a loader error would itself be taken for a marker.
  QString message = QStringLiteral(
                        "Failed to look up the symbol %1 (%2).\n"
                        "This usually means the native library was not loaded correctly.\n"
                        "Library: %3\nLookup stack:\n%4")
                        .arg(QString::fromLatin1(symbol), QString::fromLocal8Bit(error ? error : "not found"),
                             description_, stackTrace());
  throw BridgeError(message.toStdString());
}

// In these accessors the symbol name is plain text that the compiler cannot match against the
// function type. A wrong name that happens to exist would be called with the wrong signature, so
// name, field and return type must be changed together.
bridge_iface::InterfaceHashFn CoreLibWire::interfaceHash() {
  return cached(interfaceHash_, "bridgegen_interface_hash");
}
bridge_iface::StorePostMessageFn CoreLibWire::storePostMessage() {
  return cached(storePostMessage_, "bridgegen_store_post_message");
}
bridge_iface::InitMessagingFn CoreLibWire::initMessaging() {
  return cached(initMessaging_, "bridgegen_init_messaging");
}
bridge_iface::CreateShutdownCallbackFn CoreLibWire::createShutdownCallback() {
  return cached(createShutdownCallback_, "bridgegen_create_shutdown_callback");
}
// ArgWriter needs this function and bufferResize as a pair: it starts with bufferNew(8), later
// passes the old and new capacity to the resize function, and continues with the pointer that
// returns.
bridge_iface::BufferNewFn CoreLibWire::bufferNew() { return cached(bufferNew_, "bridgegen_buffer_new"); }
bridge_iface::BufferResizeFn CoreLibWire::bufferResize() { return cached(bufferResize_, "bridgegen_buffer_resize"); }
bridge_iface::DispatchAsyncFn CoreLibWire::dispatchAsync() {
  return cached(dispatchAsync_, "bridgegen_dispatch_async");
}
bridge_iface::DispatchSyncFn CoreLibWire::dispatchSync() { return cached(dispatchSync_, "bridgegen_dispatch_sync"); }
// Results are read in place from a frame the core owns, so a frame may be given back only after
// decoding has copied the strings and bytes out.
bridge_iface::FreeSyncResultFn CoreLibWire::freeSyncResult() {
  return cached(freeSyncResult_, "bridgegen_free_sync_result");
}
// The type name is appended to the prefix unchanged, so it must be spelled as in the exported
// symbol. The joined name is a local string: its pointer is valid only until this method returns
// and must not be kept.
bridge_iface::HandleCountFn CoreLibWire::incrementStrongCount(const char* handleType) {
  std::string name = std::string(bridge_iface::kHandleIncrementPrefix) + handleType;
  return cached(handleFns_[handleSlot(handleType, false)], name.c_str());
}
bridge_iface::HandleCountFn CoreLibWire::decrementStrongCount(const char* handleType) {
  std::string name = std::string(bridge_iface::kHandleDecrementPrefix) + handleType;
  return cached(handleFns_[handleSlot(handleType, true)], name.c_str());
}

// Leaves by an exception on every path. The error must not be null, since std::rethrow_exception
// has no defined behaviour for that. Rethrowing inside the try lets the catch clauses sort it by
// type.
void rethrowSyncAbort(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const BridgeError&) {
    // A bare throw passes on the original object, so a class derived from BridgeError is not cut
    // down to its base.
    throw;
  } catch (const BridgeStateError&) {
    throw;
  } catch (const CoreFailure&) {
    throw;
  } catch (...) {
    // The original type is lost here and only its description survives as text. The trace is taken
    // in this handler, so it shows who called rethrowSyncAbort, not where the exception was first
    // thrown.
    throw CorePanicError(
        QStringLiteral("EXECUTE_SYNC_ABORT %1 %2")
            .arg(QString::fromStdString(engine::describeException(std::current_exception())), stackTrace()));
  }
}

// ---- the numbered calls ----

engine::Stream<ValueChunk> CoreLibApiImpl::coreApiAudioMonitorLevels(const AudioMonitorImpl& that, AudioStreamKind kind,
                                                                     const std::optional<QString>& deviceId) {
  // The id appears twice and both must agree: writeArgs checks the types against its own id and
  // cannot see the one given to the executor. The lambda captures by reference, and kind lives
  // only as long as this method runs, so the lambda must be called before stream returns.
  return executor_.stream<1, ValueChunk>(
      [&](ArgWriter& w, SinkArg sink) { writeArgs<1>(w, that.borrow(), kind, deviceId, sink); });
}
// With no arguments the fold in writeArgs writes nothing, but the empty list is still compared
// with the description. The new handle arrives as a shared_ptr, which has the same wire name as
// the HandleArg used to pass a handle in.
std::shared_ptr<AudioMonitor> CoreLibApiImpl::coreApiAudioMonitorNew() {
  return executor_.sync<2, std::shared_ptr<AudioMonitor>>([&](ArgWriter& w) { writeArgs<2>(w); });
}
// The handle's address takes eight bytes, which exactly fills a fresh buffer. ArgWriter grows as
// soon as the end reaches the capacity, so this call ends with length 8 and capacity 16.
void CoreLibApiImpl::coreApiAudioMonitorStop(const AudioMonitorImpl& that) {
  executor_.sync<3, void>([&](ArgWriter& w) { writeArgs<3>(w, that.borrow()); });
}
// The candidate is converted to UTF-8 while it is written, so its size on the wire can differ from
// its QString length.
void CoreLibApiImpl::coreApiPipelineHandleCompanionAddIce(const PipelineHandleImpl& that, const QString& candidate) {
  executor_.sync<4, void>([&](ArgWriter& w) { writeArgs<4>(w, that.borrow(), candidate); });
}
// This is not a coroutine itself but hands on the executor's task, so no frame here keeps the
// offer alive. The lambda refers to the caller's string, which must exist until the arguments have
// been written.
QCoro::Task<QString> CoreLibApiImpl::coreApiPipelineHandleCompanionAnswer(const PipelineHandleImpl& that,
                                                                          const QString& offer) {
  return executor_.async<5, QString>([&](ArgWriter& w) { writeArgs<5>(w, that.borrow(), offer); });
}
void CoreLibApiImpl::coreApiPipelineHandleCompanionClose(const PipelineHandleImpl& that) {
  executor_.sync<6, void>([&](ArgWriter& w) { writeArgs<6>(w, that.borrow()); });
}
// The executor supplies the sink and the lambda only decides its place in the list. Port 42
// travels as the text "42", not as an integer.
engine::Stream<RemoteEventChunk> CoreLibApiImpl::coreApiPipelineHandleCompanionEvents(const PipelineHandleImpl& that) {
  return executor_.stream<7, RemoteEventChunk>(
      [&](ArgWriter& w, SinkArg sink) { writeArgs<7>(w, that.borrow(), sink); });
}
engine::Stream<QString> CoreLibApiImpl::coreApiPipelineHandleCompanionLocalIce(const PipelineHandleImpl& that) {
  return executor_.stream<8, QString>([&](ArgWriter& w, SinkArg sink) { writeArgs<8>(w, that.borrow(), sink); });
}
// The compile-time check sees types, not names. Swapping system with mic, or any two of the four
// optional strings, still compiles and sends the values in the wrong places, so compare the order
// with the interface description by hand.
std::shared_ptr<PipelineHandle> CoreLibApiImpl::coreApiPipelineHandleNew(const AsrSource& system, const AsrSource& mic,
                                                                         const std::optional<QString>& token,
                                                                         const std::optional<QString>& sessionId,
                                                                         const std::optional<QString>& systemDeviceId,
                                                                         const std::optional<QString>& micDeviceId,
                                                                         bool phoneMic) {
  return executor_.sync<9, std::shared_ptr<PipelineHandle>>(
      [&](ArgWriter& w) { writeArgs<9>(w, system, mic, token, sessionId, systemDeviceId, micDeviceId, phoneMic); });
}
RemoteAudioStatus CoreLibApiImpl::coreApiPipelineHandleRemoteAudioStatus(const PipelineHandleImpl& that) {
  return executor_.sync<10, RemoteAudioStatus>([&](ArgWriter& w) { writeArgs<10>(w, that.borrow()); });
}
engine::Stream<SessionEndChunk> CoreLibApiImpl::coreApiPipelineHandleWatchSessionEnd(const PipelineHandleImpl& that) {
  return executor_.stream<11, SessionEndChunk>(
      [&](ArgWriter& w, SinkArg sink) { writeArgs<11>(w, that.borrow(), sink); });
}
void CoreLibApiImpl::coreApiPipelineHandleSendRemoteNotice(const PipelineHandleImpl& that, const QString& text) {
  executor_.sync<12, void>([&](ArgWriter& w) { writeArgs<12>(w, that.borrow(), text); });
}
// The QList adapter hands out a const reference to the caller's list, so no native::List has to be
// built first.
void CoreLibApiImpl::coreApiPipelineHandleSetRemoteControls(const PipelineHandleImpl& that,
                                                            const QList<RemoteControl>& controls) {
  executor_.sync<13, void>([&](ArgWriter& w) { writeArgs<13>(w, that.borrow(), controls); });
}
// A null and an empty QString both become zero UTF-8 bytes, so the core cannot tell them apart
// here. In call 9 the token is optional, which allows absence to be stated separately.
void CoreLibApiImpl::coreApiPipelineHandleSetSessionToken(const PipelineHandleImpl& that, const QString& token) {
  executor_.sync<14, void>([&](ArgWriter& w) { writeArgs<14>(w, that.borrow(), token); });
}
engine::Stream<AudioTurnChunk> CoreLibApiImpl::coreApiPipelineHandleStart(const PipelineHandleImpl& that) {
  return executor_.stream<15, AudioTurnChunk>(
      [&](ArgWriter& w, SinkArg sink) { writeArgs<15>(w, that.borrow(), sink); });
}
engine::Stream<AudioTurnChunk> CoreLibApiImpl::coreApiPipelineHandleStartMicOnly(const PipelineHandleImpl& that) {
  return executor_.stream<16, AudioTurnChunk>(
      [&](ArgWriter& w, SinkArg sink) { writeArgs<16>(w, that.borrow(), sink); });
}
// The sink stands before onHeadphones, although in call 1 it comes last. Its place is part of the
// signature, so moving it to the end stops the build.
engine::Stream<AudioTurnChunk> CoreLibApiImpl::coreApiPipelineHandleStartRemoteMic(const PipelineHandleImpl& that,
                                                                                   bool onHeadphones) {
  return executor_.stream<17, AudioTurnChunk>(
      [&](ArgWriter& w, SinkArg sink) { writeArgs<17>(w, that.borrow(), sink, onHeadphones); });
}
void CoreLibApiImpl::coreApiPipelineHandleStop(const PipelineHandleImpl& that) {
  executor_.sync<18, void>([&](ArgWriter& w) { writeArgs<18>(w, that.borrow()); });
}
QCoro::Task<Bytes> CoreLibApiImpl::coreApiBuildDocxExport(const QString& title, const QString& metaLine,
                                                          const QList<SessionExportBlock>& blocks,
                                                          const QList<SessionExportNode>& nodes) {
  return executor_.async<19, Bytes>([&](ArgWriter& w) { writeArgs<19>(w, title, metaLine, blocks, nodes); });
}
QCoro::Task<Bytes> CoreLibApiImpl::coreApiCaptureScreenshot() {
  return executor_.async<20, Bytes>([&](ArgWriter& w) { writeArgs<20>(w); });
}
QCoro::Task<std::optional<UpdateInfo>> CoreLibApiImpl::coreApiCheckUpdate(const QString& version) {
  return executor_.async<21, std::optional<UpdateInfo>>([&](ArgWriter& w) { writeArgs<21>(w, version); });
}
// Ids are keys into the interface description, not a running count. Renumbering this call to 22 to
// follow 21 would check it against a different entry.
MonitorMetrics CoreLibApiImpl::coreApiCurrentMonitorMetrics() {
  return executor_.sync<23, MonitorMetrics>([&](ArgWriter& w) { writeArgs<23>(w); });
}
QCoro::Task<void> CoreLibApiImpl::coreApiDeleteResumeFile(const QString& token, const QString& resumeId) {
  return executor_.async<24, void>([&](ArgWriter& w) { writeArgs<24>(w, token, resumeId); });
}
engine::Stream<ValueChunk> CoreLibApiImpl::coreApiDownloadVoiceModel() {
  return executor_.stream<26, ValueChunk>([&](ArgWriter& w, SinkArg sink) { writeArgs<26>(w, sink); });
}
void CoreLibApiImpl::coreApiEnableCaptureProtection() {
  executor_.sync<27, void>([&](ArgWriter& w) { writeArgs<27>(w); });
}
// Lists sent to the core are QLists, while this result is a native::List. ListAdapter has a form
// for each, and the one for List takes the decoded vector by move.
QCoro::Task<List<float>> CoreLibApiImpl::coreApiEnrollVoiceProfile(const QString& modelPath,
                                                                   const std::optional<QString>& deviceId,
                                                                   std::uint32_t seconds) {
  return executor_.async<28, List<float>>([&](ArgWriter& w) { writeArgs<28>(w, modelPath, deviceId, seconds); });
}
QCoro::Task<QString> CoreLibApiImpl::coreApiExtractDocumentText(const QString& path) {
  return executor_.async<29, QString>([&](ArgWriter& w) { writeArgs<29>(w, path); });
}
QCoro::Task<List<AudioDevice>> CoreLibApiImpl::coreApiListAudioDevices(AudioStreamKind kind) {
  return executor_.async<30, List<AudioDevice>>([&](ArgWriter& w) { writeArgs<30>(w, kind); });
}
// QStringList is a QList of QString, so the general QList adapter covers the images without one of
// its own.
engine::Stream<ChatChunk> CoreLibApiImpl::coreApiLlmStreamPrompt(const QString& token, const QString& requestJson,
                                                                 const QStringList& images,
                                                                 const std::optional<QString>& model) {
  return executor_.stream<31, ChatChunk>(
      [&](ArgWriter& w, SinkArg sink) { writeArgs<31>(w, token, requestJson, images, model, sink); });
}
void CoreLibApiImpl::coreApiMaskMenuKey() {
  executor_.sync<32, void>([&](ArgWriter& w) { writeArgs<32>(w); });
}
QCoro::Task<AsrStreamCredential> CoreLibApiImpl::coreApiMintAsrCredential(const QString& token,
                                                                          const QString& provider) {
  return executor_.async<33, AsrStreamCredential>([&](ArgWriter& w) { writeArgs<33>(w, token, provider); });
}
QCoro::Task<AsrSessionCredentials> CoreLibApiImpl::coreApiMintAsrSession(const QString& token,
                                                                         const QString& language) {
  return executor_.async<34, AsrSessionCredentials>([&](ArgWriter& w) { writeArgs<34>(w, token, language); });
}
DiagramLayout CoreLibApiImpl::coreApiParseMermaid(const QString& source) {
  return executor_.sync<35, DiagramLayout>([&](ArgWriter& w) { writeArgs<35>(w, source); });
}
// Has the same argument and result types as the synchronous parse under 35, so writeArgs would
// accept either id in both methods. Only the number keeps them apart.
QCoro::Task<DiagramLayout> CoreLibApiImpl::coreApiParseMermaidAsync(const QString& source) {
  return executor_.async<52, DiagramLayout>([&](ArgWriter& w) { writeArgs<52>(w, source); });
}
QCoro::Task<ResumePreview> CoreLibApiImpl::coreApiPreviewResume(const QString& draftJson) {
  return executor_.async<36, ResumePreview>([&](ArgWriter& w) { writeArgs<36>(w, draftJson); });
}
QCoro::Task<ProxySession> CoreLibApiImpl::coreApiProxyExchangeSession(const QString& idToken) {
  return executor_.async<37, ProxySession>([&](ArgWriter& w) { writeArgs<37>(w, idToken); });
}
QCoro::Task<RenderedResume> CoreLibApiImpl::coreApiRenderResumePdf(const QString& draftJson, const QString& outPath) {
  return executor_.async<38, RenderedResume>([&](ArgWriter& w) { writeArgs<38>(w, draftJson, outPath); });
}
void CoreLibApiImpl::coreApiSetClickThroughMode(bool enabled) {
  executor_.sync<40, void>([&](ArgWriter& w) { writeArgs<40>(w, enabled); });
}
// The signature runs unsigned, signed, signed, unsigned, unsigned. Swapping index with x is caught
// when compiling, but swapping x with y or width with height is not.
void CoreLibApiImpl::coreApiSetHotRect(std::uint32_t index, std::int32_t x, std::int32_t y, std::uint32_t width,
                                       std::uint32_t height) {
  executor_.sync<41, void>([&](ArgWriter& w) { writeArgs<41>(w, index, x, y, width, height); });
}
void CoreLibApiImpl::coreApiSetTaskbarHidden(bool hidden) {
  executor_.sync<42, void>([&](ArgWriter& w) { writeArgs<42>(w, hidden); });
}
QCoro::Task<void> CoreLibApiImpl::coreApiSubmitFeedback(const QString& token, const QString& message) {
  return executor_.async<43, void>([&](ArgWriter& w) { writeArgs<43>(w, token, message); });
}
QCoro::Task<QString> CoreLibApiImpl::coreApiSummarizeDocument(const QString& token, const QString& filePath,
                                                              const QString& kind) {
  return executor_.async<44, QString>([&](ArgWriter& w) { writeArgs<44>(w, token, filePath, kind); });
}
// Takes the same three string types as call 44, where the second one is a file path instead of the
// text. The check cannot notice one id used for the other.
QCoro::Task<QString> CoreLibApiImpl::coreApiSummarizeText(const QString& token, const QString& text,
                                                          const QString& kind) {
  return executor_.async<45, QString>([&](ArgWriter& w) { writeArgs<45>(w, token, text, kind); });
}
QCoro::Task<QString> CoreLibApiImpl::coreApiSyncResumeFile(const QString& token, const QString& resumeId,
                                                           const QString& filePath) {
  return executor_.async<46, QString>([&](ArgWriter& w) { writeArgs<46>(w, token, resumeId, filePath); });
}
// The image travels in the argument buffer beside the three strings, so together they count
// towards ArgWriter's limit. Beyond it the writing throws a BridgeError and the core receives
// nothing.
QCoro::Task<QString> CoreLibApiImpl::coreApiSyncSessionImage(const QString& token, const QString& sessionId,
                                                             const QString& imageName, const Bytes& bytes) {
  return executor_.async<47, QString>([&](ArgWriter& w) { writeArgs<47>(w, token, sessionId, imageName, bytes); });
}
QCoro::Task<TailoredResumeResult> CoreLibApiImpl::coreApiTailorResume(const QString& token, const QString& resumeText,
                                                                      const QString& jobDescription) {
  return executor_.async<48, TailoredResumeResult>(
      [&](ArgWriter& w) { writeArgs<48>(w, token, resumeText, jobDescription); });
}
std::uint64_t CoreLibApiImpl::coreApiVoiceModelDownloadBytes() {
  return executor_.sync<49, std::uint64_t>([&](ArgWriter& w) { writeArgs<49>(w); });
}
bool CoreLibApiImpl::coreApiVoiceModelIsInstalled() {
  return executor_.sync<50, bool>([&](ArgWriter& w) { writeArgs<50>(w); });
}
// The text is copied out of the result frame, so the returned string stays valid after the frame
// is gone.
QString CoreLibApiImpl::coreApiVoiceModelPath() {
  return executor_.sync<51, QString>([&](ArgWriter& w) { writeArgs<51>(w); });
}

// ---- handle methods ----

void PipelineHandleImpl::companionAddIce(const QString& candidate) {
  // The handle methods pass themselves along because the api method calls borrow on them while
  // writing the arguments. The wrapper must live through that step; afterwards the core holds a
  // count of its own.
  api_.coreApiPipelineHandleCompanionAddIce(*this, candidate);
}
QCoro::Task<QString> PipelineHandleImpl::companionAnswer(const QString& offer) {
  return api_.coreApiPipelineHandleCompanionAnswer(*this, offer);
}
void PipelineHandleImpl::companionClose() { api_.coreApiPipelineHandleCompanionClose(*this); }
engine::Stream<RemoteEventChunk> PipelineHandleImpl::companionEvents() {
  return api_.coreApiPipelineHandleCompanionEvents(*this);
}
engine::Stream<QString> PipelineHandleImpl::companionLocalIce() {
  return api_.coreApiPipelineHandleCompanionLocalIce(*this);
}
RemoteAudioStatus PipelineHandleImpl::remoteAudioStatus() { return api_.coreApiPipelineHandleRemoteAudioStatus(*this); }
engine::Stream<SessionEndChunk> PipelineHandleImpl::watchSessionEnd() {
  return api_.coreApiPipelineHandleWatchSessionEnd(*this);
}
void PipelineHandleImpl::sendRemoteNotice(const QString& text) {
  api_.coreApiPipelineHandleSendRemoteNotice(*this, text);
}
void PipelineHandleImpl::setRemoteControls(const QList<RemoteControl>& controls) {
  api_.coreApiPipelineHandleSetRemoteControls(*this, controls);
}
void PipelineHandleImpl::setSessionToken(const QString& token) {
  api_.coreApiPipelineHandleSetSessionToken(*this, token);
}
// Nothing is remembered between calls: a second start asks the api for another stream and does not
// return the first one.
engine::Stream<AudioTurnChunk> PipelineHandleImpl::start() { return api_.coreApiPipelineHandleStart(*this); }
engine::Stream<AudioTurnChunk> PipelineHandleImpl::startMicOnly() {
  return api_.coreApiPipelineHandleStartMicOnly(*this);
}
engine::Stream<AudioTurnChunk> PipelineHandleImpl::startRemoteMic(bool onHeadphones) {
  return api_.coreApiPipelineHandleStartRemoteMic(*this, onHeadphones);
}
// Ends in call 18, while AudioMonitorImpl::stop ends in call 3. Both send just a handle, but its
// type is part of the signature, so mixing up the two ids does not compile.
void PipelineHandleImpl::stop() { api_.coreApiPipelineHandleStop(*this); }

// An absent deviceId and an empty one are passed on as they are, so they stay two different inputs
// up to the codec.
engine::Stream<ValueChunk> AudioMonitorImpl::levels(AudioStreamKind kind, const std::optional<QString>& deviceId) {
  return api_.coreApiAudioMonitorLevels(*this, kind, deviceId);
}
void AudioMonitorImpl::stop() { api_.coreApiAudioMonitorStop(*this); }

}  // namespace native::bridge
