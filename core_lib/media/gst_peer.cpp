// The phone link's media library: the peer on GStreamer's webrtcbin, with libnice for ICE.
#include "companion/peer.h"
#include "companion/protocol.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace core::companion {

namespace {

// The offer as a session description with media, or null.
GstSDPMessage* parseOffer(const std::string& sdpText) {
  if (sdpText.empty()) return nullptr;  // GStreamer would complain of it on the log
  GstSDPMessage* sdp = nullptr;
  gst_sdp_message_new(&sdp);
  // A text that parses but describes no media is refused too. On success the message belongs to
  // the caller, who must free it or pass it on.
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdpText.data()), guint(sdpText.size()), sdp) !=
          GST_SDP_OK ||
      gst_sdp_message_medias_len(sdp) == 0) {
    gst_sdp_message_free(sdp);
    return nullptr;
  }
  return sdp;
}

// Makes sure GStreamer is initialised and the elements a call needs exist; throws std::runtime_error.
void ensureGstreamer() {
  static std::once_flag once;
  static std::string missing;
  // The search runs once per process and its result stays: if an element is missing, every later
  // call throws the same message without looking again.
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    for (const char* f : {"webrtcbin", "rtpopusdepay", "opusdec", "audioconvert", "audioresample", "appsink"}) {
      if (GstElementFactory* factory = gst_element_factory_find(f))
        gst_object_unref(factory);
      else
        missing += missing.empty() ? f : std::string(", ") + f;
    }
  });
  if (!missing.empty()) throw std::runtime_error("GStreamer lacks " + missing + ": the phone companion cannot run.");
}

// What the peer shares with GStreamer's callbacks, which run on GStreamer's own threads and get
// this as a raw pointer. GstPeer owns it, and its destructor stops the pipeline and disconnects
// the handlers before it goes away. Fields used from several threads are atomic or taken under the
// mutex.
struct Shared {
  PeerCallbacks cb;
  std::string iceAddress;
  std::mutex mutex;
  // Holds a reference of its own, taken in onDataChannel and given up in the peer's destructor.
  GstWebRTCDataChannel* channel = nullptr;
  // Borrowed: the reference is GstPeer's.
  GstElement* pipeline = nullptr;
  GstElement* valve = nullptr;                  // guarded by mutex
  bool decoding = false;                        // guarded by mutex
  std::atomic<bool> admitting{false};           // decoding, as the receive path's probe reads it
  std::atomic<bool> resync{true};               // decoding (re)started: the next decoded block sets the clock
  GstClockTime audioEnd = GST_CLOCK_TIME_NONE;  // where the last decoded block ended (streaming thread)
  std::atomic<int> opusPt{-1};                  // the Opus track's payload type, from the phone's offer
  bool probedEarly = false;                     // packets are counted at the jitter buffer, not the track's pad
  std::atomic<bool> remoteSet{false};
  std::atomic<bool> open{false};
  std::atomic<bool> closing{false};
  std::atomic<bool> endedOnce{false};

  void end(const std::string& why) {
    // Several signals can report the same breakdown; the exchange lets only the first reach the
    // owner. Once closing is set, nothing is reported, as the owner is ending the call itself.
    if (closing || endedOnce.exchange(true)) return;
    if (cb.ended) cb.ended(why);
  }
};

// Lets a thread sleep until a promise changes state. It is shared between the waiting call and the
// promise, so a reply that comes after a timeout still finds it alive.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

// Runs a webrtcbin action that answers through a promise; the reply structure (may be null).
const GstStructure* await(GstPromise* promise, const std::shared_ptr<Waiter>& w, int timeoutMs) {
  std::unique_lock lock(w->m);
  // The predicate covers a reply that came before the wait began, whose notification nobody heard.
  if (!w->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return w->done; })) {
    // Interrupting runs the promise's change function on this thread, and that function locks the
    // same mutex: keeping the lock would deadlock.
    lock.unlock();
    gst_promise_interrupt(promise);
    throw std::runtime_error("The phone's offer could not be answered in time.");
  }
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) throw std::runtime_error("The answer was interrupted.");
  // The reply is still the promise's: read it before the promise is released.
  return gst_promise_get_reply(promise);
}

