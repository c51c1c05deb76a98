// The desktop's peer against a phone made in the test (a second webrtcbin sending a tone as Opus):
// the phone's packets are counted while nobody listens to its audio, and its audio comes once
// someone does.
#include "companion/peer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>

using namespace core::companion;
using namespace std::chrono_literals;

namespace {

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The reply of a promise-answered webrtcbin action.
const GstStructure* awaitReply(GstPromise* promise) {
  return gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
}

// A phone: a tone (or silence) as its microphone, Opus over a webrtcbin of its own, host
// candidates on loopback; with DTX it sends a packet only every 400 ms in silence.
class Phone {
 public:
  explicit Phone(const char* wave = "sine", bool dtx = false) {
    const std::string encoder = dtx ? " dtx=true ! rtpopuspay pt=96 dtx=true" : " ! rtpopuspay pt=96";
    pipeline_ = gst_parse_launch(("audiotestsrc is-live=true volume=0.5 wave=" + std::string(wave) +
                                  " ! audioconvert ! audioresample ! opusenc frame-size=20" + encoder +
                                  " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=96,clock-rate=48000 "
                                  "! webrtcbin name=webrtc bundle-policy=max-bundle")
                                     .c_str(),
                                 nullptr);
    webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "webrtc");
    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    if (ice) {
      g_object_set(ice, "ice-tcp", FALSE, nullptr);
      NiceAgent* agent = nullptr;
      g_object_get(ice, "agent", &agent, nullptr);
      if (agent) {
        NiceAddress addr;
        nice_address_init(&addr);
        if (nice_address_set_from_string(&addr, "127.0.0.1")) nice_agent_add_local_address(agent, &addr);
        g_object_unref(agent);
      }
      gst_object_unref(ice);
    }
    g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(&Phone::onCandidate), this);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~Phone() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    g_signal_handlers_disconnect_by_data(webrtc_, this);
    gst_object_unref(webrtc_);
    gst_object_unref(pipeline_);
  }

  std::string offer() {
    GstPromise* p = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, p);
    GstWebRTCSessionDescription* offer = nullptr;
    if (const GstStructure* reply = awaitReply(p))
      gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(p);
    if (!offer) return {};
    p = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "set-local-description", offer, p);
    awaitReply(p);
    gst_promise_unref(p);
    gchar* text = gst_sdp_message_as_text(offer->sdp);
    std::string out = text;
    g_free(text);
    gst_webrtc_session_description_free(offer);
    return out;
  }
  void takeAnswer(const std::string& sdpText) {
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdpText.data()), guint(sdpText.size()), sdp);
    GstWebRTCSessionDescription* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    GstPromise* p = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "set-remote-description", answer, p);
    awaitReply(p);
    gst_promise_unref(p);
    gst_webrtc_session_description_free(answer);
  }
  // The desktop's candidate text ({"candidate": ..., "sdpMLineIndex": ...}).
  void addCandidate(const std::string& text) {
    const auto [mline, candidate] = decodeCandidate(text);
    if (!candidate.empty()) g_signal_emit_by_name(webrtc_, "add-ice-candidate", mline, candidate.c_str());
  }
  // The phone's candidates so far, each as the desktop takes them.
  std::vector<std::string> takeCandidates() {
    std::lock_guard lock(mutex_);
    return std::exchange(candidates_, {});
  }

 private:
  static void onCandidate(GstElement*, guint mline, gchar* candidate, gpointer self) {
    auto* phone = static_cast<Phone*>(self);
    if (candidateAddress(candidate) != "127.0.0.1") return;
    std::lock_guard lock(phone->mutex_);
    phone->candidates_.push_back(encodeCandidate(mline, candidate));
  }

  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> candidates_;
};

// The desktop peer's local candidates, as its callback collects them.
struct DesktopCandidates {
  std::mutex mutex;
  std::vector<std::string> pending;
  void add(const std::string& c) {
    std::lock_guard lock(mutex);
    pending.push_back(c);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(pending, {});
  }
};

// Candidates both ways until `linked` says the call carries what the test waits for.
template <typename Pred>
bool linkUntil(Phone& phone, Peer& desktop, DesktopCandidates& desktopCandidates, Pred linked) {
  return eventually([&] {
    for (const std::string& c : phone.takeCandidates()) desktop.addCandidate(c);
    for (const std::string& c : desktopCandidates.take()) phone.addCandidate(c);
    return linked();
  });
}

}  // namespace

