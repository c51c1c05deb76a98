// A capture pipeline for the benchmarks: turns and session ends come only when the benchmark
// sends them, and the phone side answers nothing.
#pragma once

#include "native/api.h"

#include <engine/stream.h>

#include <QCoro/QCoroTask>

namespace bench_support {

// Stands in for a real capture: a benchmark pushes chunks into the two public controllers, and the
// code under test receives them through the streams returned here. The remaining calls do nothing
// or return empty values.
class SilentPipeline : public native::PipelineHandle {
 public:
  engine::StreamController<native::AudioTurnChunk> turns;
  engine::StreamController<native::SessionEndChunk> ends;
  void companionAddIce(const QString&) override {}
  // Completes with an empty answer, so a caller awaiting it is not left hanging.
  QCoro::Task<QString> companionAnswer(const QString&) override { co_return QString(); }
  void companionClose() override {}
  engine::Stream<native::RemoteEventChunk> companionEvents() override { return {}; }
  engine::Stream<QString> companionLocalIce() override { return {}; }
  native::RemoteAudioStatus remoteAudioStatus() override { return {}; }
  engine::Stream<native::SessionEndChunk> watchSessionEnd() override { return ends.stream(); }
  void sendRemoteNotice(const QString&) override {}
  void setRemoteControls(const QList<native::RemoteControl>&) override {}
  void setSessionToken(const QString&) override {}
  // All three ways of starting hand out the stream of the same controller, so a benchmark sends
  // its turns alike whichever one the code under test picks.
  engine::Stream<native::AudioTurnChunk> start() override { return turns.stream(); }
  engine::Stream<native::AudioTurnChunk> startMicOnly() override { return turns.stream(); }
  engine::Stream<native::AudioTurnChunk> startRemoteMic(bool) override { return turns.stream(); }
  // Closes neither controller and sends no end chunk; a session end has to be sent through ends.
  void stop() override {}
};

}  // namespace bench_support