GstPromise* newPromise(std::shared_ptr<Waiter> w) {
  // The promise carries only a plain pointer, so a heap copy of the shared_ptr keeps the waiter
  // alive; the last function below deletes it when the promise is freed.
  auto* holder = new std::shared_ptr<Waiter>(std::move(w));
  return gst_promise_new_with_change_func(
      [](GstPromise*, gpointer data) {
        auto& waiter = *static_cast<std::shared_ptr<Waiter>*>(data);
        std::lock_guard lock(waiter->m);
        waiter->done = true;
        waiter->cv.notify_all();
      },
      holder, [](gpointer data) { delete static_cast<std::shared_ptr<Waiter>*>(data); });
}

void throwOnError(const GstStructure* reply, const char* what) {
  // No reply structure means the action had nothing to report, which counts as success.
  if (!reply) return;
  GError* error = nullptr;
  if (gst_structure_has_field(reply, "error") && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr) &&
      error) {
    // The message is copied before the error that owns it is freed.
    std::string msg = std::string(what) + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(msg);
  }
}

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  if (s->closing || !candidate) return;
  const std::string text(candidate);
  // With an address set, candidates for other addresses are not told to the phone; an empty
  // address lets all through.
  if (!s->iceAddress.empty() && candidateAddress(text) != s->iceAddress) return;
  if (s->cb.localCandidate) s->cb.localCandidate(encodeCandidate(mline, text));
}

void onStateNotify(GObject* webrtc, GParamSpec*, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  GstWebRTCICEConnectionState ice{};
  GstWebRTCPeerConnectionState pc{};
  // One handler serves both notify signals, so it reads both states afresh; either one failing
  // ends the call.
  g_object_get(webrtc, "ice-connection-state", &ice, "connection-state", &pc, nullptr);
  if (ice == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED || pc == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED)
    s->end("The connection to the phone failed.");
}

void onChannelOpen(GstWebRTCDataChannel*, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  // The opening can be seen twice, by the signal and by the state check in onDataChannel; the
  // exchange passes on only the first.
  if (s->closing || s->open.exchange(true)) return;
  if (s->cb.channelOpen) s->cb.channelOpen();
}

void onChannelClose(GstWebRTCDataChannel*, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  // Cleared before the owner hears of the end, so send() and channelOpen() already say no inside
  // that callback.
  s->open = false;
  s->end("The phone closed the channel.");
}

void onChannelError(GstWebRTCDataChannel*, GError* error, gpointer data) {
  static_cast<Shared*>(data)->end(std::string("The channel to the phone failed: ") + (error ? error->message : "?"));
}

void onChannelText(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  if (!s->closing && text && s->cb.text) s->cb.text(text);
}

void onChannelData(GstWebRTCDataChannel*, GBytes*, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  if (!s->closing && s->cb.binary) s->cb.binary();
}

void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  {
    // The lock covers only the claim of the channel and is released before the handlers are
    // connected: onChannelOpen may run the owner's callback from here, and that callback may call
    // send(), which takes the same mutex.
    std::lock_guard lock(s->mutex);
    if (s->channel || s->closing) return;  // one channel per call; later ones are ignored
    s->channel = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel));
  }
  g_signal_connect(channel, "on-open", G_CALLBACK(onChannelOpen), s);
  g_signal_connect(channel, "on-close", G_CALLBACK(onChannelClose), s);
  g_signal_connect(channel, "on-error", G_CALLBACK(onChannelError), s);
  g_signal_connect(channel, "on-message-string", G_CALLBACK(onChannelText), s);
  g_signal_connect(channel, "on-message-data", G_CALLBACK(onChannelData), s);
  // The channel may have opened before "on-open" was connected. Reading the state after
  // connecting, not before, leaves no moment in which the opening goes unseen.
  GstWebRTCDataChannelState state{};
  g_object_get(channel, "ready-state", &state, nullptr);
  if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) onChannelOpen(channel, s);
}

