/*
 * Keeps at most one phone call current and ties everything around it to a generation number:
 * callbacks and queued sends carry the number they were made with and do nothing once it has moved
 * on. Incoming text is decoded, rate-limited and turned into UI events or refusals, while outgoing
 * messages pass through a task queue run by the link's own thread. That thread also notices a
 * silent phone when the queue is idle. Call state lives under mutex_ and the queue under
 * queueMutex_; where both are held, mutex_ is taken first.
 */
#include "companion/link.h"

#include "bridge/operations.h"

#include <QDebug>

#include <cmath>

namespace core::companion {
namespace {

constexpr std::size_t kPendingEvents = 32;
constexpr int kAnswerTimeoutMs = 10000;

// Cuts at a character boundary.
std::string clipUtf8(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte cut off, and while it is a continuation byte the cut moves back. With
  // "aé" (61 C3 A9) and max 2, s[2] is a continuation and s[1] is not, so "a" remains.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

Link::Link(PeerOptions options) : options_(std::move(options)) {
  thread_ = std::thread([this] { run(); });
}

Link::~Link() {
  std::shared_ptr<Peer> last;
  {
    std::lock_guard lock(mutex_);
    // Makes callbacks still arriving from the old peer return early. The peer itself is kept in
    // `last` until the thread has been joined, because queued tasks may still run before then.
    ++gen_;
    last = std::move(peer_);
    if (iceSink_) iceSink_->close();
    if (eventSink_) eventSink_->close();
    iceSink_.reset();
    eventSink_.reset();
  }
  {
    std::lock_guard lock(queueMutex_);
    quit_ = true;
  }
  queueCv_.notify_all();
  thread_.join();
  last.reset();
}

// May be called with mutex_ held, since run() lets go of queueMutex_ before it runs a task or
// takes mutex_. Tasks posted after quit_ is set are dropped.
void Link::post(std::function<void()> task) {
  {
    std::lock_guard lock(queueMutex_);
    if (quit_) return;
    queue_.push_back(std::move(task));
  }
  queueCv_.notify_all();
}

void Link::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queueMutex_);
      queueCv_.wait_for(lock, std::chrono::milliseconds(500), [&] { return quit_ || !queue_.empty(); });
      if (!queue_.empty()) {
        task = std::move(queue_.front());
        queue_.pop_front();
      } else if (quit_) {
        // Reached only with an empty queue, so tasks queued before quit_ was set still run before
        // the thread ends.
        return;
      }
    }
    if (task) {
      task();
      continue;
    }
    // The phone pings while it is there; one that went quiet has vanished (a closed lid, a lost
    // network) without saying so, and its call is ended.
    std::lock_guard lock(mutex_);
    // lastHeard_ is refreshed by text messages, RTP packets and the channel opening. A call whose
    // channel has not opened is not timed here, and a steady stream of tasks postpones the check.
    if (peer_ && open_ && std::chrono::steady_clock::now() - lastHeard_ > std::chrono::milliseconds(kSilenceLimitMs)) {
      qInfo().noquote() << "Companion: the phone went silent; ending its call.";
      endCallLocked();
    }
  }
}

void Link::endCallLocked() {
  ++gen_;
  open_ = false;
  if (iceSink_) iceSink_->close();
  iceSink_.reset();
  candidates_.clear();
  // The peer is released in a task, which runs without mutex_, so its teardown can wait for
  // callbacks that need that mutex.
  if (auto old = std::move(peer_)) post([old]() mutable { old.reset(); });
}

