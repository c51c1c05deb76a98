// GLib before Qt: its headers use the word "signals".
#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include "phone_stand_in.h"

#include <engine/task.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace devstack {
namespace {

// The appsrc caps in call() spell this rate out again as text, so both must change together.
// readWav() resamples to it as well.
constexpr int kRate = 16000;
// 16000 / 50 gives 320 samples, which is 640 bytes of 16-bit mono.
constexpr int kFrame = kRate / 50;  // 20 ms

std::string candidateAddress(const std::string& candidate) {
  std::istringstream in(candidate);
  std::string word;
  for (int i = 0; i < 5 && (in >> word); ++i)
    if (i == 4) return word;
  return {};
}

struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

// Runs one promise-answered webrtcbin action and returns the reply (owned by the promise).
GstPromise* runPromise(GstElement* webrtc, const char* signal, gpointer arg) {
  // Held by two owners, this stack frame and the promise's user data, so a change callback that
  // fires after the wait has given up still finds a live mutex. The promise's destroy notify
  // deletes the heap-allocated holder.
  auto w = std::make_shared<Waiter>();
  auto* holder = new std::shared_ptr<Waiter>(w);
  GstPromise* p = gst_promise_new_with_change_func(
      [](GstPromise*, gpointer d) {
        auto& x = *static_cast<std::shared_ptr<Waiter>*>(d);
        std::lock_guard lock(x->m);
        x->done = true;
        x->cv.notify_all();
      },
      holder, [](gpointer d) { delete static_cast<std::shared_ptr<Waiter>*>(d); });
  g_signal_emit_by_name(webrtc, signal, arg, p);
  std::unique_lock lock(w->m);
  // The predicate covers a reply that arrives before the wait begins, as well as spurious
  // wake-ups. The calling thread is blocked for at most 10 seconds here.
  if (!w->cv.wait_for(lock, std::chrono::seconds(10), [&] { return w->done; })) {
    // Interrupting runs the change callback on this very thread, and the callback takes the same
    // mutex, so keeping the lock would deadlock.
    lock.unlock();
    gst_promise_interrupt(p);
  }
  // The caller must unref the promise. After a time-out it carries no reply, which call() sees as
  // a missing offer.
  return p;
}

// Whether the desktop's answer takes discontinuous transmission on the Opus track (payload 96).
bool answerTakesDtx(const GstSDPMessage* sdp) {
  for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
    const GstSDPMedia* media = gst_sdp_message_get_media(sdp, m);
    for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
      // The trailing space in "96 " keeps a longer payload number such as 960 from matching.
      if (g_strcmp0(attr->key, "fmtp") == 0 && attr->value && g_str_has_prefix(attr->value, "96 ") &&
          std::strstr(attr->value, "usedtx=1"))
        return true;
    }
  }
  return false;
}

}  // namespace

// State shared by three kinds of thread: the Qt loop, GStreamer's callback threads and the feeder.
// The mutex guards received and speech, and send() also holds it while using the channel. The
// owner holds this object through media_, so the raw owner pointer stays valid for the object's
// whole life.
struct PhoneStandIn::Media {
  PhoneStandIn* owner = nullptr;
  GstElement* pipeline = nullptr;
  // Borrowed, like mic: the pipeline's bin holds the reference, so both pointers are valid only
  // until stop() releases the pipeline.
  GstElement* webrtc = nullptr;
  GstElement* mic = nullptr;
  // An owned reference, handed over by create-data-channel and released in stop().
  GstWebRTCDataChannel* channel = nullptr;
  std::string iceAddress;
  std::mutex mutex;
  std::vector<core::companion::DesktopMessage> received;
  std::deque<std::int16_t> speech;
  std::atomic<bool> quit{false};
  std::thread feeder;

  ~Media() { stop(); }

  // Can be called again, since a null pipeline ends it early. The order matters: the feeder pushes
  // into mic and sends on channel, so it is joined before either can go away. The join may wait
  // for the feeder to finish its current 20 ms sleep.
  void stop() {
    quit = true;
    if (feeder.joinable()) feeder.join();
    if (!pipeline) return;
    // Handlers are matched by their data pointer, so none of their ids need to be stored.
    // Disconnecting before the state change keeps callbacks set off by the teardown from reaching
    // this object.
    if (channel) g_signal_handlers_disconnect_by_data(channel, this);
    g_signal_handlers_disconnect_by_data(webrtc, this);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (channel) gst_object_unref(channel);
    channel = nullptr;
    gst_object_unref(pipeline);
    pipeline = nullptr;
  }