// On the way into the jitter buffer, after decryption: each packet of the Opus track is counted
// (the audio's health, and a sign that the phone is there); while nobody listens it goes no
// further. Fifty packets a second otherwise each wake the jitter buffer's thread and the decoder's
// path only to be dropped at the valve.
GstPadProbeReturn admitRtp(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  // While the type is still -1 no packet matches, since RTP payload types run from 0 to 127:
  // nothing is counted and nothing dropped.
  const int pt = s->opusPt;
  bool opus = false;
  auto count = [s, pt, &opus](GstBuffer* buffer) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
    const bool ours = int(gst_rtp_buffer_get_payload_type(&rtp)) == pt;
    const guint16 seq = gst_rtp_buffer_get_seq(&rtp);
    // Type and sequence number are copied out first; the mapping ends before the owner's callback
    // runs.
    gst_rtp_buffer_unmap(&rtp);
    if (!ours) return;
    opus = true;
    if (s->cb.rtpPacket) s->cb.rtpPacket(seq);
  };
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    count(GST_PAD_PROBE_INFO_BUFFER(info));
  } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) count(gst_buffer_list_get(list, i));
  }
  // The verdict holds for the whole buffer or list. Other payload types pass whether or not anyone
  // listens, and Opus is counted above even when it is dropped here.
  return opus && !s->admitting ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

void onNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer data) {
  GstPad* in = gst_element_get_static_pad(jitterBuffer, "sink");
  if (!in) return;
  gst_pad_add_probe(in, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), admitRtp, data,
                    nullptr);
  // Only the reference to the pad is given back; the probe stays on the pad.
  gst_object_unref(in);
}

// The payload type the offer gives Opus, or -1.
int opusPayloadType(const GstSDPMessage* sdp) {
  for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
    const GstSDPMedia* media = gst_sdp_message_get_media(sdp, m);
    if (g_strcmp0(gst_sdp_media_get_media(media), "audio") != 0) continue;
    for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
      if (g_strcmp0(attr->key, "rtpmap") != 0 || !attr->value) continue;
      int pt = -1;
      char name[32] = {};
      // An rtpmap of "111 opus/48000/2" gives pt 111 and the name "opus", read up to the slash and
      // compared without case. The 31 in the format leaves room for the terminator in name[32].
      // The first match in the offer wins.
      if (std::sscanf(attr->value, "%d %31[^/]", &pt, name) == 2 && g_ascii_strcasecmp(name, "opus") == 0) return pt;
    }
  }
  return -1;
}

// Must equal the rate in the caps strings of onPadAdded: gaps and block lengths are converted
// between samples and time with it.
constexpr int kDecodedRate = 16000;
// Time stamps of decoded blocks drift by a few milliseconds; only a longer gap is missing audio.
constexpr GstClockTime kGapSlack = 10 * GST_MSECOND;
// A longer gap is not a pause of the phone's but a stream that started again.
constexpr GstClockTime kLongestSilence = GstClockTime(kSilenceLimitMs) * GST_MSECOND;