std::string Link::answer(const std::string& offer) {
  std::uint64_t gen = 0;
  PeerCallbacks cb;
  {
    std::lock_guard lock(mutex_);
    endCallLocked();
    // endCallLocked() has just advanced gen_, so this number belongs to the new call alone.
    // Controls, waiting events and the refusal total carry over from earlier calls.
    gen = gen_;
    packets_ = PacketCounter{};
    level_ = 0;
    photos_ = PhotoAssembler{};
    limiter_ = MessageRateLimiter{};
    lastHeard_ = std::chrono::steady_clock::now();
  }
  cb.localCandidate = [this, gen](const std::string& c) {
    std::lock_guard lock(mutex_);
    if (gen != gen_) return;
    candidates_.push_back(c);
    if (iceSink_) iceSink_->add(c);
  };
  cb.channelOpen = [this, gen] {
    std::lock_guard lock(mutex_);
    if (gen != gen_) return;
    open_ = true;
    lastHeard_ = std::chrono::steady_clock::now();
    auto controls = controls_;
    // Controls set before the channel opened were only stored, so the phone gets them now.
    post([this, gen, controls] { sendLater(gen, encodeControls(controls)); });
  };
  cb.text = [this, gen](const std::string& t) { onText(gen, t); };
  cb.binary = [this, gen] { refuse(gen, Refusal{code::malformed, {}, "binary message"}); };
  cb.rtpPacket = [this, gen](std::uint16_t seq) { onRtp(gen, seq); };
  cb.audio = [this, gen](const std::int16_t* s, std::size_t n) { onAudio(gen, s, n); };
  cb.ended = [this, gen](const std::string& why) {
    post([this, gen, why] {
      std::lock_guard lock(mutex_);
      if (gen != gen_) return;
      qInfo().noquote() << "Companion call ended:" << QString::fromStdString(why);
      endCallLocked();
    });
  };

  // The first call's certificate is made on the link's thread while this one builds the call.
  if (!prepared_.exchange(true)) post([] { prepareMediaStack(); });
  std::shared_ptr<Peer> peer;
  try {
    peer = makePeer(std::move(cb), options_);
  } catch (const std::exception& e) {
    throw CoreError(e.what());
  }
  {
    std::lock_guard lock(mutex_);
    // Another answer() or a close() may have run while the peer was being built without the lock.
    // This peer is then discarded instead of displacing the newer state.
    if (gen != gen_) throw CoreError("The call was replaced before it was answered.");
    peer_ = peer;
    // setMicFeed() can reach only a peer already stored in peer_, so a feed set earlier is applied
    // here, under the same lock.
    peer->setDecoding(micFeed_ != nullptr);
  }
  try {
    // Called without mutex_, because the wait can be long and the callbacks need that mutex. The
    // local shared_ptr keeps the peer alive if the call is replaced meanwhile.
    return peer->answer(offer, kAnswerTimeoutMs);
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    // After a replacement the failure belongs to an old call, and the current one must stay.
    if (gen == gen_) endCallLocked();
    throw CoreError(e.what());
  }
}

void Link::addIce(const std::string& candidate) {
  std::shared_ptr<Peer> peer;
  {
    std::lock_guard lock(mutex_);
    peer = peer_;
  }
  if (!peer) throw CoreError("No phone call has been answered yet.");
  try {
    peer->addCandidate(candidate);
  } catch (const std::exception& e) {
    throw CoreError(e.what());
  }
}

void Link::close() {
  std::lock_guard lock(mutex_);
  endCallLocked();
}

void Link::events(SinkPtr<RemoteEventChunk> sink) {
  std::lock_guard lock(mutex_);
  if (eventSink_) eventSink_->close();
  eventSink_ = std::move(sink);
  // Draining under mutex_ keeps the order: a new event cannot overtake the ones that waited.
  while (!pendingEvents_.empty()) {
    eventSink_->add(pendingEvents_.front());
    pendingEvents_.pop_front();
  }
}

void Link::localIce(SinkPtr<std::string> sink) {
  std::lock_guard lock(mutex_);
  if (iceSink_) iceSink_->close();
  if (!peer_) {  // no call: nothing will ever come
    sink->close();
    return;
  }
  iceSink_ = std::move(sink);
  // The localCandidate callback stores and forwards under this same mutex, so a candidate comes
  // either in this replay or live, not twice.
  for (const auto& c : candidates_) iceSink_->add(c);
}

RemoteAudioStatus Link::audioStatus() {
  std::lock_guard lock(mutex_);
  return RemoteAudioStatus{packets_.received, packets_.dropped, level_};
}

void Link::sendNotice(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!peer_ || !open_) return;  // no phone to mirror to
  const std::uint64_t gen = gen_;
  std::string message = encodeNotice(clipUtf8(text, kMaxNoticeBytes));
  post([this, gen, message = std::move(message)] { sendLater(gen, message); });
}

void Link::setControls(const std::vector<RemoteControl>& controls) {
  if (controls.size() > kMaxControls) throw CoreError("Too many phone controls.");
  std::vector<ControlEntry> entries;
  for (const auto& c : controls) {
    // Checked before the lock is taken, so one bad entry leaves the previous controls untouched.
    // Labels are shortened, but an overlong id is rejected.
    if (c.id.empty() || c.id.size() > kMaxNameBytes) throw CoreError("A phone control has no usable id.");
    entries.push_back(ControlEntry{c.id, clipUtf8(c.label, 256), c.group, c.isToggle});
  }
  std::lock_guard lock(mutex_);
  controls_ = entries;
  if (peer_ && open_) {
    const std::uint64_t gen = gen_;
    post([this, gen, entries] { sendLater(gen, encodeControls(entries)); });
  }
}

void Link::setMicFeed(MicFeed feed) {
  std::lock_guard lock(mutex_);
  // Shared so that onAudio() can copy the pointer under the lock and call the feed after releasing
  // it. A feed replaced during such a call lives until it returns.
  micFeed_ = feed ? std::make_shared<MicFeed>(std::move(feed)) : nullptr;
  if (peer_) peer_->setDecoding(micFeed_ != nullptr);
}

