// The desktop's end of one phone call: answers the phone's offer, trickles ICE, takes the phone's
// data channel and decodes its Opus track to 16 kHz mono samples. The media stack behind it
// (GStreamer's webrtcbin with libnice) is a library of its own, libcore_media.so beside the core,
// loaded and checked when the first phone links, so that the core itself loads without it.
// Callbacks run on the media stack's threads; the owner must not call back into the peer from
// them except send(). Both libraries are built from this header; its hash is their interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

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
// answer() goes on with (in the media library).
bool isSessionDescription(const std::string& sdp);
// The connection address of a candidate line ("candidate:1 1 UDP 2015 127.0.0.1 4000 typ host").
std::string candidateAddress(const std::string& candidate);

class Peer {
 public:
  virtual ~Peer() = default;  // stops the pipeline; must not run on a media thread of this peer

  // Blocks until the answer is made (at most timeoutMs). Throws std::runtime_error.
  virtual std::string answer(const std::string& offerSdp, int timeoutMs) = 0;
  // Throws std::invalid_argument for a malformed candidate, std::logic_error before the offer.
  // A candidate outside the allowed address is accepted and dropped.
  virtual void addCandidate(const std::string& text) = 0;
  // False when the channel is not open.
  virtual bool send(const std::string& text) = 0;
  virtual bool channelOpen() const = 0;
  // The phone's audio is decoded only while someone uses it (packets are counted either way).
  virtual void setDecoding(bool on) = 0;
};

// A new peer from the media library, which the first call loads and checks. Throws
// std::runtime_error when the library is missing or out of sync with the core, or when the media
// stack lacks what a call needs.
std::shared_ptr<Peer> makePeer(PeerCallbacks callbacks, PeerOptions options);

// Loads the media library (as makePeer does) and makes what the first call's secure transport
// needs: the process's DTLS certificate, whose RSA key takes from a tenth of a second to seconds.
// Run beside the first makePeer, it is made while that call's pipeline is built. Never throws: a
// library that cannot load is makePeer's failure to tell.
void prepareMediaStack();

// The media library's entry points.
using MakePeerFn = Peer* (*)(PeerCallbacks* callbacks, const PeerOptions* options, std::string* error);
using MediaInterfaceHashFn = std::uint32_t (*)();
using PrepareMediaFn = void (*)();
constexpr const char* kMediaLibraryFile = "libcore_media.so";
constexpr const char* kMediaHashSymbol = "vantrelle_media_interface_hash";
constexpr const char* kMakePeerSymbol = "vantrelle_media_make_peer";
constexpr const char* kPrepareMediaSymbol = "vantrelle_media_prepare";

// Opens the media library at `path` and checks its interface hash; the function that makes peers.
// Throws std::runtime_error saying what failed. makePeer uses the one beside the core.
MakePeerFn openMediaLibrary(const std::string& path);

}  // namespace core::companion