// In silence the phone sends a packet only every 400 ms (Opus DTX): the time between goes to
// recognition as silence, so that its clock keeps pace with the phone's and its utterances end.
void fillGap(Shared* s, GstClockTime pts) {
  // After decoding was off, the old end time is stale: without forgetting it, the time nobody
  // listened could be handed over as silence.
  if (s->resync.exchange(false)) s->audioEnd = GST_CLOCK_TIME_NONE;
  if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(s->audioEnd)) return;
  // The first test also protects the unsigned subtraction in the second, which would wrap around
  // if the block began before the last one ended.
  if (pts <= s->audioEnd + kGapSlack || pts - s->audioEnd > kLongestSilence) return;
  // If the last block ended at 1000 ms and this one starts at 1400 ms, the gap of 400 ms becomes
  // 400 * 16000 / 1000 = 6400 zero samples, provided kSilenceLimitMs allows that long a gap. A
  // start at 1005 ms lies within the slack and adds nothing.
  const std::vector<std::int16_t> silence(gst_util_uint64_scale(pts - s->audioEnd, kDecodedRate, GST_SECOND), 0);
  if (!silence.empty() && s->cb.audio) s->cb.audio(silence.data(), silence.size());
}

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  // The sample is ours once pulled and is released at the end; null means the stream is over or
  // stopped.
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    // Mono 16-bit, as the caps in onPadAdded demand: 640 bytes are 320 samples, or 20 ms.
    const std::size_t count = map.size / sizeof(std::int16_t);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!s->closing && s->cb.audio) {
      // Silence goes first, so that the owner receives the audio in the order of time.
      fillGap(s, pts);
      s->cb.audio(reinterpret_cast<const std::int16_t*>(map.data), count);
    }
    // Here 320 samples add 20 ms to the block's start. A block without a time stamp clears the
    // mark, so the next one is not measured against a guess.
    s->audioEnd = GST_CLOCK_TIME_IS_VALID(pts) ? pts + gst_util_uint64_scale(count, GST_SECOND, kDecodedRate)
                                               : GST_CLOCK_TIME_NONE;
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// Tells the phone, in the answer's Opus format line, that the desktop takes discontinuous
// transmission (RFC 7587 "usedtx"): silence then costs neither side fifty packets a second.
void askForDtx(GstSDPMessage* sdp, int opusPt) {
  if (opusPt < 0) return;
  // The space ends the number: "11 " does not match a line that begins with "111 ".
  const std::string prefix = std::to_string(opusPt) + " ";
  for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
    auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
    if (g_strcmp0(gst_sdp_media_get_media(media), "audio") != 0) continue;
    const GstSDPAttribute* fmtp = nullptr;
    guint at = 0;
    for (guint a = 0; a < gst_sdp_media_attributes_len(media) && !fmtp; ++a) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
      if (g_strcmp0(attr->key, "fmtp") == 0 && attr->value && g_str_has_prefix(attr->value, prefix.c_str())) {
        fmtp = attr;
        at = a;
      }
    }
    // With no format line for Opus, one is added that holds just this parameter, such as "111
    // usedtx=1".
    if (!fmtp) {
      gst_sdp_media_add_attribute(media, "fmtp", (prefix + "usedtx=1").c_str());
      continue;
    }
    // The answer's parameters are what the desktop receives: an offered usedtx says nothing of it.
    std::string value = prefix;
    // Rebuilds the list without any usedtx and with ours at the end: "111 minptime=10; usedtx=0"
    // becomes "111 minptime=10;usedtx=1". Spaces before a name and empty entries are left out.
    gchar** params = g_strsplit(fmtp->value + prefix.size(), ";", -1);
    for (gchar** param = params; *param; ++param) {
      const gchar* name = *param + std::strspn(*param, " ");
      if (*name && !g_str_has_prefix(name, "usedtx=")) value += std::string(name) + ";";
    }
    g_strfreev(params);
    GstSDPAttribute replaced{};
    gst_sdp_attribute_set(&replaced, "fmtp", (value + "usedtx=1").c_str());
    // The media takes over the strings of the new attribute, so they are not freed here. The old
    // attribute is cleared by this call: fmtp must not be read after it.
    gst_sdp_media_replace_attribute(media, at, &replaced);
  }
}