std::uint64_t Link::refusedMessages() {
  std::lock_guard lock(mutex_);
  return refused_;
}

bool Link::connected() {
  std::lock_guard lock(mutex_);
  return peer_ && open_;
}

void Link::sendLater(std::uint64_t gen, std::string text) {
  std::shared_ptr<Peer> peer;
  {
    std::lock_guard lock(mutex_);
    // Checked when the task runs, not when it was queued, so text meant for an ended call does not
    // reach its successor.
    if (gen != gen_) return;
    peer = peer_;
  }
  if (peer) peer->send(text);
}

void Link::publish(RemoteEventChunk event) {
  // mutex_ held by the caller
  if (eventSink_ && eventSink_->add(event)) return;
  if (eventSink_ && eventSink_->cancelled()) eventSink_.reset();
  if (!eventSink_) {
    // With 32 events waiting, the 33rd pushes out the oldest.
    if (pendingEvents_.size() == kPendingEvents) pendingEvents_.pop_front();
    pendingEvents_.push_back(std::move(event));
  }
}

bool Link::admitLocked(MessageKind kind) {
  switch (limiter_.admit(kind, std::chrono::steady_clock::now())) {
    case MessageRateLimiter::Verdict::use:
      return true;
    case MessageRateLimiter::Verdict::dropFlood:
      qWarning().noquote() << "Companion messages of kind" << messageKindName(kind)
                           << "are coming too fast; the excess is dropped until the phone slows down";
      return false;
    case MessageRateLimiter::Verdict::drop:
      return false;
  }
  return false;
}

void Link::refuse(std::uint64_t gen, const Refusal& r) {
  std::uint64_t count = 0;
  {
    std::lock_guard lock(mutex_);
    if (gen != gen_) return;
    // Counted before the rate limit, so the next error that is sent carries a total including the
    // unanswered refusals.
    count = ++refused_;
    // Neither an answer nor a log line for every refused message of a flood.
    if (!admitLocked(MessageKind::refusal)) return;
  }
  qInfo().noquote() << "Companion message refused:" << QString::fromStdString(r.code)
                    << QString::fromStdString(r.detail);
  std::string message = encodeError(r, count);
  post([this, gen, message = std::move(message)] { sendLater(gen, message); });
}

void Link::onText(std::uint64_t gen, const std::string& text) {
  // Parsed before locking, so a large message does not hold up the other callbacks.
  Message m = decodePhoneMessage(text);
  std::optional<Refusal> refusal;
  {
    std::lock_guard lock(mutex_);
    if (gen != gen_) return;
    lastHeard_ = std::chrono::steady_clock::now();
    if (auto* a = std::get_if<ActionMessage>(&m)) {
      if (admitLocked(MessageKind::action)) publish(RemoteEventChunk{a->name, std::nullopt, std::nullopt});
    } else if (auto* p = std::get_if<PhotoChunk>(&m)) {
      // The first chunk is charged to its own kind, separately from the chunks that follow. When
      // either is turned away, the assembler is told which photo to skip.
      if (!admitLocked(p->index == 0 ? MessageKind::photoStart : MessageKind::photoChunk)) {
        photos_.skip(p->id);
        return;
      }
      auto result = photos_.add(std::move(*p));
      if (result.photo) publish(RemoteEventChunk{std::nullopt, std::move(*result.photo), std::nullopt});
      refusal = std::move(result.refusal);
    } else if (std::holds_alternative<PingMessage>(m)) {
      admitLocked(MessageKind::ping);  // only keeps the call alive; a flood of them is logged once
    } else if (auto* r = std::get_if<Refusal>(&m)) {
      refusal = *r;
    }
  }
  // refuse() locks mutex_ itself, and the mutex is not recursive, so the refusal is carried out of
  // the locked block first.
  if (refusal) refuse(gen, *refusal);
}

void Link::onRtp(std::uint64_t gen, std::uint16_t seq) {
  std::lock_guard lock(mutex_);
  if (gen != gen_) return;
  lastHeard_ = std::chrono::steady_clock::now();
  packets_.add(seq);
}

void Link::onAudio(std::uint64_t gen, const std::int16_t* samples, std::size_t n) {
  std::shared_ptr<MicFeed> feed;
  {
    std::lock_guard lock(mutex_);
    if (gen != gen_) return;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += double(samples[i]) * samples[i];
    const double rms = n ? std::sqrt(sum / double(n)) / 32768.0 : 0.0;
    // A sine of amplitude 16384 has an rms of about 0.354 and reads 0.5. A full-scale square wave
    // would give 1.414 and is capped at 1.
    level_ = std::min(1.0, rms * std::sqrt(2.0));  // a full-scale sine reads 1
    feed = micFeed_;
  }
  // Runs without mutex_, so a slow feed does not block the link and may call back into it.
  if (feed && *feed) (*feed)(samples, n);
}

}  // namespace core::companion
