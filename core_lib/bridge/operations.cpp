// The operations table and the "not available" defaults of the handle objects.
#include "bridge/operations.h"

namespace core {

// For example, "PipelineHandle.stop" gives "PipelineHandle.stop is not available in this build".
std::string notAvailableMessage(const std::string& operation) { return operation + " is not available in this build"; }

// The table is built on the first call. Registrars in different source files run during static
// initialisation in no set order between files, so a plain global could still be unconstructed
// when the first of them assigns its slot.
Operations& operations() {
  static Operations table;
  return table;
}

namespace {
// Marked noreturn so that defaults with a result, such as companionAnswer, need no return
// statement.
[[noreturn]] void unavailable(const char* name) { throw CoreError(notAvailableMessage(name)); }
}  // namespace

// These defaults throw CoreError, so a subclass overrides just the operations it supports. The
// text names the handle type PipelineHandle, not the class Pipeline, and is a plain literal that
// doesn't follow a renamed method.
void Pipeline::companionAddIce(const std::string&) { unavailable("PipelineHandle.companionAddIce"); }
std::string Pipeline::companionAnswer(const std::string&) { unavailable("PipelineHandle.companionAnswer"); }
void Pipeline::companionClose() { unavailable("PipelineHandle.companionClose"); }
void Pipeline::companionEvents(SinkPtr<RemoteEventChunk>) { unavailable("PipelineHandle.companionEvents"); }
void Pipeline::companionLocalIce(SinkPtr<std::string>) { unavailable("PipelineHandle.companionLocalIce"); }
RemoteAudioStatus Pipeline::remoteAudioStatus() { unavailable("PipelineHandle.remoteAudioStatus"); }
void Pipeline::watchSessionEnd(SinkPtr<SessionEndChunk>) { unavailable("PipelineHandle.watchSessionEnd"); }
void Pipeline::sendRemoteNotice(const std::string&) { unavailable("PipelineHandle.sendRemoteNotice"); }
void Pipeline::setRemoteControls(const std::vector<RemoteControl>&) { unavailable("PipelineHandle.setRemoteControls"); }
void Pipeline::setSessionToken(const std::string&) { unavailable("PipelineHandle.setSessionToken"); }
void Pipeline::start(SinkPtr<AudioTurnChunk>) { unavailable("PipelineHandle.start"); }
void Pipeline::startMicOnly(SinkPtr<AudioTurnChunk>) { unavailable("PipelineHandle.startMicOnly"); }
void Pipeline::startRemoteMic(SinkPtr<AudioTurnChunk>, bool) { unavailable("PipelineHandle.startRemoteMic"); }
void Pipeline::stop() { unavailable("PipelineHandle.stop"); }

void AudioMonitor::levels(AudioStreamKind, const std::optional<std::string>&, SinkPtr<ValueChunk>) {
  unavailable("AudioMonitor.levels");
}
void AudioMonitor::stop() { unavailable("AudioMonitor.stop"); }

}  // namespace core