// The new element's reference is floating; the bin it is added to becomes its owner.
GstElement* make(const char* factory) {
  GstElement* e = gst_element_factory_make(factory, nullptr);
  if (!e) throw std::runtime_error(std::string("GStreamer lacks ") + factory);
  return e;
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  // Received media comes out of webrtcbin's source pads; its sink pads are of no interest here.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || s->closing) return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // A fresh pad may not have fixed caps yet; what it could carry is asked for instead.
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  bool opus = false;
  if (caps && gst_caps_get_size(caps) > 0) {
    const GstStructure* st = gst_caps_get_structure(caps, 0);
    const gchar* media = gst_structure_get_string(st, "media");
    const gchar* enc = gst_structure_get_string(st, "encoding-name");
    opus = media && g_str_equal(media, "audio") && enc && g_ascii_strcasecmp(enc, "OPUS") == 0;
  }
  if (caps) gst_caps_unref(caps);
  GstElement* pipeline = s->pipeline;
  if (!opus) {  // anything but the Opus track is swallowed
    // A pad left unlinked would answer its first packet with a not-linked error, which could stop
    // the stream for everything else.
    GstElement* sink = make("fakesink");
    gst_bin_add(GST_BIN(pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* in = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    return;
  }
  // Without webrtcbin's jitter buffers to watch, the packets are counted where the track comes out.
  if (!s->probedEarly)
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), admitRtp, s,
                      nullptr);
  // The valve stands before the depayloader, so that while it drops, none of the elements after it
  // has any work.
  GstElement* valve = make("valve");
  GstElement* depay = make("rtpopusdepay");
  GstElement* dec = make("opusdec");
  // Opus decodes straight to 16 kHz mono, which spares a resampler from 48 kHz on every packet.
  GstElement* decoded = make("capsfilter");
  GstCaps* narrow = gst_caps_from_string("audio/x-raw,rate=16000,channels=1");
  g_object_set(decoded, "caps", narrow, nullptr);
  gst_caps_unref(narrow);
  GstElement* conv = make("audioconvert");
  GstElement* res = make("audioresample");
  GstElement* filter = make("capsfilter");
  GstElement* sink = make("appsink");
  // onSample reads the bytes as 16-bit integers, so format and channel count here must change
  // together with it.
  GstCaps* want = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=16000,channels=1");
  g_object_set(filter, "caps", want, nullptr);
  gst_caps_unref(want);
  // Blocks are handed over as soon as they are decoded, not in step with the clock. At most 50
  // wait; beyond that the oldest is dropped. Without emit-signals "new-sample" would never fire.
  g_object_set(sink, "emit-signals", TRUE, "sync", FALSE, "max-buffers", 50, "drop", TRUE, nullptr);
  g_signal_connect(sink, "new-sample", G_CALLBACK(onSample), s);
  {
    // Reading the wish and publishing the valve are one step under the lock. If setDecoding() came
    // between them, it would find no valve to set and this one would keep the outdated state.
    std::lock_guard lock(s->mutex);
    g_object_set(valve, "drop", !s->decoding, nullptr);
    s->valve = valve;
  }
  gst_bin_add_many(GST_BIN(pipeline), valve, depay, dec, decoded, conv, res, filter, sink, nullptr);
  gst_element_link_many(valve, depay, dec, decoded, conv, res, filter, sink, nullptr);
  // Started from the sink backwards and joined to the phone's pad only afterwards, so that each
  // element is ready before data can reach it.
  for (GstElement* e : {sink, filter, res, conv, decoded, dec, depay, valve}) gst_element_sync_state_with_parent(e);
  GstPad* in = gst_element_get_static_pad(valve, "sink");
  if (gst_pad_link(pad, in) != GST_PAD_LINK_OK) s->end("The phone's audio could not be linked.");
  gst_object_unref(in);
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  // Runs at once on whichever thread posted the message. Errors end the call; all other messages
  // are ignored.
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    static_cast<Shared*>(data)->end(std::string("The phone link failed: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
  }
  // A sync handler that answers DROP must release the message itself. Dropping everything also
  // keeps messages from piling up in the bus's queue.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

// Only host candidates on the one address; libnice then binds nothing else.
void restrictIce(GstElement* webrtc, const std::string& address) {
  GstWebRTCICE* ice = nullptr;
  // Each property is looked up before use, since GLib logs a warning for one that does not exist;
  // where it is absent, that restriction is skipped.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(webrtc), "ice-agent"))
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp")) g_object_set(ice, "ice-tcp", FALSE, nullptr);
  if (!address.empty() && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
    NiceAgent* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
      NiceAddress addr;
      nice_address_init(&addr);
      // A text that is not an IP address adds nothing, and the agent then keeps its own choice of
      // addresses.
      if (nice_address_set_from_string(&addr, address.c_str())) nice_agent_add_local_address(agent, &addr);
      g_object_unref(agent);
    }
  }
  gst_object_unref(ice);
}

// The peer on GStreamer's webrtcbin.
class GstPeer final : public Peer {
 public:
  GstPeer(PeerCallbacks callbacks, PeerOptions options);
  ~GstPeer() override;
  GstPeer(const GstPeer&) = delete;
  GstPeer& operator=(const GstPeer&) = delete;

  std::string answer(const std::string& offerSdp, int timeoutMs) override;
  void addCandidate(const std::string& text) override;
  bool send(const std::string& text) override;
  bool channelOpen() const override;
  void setDecoding(bool on) override;

 private:
  // The signal handlers hold the raw pointer from it, so it must outlive every connection made in
  // the constructor.
  std::shared_ptr<Shared> shared_;
  GstElement* pipeline_ = nullptr;
  // Borrowed from the pipeline, which owns it once it has been added; valid until the pipeline is
  // released.
  GstElement* webrtc_ = nullptr;
  GstElement* rtpbin_ = nullptr;  // webrtcbin's own, held for its jitter buffers
  PeerOptions options_;
};

GstPeer::GstPeer(PeerCallbacks callbacks, PeerOptions options)
    : shared_(std::make_shared<Shared>()), options_(std::move(options)) {
  // First of all, so that a missing element throws before there is anything to release.
  ensureGstreamer();
  shared_->cb = std::move(callbacks);
  shared_->iceAddress = options_.iceAddress;
  pipeline_ = gst_pipeline_new("companion");
  webrtc_ = make("webrtcbin");
  // Audio and data channel then share a single transport.
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  shared_->pipeline = pipeline_;
  // Restrictions, signals and the bus handler are all in place before the pipeline plays: the
  // addresses must be fixed before candidates are gathered, and no early event may be missed.
  restrictIce(webrtc_, options_.iceAddress);
  Shared* s = shared_.get();
  g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(onIceCandidate), s);
  g_signal_connect(webrtc_, "on-data-channel", G_CALLBACK(onDataChannel), s);
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(onPadAdded), s);
  g_signal_connect(webrtc_, "notify::ice-connection-state", G_CALLBACK(onStateNotify), s);
  g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(onStateNotify), s);
  // The lookup returns a reference, which the destructor or the failure path below gives back. If
  // there is no such element, probedEarly stays false and onPadAdded places the probe instead.
  if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin")) {
    rtpbin_ = rtpbin;
    g_signal_connect(rtpbin_, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), s);
    s->probedEarly = true;
  }
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(bus, onBusMessage, s, nullptr);
  gst_object_unref(bus);
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // A constructor that throws gets no destructor call, so the references are given back by hand.
    if (rtpbin_) gst_object_unref(rtpbin_);
    gst_object_unref(pipeline_);
    throw std::runtime_error("The phone link could not start.");
  }
}

