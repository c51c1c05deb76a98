// The phone-companion link of one live pipeline: the call answered last (a Peer), the protocol on
// its data channel, the events for the UI, the local candidates to publish and the health of the
// phone's audio. Thread-safe; GStreamer's threads only queue work, peers are torn down on the
// link's own thread.
#pragma once

#include "bridge/records.h"
#include "bridge/stream_sink.h"
#include "companion/peer.h"
#include "companion/protocol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace core::companion {

class Link {
 public:
  using MicFeed = std::function<void(const std::int16_t* samples, std::size_t count)>;

  explicit Link(PeerOptions options = peerOptionsFromEnvironment());
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // A new call replaces the previous one (its candidate stream ends, the counters start again).
  // Blocking; throws CoreError.
  std::string answer(const std::string& offer);
  // Throws CoreError before the first answer and for a malformed candidate.
  void addIce(const std::string& candidate);
  // Ends the current call, if any. Returns at once.
  void close();
  // One listener at a time; a new one ends the previous stream. Events that came before the
  // first listener are kept (a few).
  void events(SinkPtr<RemoteEventChunk> sink);
  // The candidates of the current call, those gathered so far first. Ends with the call.
  void localIce(SinkPtr<std::string> sink);
  RemoteAudioStatus audioStatus();
  void sendNotice(const std::string& text);
  void setControls(const std::vector<RemoteControl>& controls);
  // Where the phone's decoded audio goes (16 kHz mono); empty: nowhere.
  void setMicFeed(MicFeed feed);

  // Messages refused since the link was made (malformed, oversized, unknown).
  std::uint64_t refusedMessages();
  bool connected();

 private:
  void post(std::function<void()> task);
  void run();
  void onText(std::uint64_t gen, const std::string& text);
  void onRtp(std::uint64_t gen, std::uint16_t seq);
  void onAudio(std::uint64_t gen, const std::int16_t* samples, std::size_t n);
  void refuse(std::uint64_t gen, const Refusal& r);
  // With mutex_ held: whether a message of `kind` may be used now; a flood is logged once.
  bool admitLocked(MessageKind kind);
  void publish(RemoteEventChunk event);
  void sendLater(std::uint64_t gen, std::string text);
  // With mutex_ held: detaches the current call and hands its peer to the link thread.
  void endCallLocked();

  PeerOptions options_;
  std::mutex mutex_;
  std::uint64_t gen_ = 0;  // which call is current; callbacks of older calls are ignored
  std::shared_ptr<Peer> peer_;
  bool open_ = false;
  std::vector<std::string> candidates_;
  SinkPtr<std::string> iceSink_;
  SinkPtr<RemoteEventChunk> eventSink_;
  std::deque<RemoteEventChunk> pendingEvents_;
  std::vector<ControlEntry> controls_;
  PhotoAssembler photos_;
  MessageRateLimiter limiter_;
  PacketCounter packets_;
  std::uint64_t refused_ = 0;
  double level_ = 0;
  std::chrono::steady_clock::time_point lastHeard_;
  std::shared_ptr<MicFeed> micFeed_;

  std::atomic<bool> prepared_{false};  // the media stack's preparation was handed to the link's thread

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace core::companion