  bool send(const std::string& text) {
    // Called from both the feeder and the Qt loop. The mutex is not recursive, so no caller may
    // hold it already.
    std::lock_guard lock(mutex);
    if (!channel || !owner->open_) return false;
    return gst_webrtc_data_channel_send_string_full(channel, text.c_str(), nullptr);
  }

  // Real-time microphone: 20 ms frames of queued speech or silence, and the keep-alive pings.
  void feed() {
    GstClockTime pts = 0;
    auto next = std::chrono::steady_clock::now();
    int sincePing = 0;
    while (!quit) {
      // The frame starts as silence and queued speech overwrites it from the front. With 100
      // samples queued, the first 100 are speech and the other 220 stay zero.
      std::vector<std::int16_t> frame(kFrame, 0);
      {
        // The lock is limited to this block because send(), further down in the same round, takes
        // the same mutex.
        std::lock_guard lock(mutex);
        for (int i = 0; i < kFrame && !speech.empty(); ++i) {
          frame[i] = speech.front();
          speech.pop_front();
        }
      }
      GstBuffer* buffer = gst_buffer_new_memdup(frame.data(), frame.size() * sizeof(std::int16_t));
      GST_BUFFER_PTS(buffer) = pts;
      GST_BUFFER_DURATION(buffer) = GST_SECOND / 50;
      pts += GST_SECOND / 50;
      // The push takes over the buffer, so it is not unreferenced here.
      gst_app_src_push_buffer(GST_APP_SRC(mic), buffer);
      // Time is counted in frames, not read from a clock: each round adds 20 ms, and a ping goes
      // out once the sum reaches the interval. The count restarts even when send() refuses because
      // the channel is not open yet.
      if ((sincePing += 20) >= core::companion::kPingIntervalMs) {
        sincePing = 0;
        send(core::companion::encodePing());
      }
      // The deadline moves on by a fixed step from the previous deadline, not from the present
      // time, so the work done in a round does not add up to drift. After a delay, the following
      // rounds run without sleeping until they have caught up.
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
  }
};

namespace {

using Media = PhoneStandIn::Media;

// The channel callbacks run on GStreamer's threads, which is why open_ is atomic.
void onChannelOpen(GstWebRTCDataChannel*, gpointer data) { static_cast<Media*>(data)->owner->open_ = true; }
void onChannelClose(GstWebRTCDataChannel*, gpointer data) { static_cast<Media*>(data)->owner->open_ = false; }
void onChannelText(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  auto* m = static_cast<Media*>(data);
  // Decoding happens before the lock is taken, so the feeder and received() wait only for the
  // append.
  auto message = core::companion::decodeDesktopMessage(text ? text : "");
  std::lock_guard lock(m->mutex);
  m->received.push_back(std::move(message));
}

}  // namespace

// auth_ is built from app_, and db_ from both, so the order in which the header declares these
// members has to stay as it is.
PhoneStandIn::PhoneStandIn(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      app_(cloud::CloudOptions::fromBuild()),
      auth_(app_, std::make_unique<cloud::MemoryTokenStore>()),
      db_(app_, &auth_) {
  db_.setPollIntervalMs(options_.pollMs);
}

// The callbacks write to open_ and pendingIce_ through the owner pointer, so the pipeline is taken
// down while every field still exists.
PhoneStandIn::~PhoneStandIn() { media_.reset(); }

QCoro::Task<void> PhoneStandIn::signIn() {
  auto signing = auth_.signInWithEmailAndPassword(options_.email, options_.password);
  co_await std::move(signing);
}

// Returns a copy made under the lock; the stored list is not emptied, so each call gives
// everything since the current Media was created.
std::vector<core::companion::DesktopMessage> PhoneStandIn::received() {
  if (!media_) return {};
  std::lock_guard lock(media_->mutex);
  return media_->received;
}

bool PhoneStandIn::sendText(const std::string& text) { return media_ && media_->send(text); }
bool PhoneStandIn::sendAction(const std::string& name) { return sendText(core::companion::encodeAction(name)); }
bool PhoneStandIn::sendPhoto(const std::string& id, const std::vector<std::uint8_t>& jpeg) {
  // Stops at the first chunk that cannot be sent. Chunks before it have already gone out, so false
  // can mean a partly sent photo.
  for (const auto& chunk : core::companion::encodePhoto(id, jpeg))
    if (!sendText(chunk)) return false;
  return true;
}

// Samples given before call() has created the media side are dropped, not kept for later. Later
// batches line up behind those still waiting, and feed() takes 320 of them per frame.
void PhoneStandIn::speak(std::vector<std::int16_t> samples) {
  if (!media_) return;
  std::lock_guard lock(media_->mutex);
  media_->speech.insert(media_->speech.end(), samples.begin(), samples.end());
}

void PhoneStandIn::vanish() {
  // Cleared by hand because stop() disconnects the close handler before the teardown. A call() or
  // trickle() suspended at this point notices the empty media_ when it resumes and ends.
  open_ = false;
  media_.reset();
}

std::vector<std::int16_t> PhoneStandIn::readWav(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = f.readAll();
  if (all.size() < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE") return {};
  int rate = 0, channels = 0, bits = 0;
  qsizetype at = 12;
  QByteArray pcm;
  // Reads little-endian bytes. The quint8 casts stop a byte of 0x80 or more from being
  // sign-extended into the higher bits. Neither helper checks bounds, so the chunk loop does that
  // first.
  auto u32 = [&](qsizetype i) {
    return quint32(quint8(all[i])) | quint32(quint8(all[i + 1])) << 8 | quint32(quint8(all[i + 2])) << 16 |
           quint32(quint8(all[i + 3])) << 24;
  };
  auto u16 = [&](qsizetype i) { return quint16(quint8(all[i]) | quint8(all[i + 1]) << 8); };
  while (at + 8 <= all.size()) {
    const QByteArray id = all.mid(at, 4);
    qsizetype len = u32(at + 4);
    // A streaming writer cannot know the final length and leaves 0 or 0xFFFFFFFF in the header. In
    // that case, or when the length runs past the end, the data chunk is taken to be the rest of
    // the file. Any other chunk that overruns ends the scan.
    if (id == "data" && (len == 0 || len == 0xFFFFFFFF || at + 8 + len > all.size()))
      len = all.size() - at - 8;  // streamed WAV
    if (at + 8 + len > all.size()) break;
    if (id == "fmt " && len >= 16) {
      // Offsets count from the chunk's start, with 8 bytes of id and length first: channels sit 2
      // bytes into the body, the rate 4 and the sample width 14. The check for at least 16 bytes
      // keeps all three reads inside the chunk.
      channels = u16(at + 10);
      rate = int(u32(at + 12));
      bits = u16(at + 22);
    } else if (id == "data") {
      pcm = all.mid(at + 8, len);
    }
    // RIFF pads chunks to an even size without counting the pad: a chunk of 5 bytes moves on by 8
    // + 5 + 1 = 14.
    at += 8 + len + (len & 1);
  }
  if (bits != 16 || channels < 1 || rate <= 0 || pcm.isEmpty()) return {};
  const auto* s = reinterpret_cast<const std::int16_t*>(pcm.constData());
  const std::size_t frames = std::size_t(pcm.size()) / (2 * std::size_t(channels));
  std::vector<std::int16_t> out;
  // Linear interpolation over the first channel only. At 44100 Hz the step is 2.75625, so the
  // second output sample lies between frames 2 and 3 and takes about 24% of the former and 76% of
  // the latter. The loop condition keeps frame i + 1 readable, so fewer than two frames give an
  // empty result.
  const double step = double(rate) / kRate;
  for (double pos = 0; pos + 1 < double(frames); pos += step) {
    const std::size_t i = std::size_t(pos);
    const double t = pos - double(i);
    out.push_back(std::int16_t(s[i * channels] * (1 - t) + s[(i + 1) * channels] * t));
  }
  return out;
}

QCoro::Task<void> PhoneStandIn::call(int timeoutMs) {
  clock_.start();
  // The object may be destroyed while this coroutine is suspended, so self is tested after each
  // co_await before a member is touched.
  QPointer<PhoneStandIn> self(this);
  gst_init(nullptr, nullptr);
  const auto user = auth_.currentUser();
  if (!user) throw std::runtime_error("The phone is not signed in.");
  const cloud::CollectionRef companion =
      db_.collection(QStringLiteral("Users")).doc(user->uid).collection(QStringLiteral("companion"));
  auto listing = db_.get(cloud::Query(companion));
  const cloud::QuerySnapshot presences = co_await std::move(listing);
  if (!self) co_return;
  std::optional<cloud::DocumentSnapshot> live;
  for (const auto& p : presences.docs) {
    // Several presences can be live at once; the one with the newest heartbeat is called.
    if (p.data.value("state").toString() != "live") continue;
    if (!live || p.data.value("heartbeatAt").value<cloud::Timestamp>() >
                     live->data.value("heartbeatAt").value<cloud::Timestamp>())
      live = p;
  }
  if (!live) throw std::runtime_error("No live desktop session to call.");

  // Replaces, and so tears down, the Media of an earlier call. If a later step throws, the new one
  // stays in place until vanish(), another call or the destructor.
  media_ = std::make_unique<Media>();
  Media* m = media_.get();
  m->owner = this;
  m->iceAddress = options_.iceAddress.toStdString();
  GError* error = nullptr;
  m->pipeline = gst_parse_launch(
      "appsrc name=mic is-live=true format=time caps=audio/x-raw,format=S16LE,layout=interleaved,rate=16000,channels=1 "
      "! audioconvert ! audioresample ! opusenc name=enc frame-size=20 ! rtpopuspay name=pay pt=96 "
      "! application/x-rtp,media=audio,encoding-name=OPUS,payload=96,clock-rate=48000 "
      "! webrtcbin name=webrtc bundle-policy=max-bundle",
      &error);
  if (!m->pipeline) {
    std::string why = error ? error->message : "?";
    if (error) g_error_free(error);
    throw std::runtime_error("The phone's pipeline cannot be built: " + why);
  }
  m->webrtc = gst_bin_get_by_name(GST_BIN(m->pipeline), "webrtc");
  gst_object_unref(m->webrtc);  // the bin keeps it
  m->mic = gst_bin_get_by_name(GST_BIN(m->pipeline), "mic");
  gst_object_unref(m->mic);
  {
    GstWebRTCICE* ice = nullptr;
    g_object_get(m->webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
      // Setting a property the object lacks would only log a GLib warning, so its presence is
      // checked first.
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
      NiceAgent* agent = nullptr;
      if (!m->iceAddress.empty()) g_object_get(ice, "agent", &agent, nullptr);
      if (agent) {
        NiceAddress addr;
        nice_address_init(&addr);
        // Once a local address is given, the agent uses it instead of discovering every interface.
        // This has to happen before gathering starts, which set-local-description triggers further
        // down.
        if (nice_address_set_from_string(&addr, m->iceAddress.c_str())) nice_agent_add_local_address(agent, &addr);
        g_object_unref(agent);
      }
      gst_object_unref(ice);
    }
  }
  // Local candidates go to the Qt loop, which appends them to the call's offerIce.
  g_signal_connect_data(
      m->webrtc, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
        auto* media = static_cast<Media*>(data);
        if (!candidate || (!media->iceAddress.empty() && candidateAddress(candidate) != media->iceAddress)) return;
        const QString text = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"candidate", QString::fromUtf8(candidate)}, {"sdpMLineIndex", int(mline)}})
                .toJson(QJsonDocument::Compact));
        // The queued call moves the append from GStreamer's thread to the Qt loop, so pendingIce_
        // needs no lock. With the owner as context object, a call still queued when the owner is
        // destroyed is discarded.
        QMetaObject::invokeMethod(
            media->owner, [owner = media->owner, text] { owner->pendingIce_.push_back(text); }, Qt::QueuedConnection);
      }),
      m, nullptr, GConnectFlags(0));
  gst_element_set_state(m->pipeline, GST_STATE_PLAYING);
  // The channel has to exist before the offer is created, or the offer would have no data-channel
  // section.
  g_signal_emit_by_name(m->webrtc, "create-data-channel", "companion", nullptr, &m->channel);
  if (!m->channel) throw std::runtime_error("The phone could not open its data channel.");
  g_signal_connect(m->channel, "on-open", G_CALLBACK(onChannelOpen), m);
  g_signal_connect(m->channel, "on-close", G_CALLBACK(onChannelClose), m);
  g_signal_connect(m->channel, "on-message-string", G_CALLBACK(onChannelText), m);

  GstPromise* p = runPromise(m->webrtc, "create-offer", nullptr);
  GstWebRTCSessionDescription* offer = nullptr;
  // The getter copies the description out of the reply, so offer outlives the promise and has to
  // be freed separately.
  if (const GstStructure* reply = gst_promise_get_reply(p))
    gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
  gst_promise_unref(p);
  if (!offer) throw std::runtime_error("The phone could not make an offer.");
  gst_promise_unref(runPromise(m->webrtc, "set-local-description", offer));
  gchar* sdp = gst_sdp_message_as_text(offer->sdp);
  const QString offerText = QString::fromUtf8(sdp);
  g_free(sdp);
  gst_webrtc_session_description_free(offer);
  m->feeder = std::thread([m] { m->feed(); });

  QString id;
  for (int i = 0; i < 10; ++i) id += QChar('a' + QRandomGenerator::global()->bounded(26));
  callId_ = id;
  const cloud::DocumentRef callDoc = live->ref.collection(QStringLiteral("calls")).doc(id);
  auto writing = db_.set(callDoc, {{QStringLiteral("offer"), offerText}});
  co_await std::move(writing);
  if (!self) co_return;
  timings_.offerWritten = clock_.elapsed();

  // Poll the call for the answer and the desktop's candidates; publish ours as they come.
  QSet<QString> applied;
  bool answered = false;
  while (clock_.elapsed() < timeoutMs) {
    if (!pendingIce_.isEmpty()) {
      QVariantList add;
      for (const auto& c : pendingIce_) add.push_back(c);
      // Cleared before the write is awaited: candidates that arrive during the suspension collect
      // in the empty list and go out in the next round.
      pendingIce_.clear();
      auto union_ = db_.update(callDoc, {{QStringLiteral("offerIce"), cloud::FieldValue::arrayUnion(add)}});
      co_await std::move(union_);
      if (!self) co_return;
    }
    auto reading = db_.get(callDoc);
    const cloud::DocumentSnapshot snap = co_await std::move(reading);
    // vanish() may have run during the read, which would leave m dangling, so media_ is tested as
    // well as self.
    if (!self || !media_) co_return;
    if (snap.data.contains("error"))
      throw std::runtime_error("The desktop refused the call: " + snap.data.value("error").toString().toStdString());
    if (!answered && snap.data.value("answer").typeId() == QMetaType::QString) {
      GstSDPMessage* msg = nullptr;
      gst_sdp_message_new_from_text(snap.data.value("answer").toString().toUtf8().constData(), &msg);
      // A desktop that takes it gets only a packet every 400 ms in silence.
      if (msg && answerTakesDtx(msg)) {
        for (const char* name : {"enc", "pay"}) {
          GstElement* e = gst_bin_get_by_name(GST_BIN(m->pipeline), name);
          g_object_set(e, "dtx", TRUE, nullptr);
          gst_object_unref(e);
        }
      }
      // The description takes ownership of msg, so freeing desc releases both.
      GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, msg);
      gst_promise_unref(runPromise(m->webrtc, "set-remote-description", desc));
      gst_webrtc_session_description_free(desc);
      answered = true;
      timings_.answerSeen = clock_.elapsed();
    }
    // Candidates wait for the answer. Those seen earlier are not lost, because they are not marked
    // as applied and each snapshot carries the whole list again.
    if (answered) {
      for (const QVariant& v : snap.data.value("answerIce").toList()) {
        const QString text = v.toString();
        if (applied.contains(text)) continue;
        applied.insert(text);
        const QJsonObject c = QJsonDocument::fromJson(text.toUtf8()).object();
        const std::string line = c.value("candidate").toString().toStdString();
        if (line.empty() || (!m->iceAddress.empty() && candidateAddress(line) != m->iceAddress)) continue;
        g_signal_emit_by_name(m->webrtc, "add-ice-candidate", guint(c.value("sdpMLineIndex").toInt()), line.c_str());
      }
    }
    if (open_) {
      timings_.channelOpen = clock_.elapsed();
      // From here trickle() publishes the remaining local candidates, so call() can complete at
      // once.
      engine::spawn(trickle(callDoc), "phone candidates");
      co_return;
    }
    auto waiting = engine::delay(options_.pollMs);
    co_await std::move(waiting);
    if (!self) co_return;
  }
  // The limit is tested only between rounds, so requests already running can push the real wait
  // somewhat past timeoutMs.
  throw std::runtime_error("The call did not connect in time.");
}

// Candidates gathered after the channel opened still go out (a later path may be needed).
QCoro::Task<void> PhoneStandIn::trickle(cloud::DocumentRef callDoc) {
  QPointer<PhoneStandIn> self(this);
  // Twenty rounds with a 250 ms pause make about 5 seconds, plus the time of the writes. self is
  // tested before media_ because media_ is a member of the object that may be gone.
  for (int i = 0; i < 20 && self && media_; ++i) {
    if (!pendingIce_.isEmpty()) {
      QVariantList add;
      for (const auto& c : pendingIce_) add.push_back(c);
      pendingIce_.clear();
      try {
        auto union_ = db_.update(callDoc, {{QStringLiteral("offerIce"), cloud::FieldValue::arrayUnion(add)}});
        // A failed write is swallowed: the channel is already open, so these candidates are extras
        // and the loop carries on.
        co_await std::move(union_);
      } catch (...) {
      }
      if (!self) co_return;
    }
    auto waiting = engine::delay(250);
    co_await std::move(waiting);
  }
}

}  // namespace devstack