GstPeer::~GstPeer() {
  Shared* s = shared_.get();
  // Set before anything is torn down: the callbacks check it, and closing the channel below is
  // then not reported to the owner as the phone's doing.
  s->closing = true;
  s->open = false;
  GstWebRTCDataChannel* channel = nullptr;
  {
    std::lock_guard lock(s->mutex);
    // Taken out under the lock, so a send() in progress finishes first and a later one finds no
    // channel. The rest happens without the lock.
    channel = std::exchange(s->channel, nullptr);
  }
  if (channel) {
    g_signal_handlers_disconnect_by_data(channel, s);
    gst_webrtc_data_channel_close(channel);
  }
  // Going to NULL stops the streaming threads, so no audio callback is running once the handlers
  // go and the shared state is freed.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  g_signal_handlers_disconnect_by_data(webrtc_, s);
  if (rtpbin_) {
    g_signal_handlers_disconnect_by_data(rtpbin_, s);
    gst_object_unref(rtpbin_);
  }
  GstBus* bus = gst_element_get_bus(pipeline_);
  // The bus holds the same raw pointer, so its handler must go as well.
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  if (channel) gst_object_unref(channel);
  gst_object_unref(pipeline_);
}

// Three steps in fixed order: apply the offer, create the answer, apply the answer locally. Each
// waits for its own promise for up to timeoutMs, so with 5000 the call can block for nearly 15
// seconds. Any failure throws, and the promise is released on that way too.
std::string GstPeer::answer(const std::string& offerSdp, int timeoutMs) {
  GstSDPMessage* sdp = parseOffer(offerSdp);
  if (!sdp) throw std::runtime_error("The phone's offer is not a session description.");
  // Stored before the offer is applied, so that the packet probe knows the type before the first
  // packet.
  shared_->opusPt = opusPayloadType(sdp);
  GstWebRTCSessionDescription* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
  auto w = std::make_shared<Waiter>();
  GstPromise* p = newPromise(w);
  g_signal_emit_by_name(webrtc_, "set-remote-description", offer, p);
  // Frees the parsed message too, since the description took it over.
  gst_webrtc_session_description_free(offer);
  try {
    throwOnError(await(p, w, timeoutMs), "The phone's offer was refused");
  } catch (...) {
    gst_promise_unref(p);
    throw;
  }
  gst_promise_unref(p);
  // From here on addCandidate() accepts the phone's candidates; before this it throws.
  shared_->remoteSet = true;

  // Each step needs a new waiter: done stays true on the old one, and the next wait would return
  // at once.
  w = std::make_shared<Waiter>();
  p = newPromise(w);
  g_signal_emit_by_name(webrtc_, "create-answer", nullptr, p);
  GstWebRTCSessionDescription* answer = nullptr;
  try {
    const GstStructure* reply = await(p, w, timeoutMs);
    throwOnError(reply, "No answer could be made");
    // This is a copy, which outlives the promise released below.
    if (reply) gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
  } catch (...) {
    gst_promise_unref(p);
    throw;
  }
  gst_promise_unref(p);
  if (!answer) throw std::runtime_error("No answer could be made to the phone's offer.");
  // Changed before it is applied and turned into text, so that webrtcbin and the phone get the
  // same answer.
  askForDtx(answer->sdp, shared_->opusPt);

  w = std::make_shared<Waiter>();
  p = newPromise(w);
  g_signal_emit_by_name(webrtc_, "set-local-description", answer, p);
  // The text is taken and the description freed before the wait, so a timeout there leaves neither
  // behind.
  gchar* text = gst_sdp_message_as_text(answer->sdp);
  std::string out = text ? text : "";
  g_free(text);
  gst_webrtc_session_description_free(answer);
  try {
    throwOnError(await(p, w, timeoutMs), "The answer could not be applied");
  } catch (...) {
    gst_promise_unref(p);
    throw;
  }
  gst_promise_unref(p);
  return out;
}

