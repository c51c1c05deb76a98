// The desktop's end of one phone call: a webrtcbin that answers the phone's offer, trickles ICE,
// takes the phone's data channel and decodes its Opus track to 16 kHz mono samples.
// Callbacks run on GStreamer's threads; the owner must not call back into the peer from them
// except send().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace core::companion {

struct PeerCallbacks {
  std::function<void(const std::string& candidate)> localCandidate;  // candidate text (JSON)
  std::function<void()> channelOpen;
  std::function<void(const std::string& text)> text;
  std::function<void()> binary;  // the protocol has none: counted as malformed
  std::function<void(std::uint16_t seq)> rtpPacket;
  std::function<void(const std::int16_t* samples, std::size_t count)> audio;  // 16 kHz mono
  std::function<void(const std::string& why)> ended;  // the connection failed or the channel closed
};

struct PeerOptions {
  // Gather host candidates on this address only (empty: every interface). Never STUN or TURN.
  std::string iceAddress;
};

// Reads VANTRELLE_COMPANION_ICE_ADDRESS (tests and the dev stack set 127.0.0.1).
PeerOptions peerOptionsFromEnvironment();

// Candidate text: {"candidate": "candidate:...", "sdpMLineIndex": 0}.
std::string encodeCandidate(unsigned mline, const std::string& candidate);
// Throws std::invalid_argument for anything else.
std::pair<unsigned, std::string> decodeCandidate(const std::string& text);
// Whether the phone's offer is a session description with at least one media section, the form
// answer() goes on with.
bool isSessionDescription(const std::string& sdp);
// The connection address of a candidate line ("candidate:1 1 UDP 2015 127.0.0.1 4000 typ host").
std::string candidateAddress(const std::string& candidate);

// Makes sure GStreamer is initialised and the elements this needs exist; throws std::runtime_error.
void ensureGstreamer();

class Peer {
 public:
  Peer(PeerCallbacks callbacks, PeerOptions options);
  ~Peer();  // stops the pipeline; must not run on a GStreamer thread of this peer
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Blocks until the answer is made (at most timeoutMs). Throws std::runtime_error.
  std::string answer(const std::string& offerSdp, int timeoutMs = 10000);
  // Throws std::invalid_argument for a malformed candidate, std::logic_error before the offer.
  // A candidate outside the allowed address is accepted and dropped.
  void addCandidate(const std::string& text);
  // False when the channel is not open.
  bool send(const std::string& text);
  bool channelOpen() const;
  // The phone's audio is decoded only while someone uses it (packets are counted either way).
  void setDecoding(bool on);

  struct Shared;  // what the signal handlers see

 private:
  std::shared_ptr<Shared> shared_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  PeerOptions options_;
};

}  // namespace core::companion