TEST(CompanionPeer, CountsThePhonesPacketsWhileNobodyListensAndDecodesOnceSomebodyDoes) {
  std::mutex mutex;
  std::set<std::uint16_t> seqs;
  DesktopCandidates desktopCandidates;
  std::atomic<std::size_t> samples{0};
  std::atomic<int> loudPieces{0};
  PeerCallbacks cb;
  cb.localCandidate = [&](const std::string& c) { desktopCandidates.add(c); };
  cb.rtpPacket = [&](std::uint16_t seq) {
    std::lock_guard lock(mutex);
    seqs.insert(seq);
  };
  cb.audio = [&](const std::int16_t* s, std::size_t n) {
    samples += n;
    int peak = 0;
    for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(int(s[i])));
    if (peak > 4000) ++loudPieces;
  };
  std::shared_ptr<Peer> desktop = makePeer(std::move(cb), PeerOptions{"127.0.0.1"});
  Phone phone;
  desktop->setDecoding(false);
  phone.takeAnswer(desktop->answer(phone.offer(), 10000));
  const auto packets = [&] {
    std::lock_guard lock(mutex);
    return seqs.size();
  };
  ASSERT_TRUE(linkUntil(phone, *desktop, desktopCandidates, [&] { return packets() >= 25; }))
      << "no packets from the phone";
  // Nobody listens: every packet is counted, none is decoded.
  const std::size_t before = packets();
  std::this_thread::sleep_for(1s);
  EXPECT_GE(packets() - before, 35u) << "50 packets a second are sent";
  EXPECT_EQ(samples.load(), 0u);
  {
    std::lock_guard lock(mutex);
    EXPECT_LE(*seqs.rbegin() - *seqs.begin() + 1 - seqs.size(), seqs.size() / 10) << "packets missed by the count";
  }
  // Somebody listens: the tone comes through, and the count goes on.
  desktop->setDecoding(true);
  EXPECT_TRUE(eventually([&] { return loudPieces > 10; })) << samples.load() << " samples decoded";
  const std::size_t listening = packets(), heardBefore = samples;
  const auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  EXPECT_GE(packets() - listening, 60u);
  // A steady stream is handed on as it comes, with no silence put between its packets.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double heard = double(samples - heardBefore) / 16000;
  EXPECT_NEAR(heard, seconds, 0.3) << heard << " s of audio in " << seconds << " s";
  // And stops again when nobody does.
  desktop->setDecoding(false);
  std::this_thread::sleep_for(200ms);
  const std::size_t decoded = samples;
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(samples.load(), decoded);
  desktop.reset();
}

TEST(CompanionPeer, AnswersThatItTakesDtxAndHandsOnTheSilenceBetweenTheFewPackets) {
  DesktopCandidates desktopCandidates;
  std::atomic<std::size_t> packets{0}, samples{0};
  PeerCallbacks cb;
  cb.localCandidate = [&](const std::string& c) { desktopCandidates.add(c); };
  cb.rtpPacket = [&](std::uint16_t) { ++packets; };
  cb.audio = [&](const std::int16_t*, std::size_t n) { samples += n; };
  std::shared_ptr<Peer> desktop = makePeer(std::move(cb), PeerOptions{"127.0.0.1"});
  desktop->setDecoding(true);
  Phone phone("silence", true);
  // The offer's usedtx is what the phone would take, never what the desktop's answer says.
  const std::string offer =
      std::regex_replace(phone.offer(), std::regex("(a=rtpmap:96 [^\r\n]*\r\n)"), "$1a=fmtp:96 usedtx=0\r\n");
  ASSERT_NE(offer.find("usedtx=0"), std::string::npos) << offer;
  const std::string answer = desktop->answer(offer, 10000);
  std::smatch fmtp;
  ASSERT_TRUE(std::regex_search(answer, fmtp, std::regex("a=fmtp:96 ([^\r\n]*)"))) << answer;
  EXPECT_NE(fmtp[1].str().find("usedtx=1"), std::string::npos) << fmtp[1];
  EXPECT_EQ(fmtp[1].str().find("usedtx=0"), std::string::npos) << fmtp[1];
  phone.takeAnswer(answer);
  ASSERT_TRUE(linkUntil(phone, *desktop, desktopCandidates, [&] { return samples > 0; })) << "no audio from the phone";
  std::this_thread::sleep_for(1s);  // past the first 200 ms, which go out in full
  const std::size_t packetsBefore = packets, samplesBefore = samples;
  const auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_LT(double(packets - packetsBefore), 10 * seconds) << "in silence DTX sends 2.5 packets a second, not 50";
  // The silence reaches the listener whole, up to the 400 ms that wait for the next packet at either end.
  const double heard = double(samples - samplesBefore) / 16000;
  EXPECT_GT(heard, seconds - 0.6) << heard << " s of audio in " << seconds << " s";
  EXPECT_LT(heard, seconds + 0.6) << heard << " s of audio in " << seconds << " s";
  desktop.reset();
}