void GstPeer::addCandidate(const std::string& text) {
  auto [mline, candidate] = decodeCandidate(text);
  if (!shared_->remoteSet) throw std::logic_error("No phone call has been answered yet.");
  if (candidate.empty()) return;  // end of candidates
  // The same filter as for our own candidates: with an address set, a phone candidate on any other
  // is silently skipped.
  if (!options_.iceAddress.empty() && candidateAddress(candidate) != options_.iceAddress) return;
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", mline, candidate.c_str());
}

bool GstPeer::send(const std::string& text) {
  Shared* s = shared_.get();
  // Held through the send itself, so the destructor cannot take and release the channel in the
  // middle of it.
  std::lock_guard lock(s->mutex);
  if (!s->channel || !s->open || s->closing) return false;
  GError* error = nullptr;
  const bool ok = gst_webrtc_data_channel_send_string_full(s->channel, text.c_str(), &error);
  if (error) g_error_free(error);
  return ok;
}

bool GstPeer::channelOpen() const { return shared_->open; }

void GstPeer::setDecoding(bool on) {
  std::lock_guard lock(shared_->mutex);
  // Only a change from off to on restarts the clock; a repeated "on" leaves it alone, and gaps go
  // on being filled.
  if (on && !shared_->decoding) shared_->resync = true;
  shared_->decoding = on;
  // Two gates follow the same wish: the probe, which stops packets before the jitter buffer, and
  // the valve, which stops what still comes out of it. With no valve yet, onPadAdded reads
  // decoding when it makes one.
  shared_->admitting = on;
  if (shared_->valve) g_object_set(shared_->valve, "drop", !on, nullptr);
}

}  // namespace

bool isSessionDescription(const std::string& sdp) {
  // The same test that answer() applies first, so a text refused here would be refused there too.
  GstSDPMessage* parsed = parseOffer(sdp);
  if (parsed) gst_sdp_message_free(parsed);
  return parsed != nullptr;
}

}  // namespace core::companion

extern "C" __attribute__((visibility("default"))) std::uint32_t vantrelle_media_interface_hash() {
  return VANTRELLE_MEDIA_INTERFACE_HASH;
}

// The first DTLS element of the process makes the process's certificate, which every later one
// shares; a call's transports then find it made. GStreamer that lacks what a call needs is the
// peer's failure to tell.
extern "C" __attribute__((visibility("default"))) void vantrelle_media_prepare() {
  try {
    core::companion::ensureGstreamer();
  } catch (const std::exception&) {
    return;
  }
  if (GstElement* dtls = gst_element_factory_make("dtlsdec", nullptr)) gst_object_unref(dtls);
}

// Null with `error` set when the peer cannot be made; nothing is thrown across the boundary.
extern "C" __attribute__((visibility("default"))) core::companion::Peer* vantrelle_media_make_peer(
    core::companion::PeerCallbacks* callbacks, const core::companion::PeerOptions* options, std::string* error) {
  try {
    // The caller's callbacks are moved from, even if construction then fails. The peer returned
    // belongs to the caller.
    return new core::companion::GstPeer(std::move(*callbacks), *options);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return nullptr;
}
