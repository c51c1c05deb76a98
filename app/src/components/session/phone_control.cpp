/*
 * Decides which buttons the phone gets, runs the companion link and turns the phone's events into
 * calls to the session's hooks. start() fills the map of offered ids, sends the controls to the
 * pipeline and spawns the coroutine that builds and starts the link, then listens to its events.
 * handleEvent() looks an action up in that map, or queues a picture that checkPictures() has
 * decoded on a worker. Both coroutines hold a raw self and a lifetime watch, and test the watch
 * and stopped_ after an await before they use self again.
 */
#include "components/session/phone_control.h"

#include "companion_signalling.h"
#include "components/session/hud_session.h"
#include "core/llm_service.h"

#include <engine/failure_log.h>
#include <engine/task.h>

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <utility>

namespace {

class SignallingCompanion : public PhoneCompanion {
 public:
  explicit SignallingCompanion(PhoneCompanionArgs a)
      : link_(std::move(a.handle), std::move(a.installId), a.interviewType, std::move(a.sessionId),
              std::move(a.title)) {}
  QCoro::Task<void> start() override { return link_.start(); }
  QCoro::Task<void> stop() override { return link_.stop(); }

 private:
  CompanionSignalling link_;
};

// Holds the link until its stop has finished.
QCoro::Task<void> stopCompanion(std::shared_ptr<PhoneCompanion> companion) {
  auto stopping = companion->stop();
  co_await std::move(stopping);
}

}  // namespace

const std::array<PhoneControl, 7>& phoneControlTable() {
  // The three flags of a row are base, toggle and designOnly. The count is part of the array's
  // type: with fewer rows than it says, the rest would be zero-filled, with a null label.
  static const std::array<PhoneControl, 7> table{{
      {AppAction::answer, "Answer", false, false, false},
      {AppAction::requirements, "Requirements", false, false, true},
      {AppAction::clarify, "Clarify", false, false, true},
      {AppAction::architect, "Architect", false, false, true},
      {AppAction::toggleDiagram, "Diagram", false, true, false},
      {AppAction::attachScreenshot, "Screenshot", true, false, false},
      {AppAction::togglePill, "Hide panel", true, true, false},
  }};
  return table;
}

QList<native::RemoteControl> offeredPhoneControls(bool systemDesign) {
  QList<native::RemoteControl> out;
  for (const PhoneControl& c : phoneControlTable()) {
    // Without system design the three design rows drop out and four of the seven are left: Answer,
    // Diagram, Screenshot and Hide panel.
    if (c.designOnly && !systemDesign) continue;
    out.append(native::RemoteControl{AppActionMeta::name(c.action), QString::fromUtf8(c.label),
                                     c.base ? QStringLiteral("base") : QString(), c.toggle});
  }
  return out;
}

std::shared_ptr<PhoneCompanion> makeCompanionSignalling(PhoneCompanionArgs args) {
  return std::make_shared<SignallingCompanion>(std::move(args));
}

PhoneLink::PhoneLink(std::shared_ptr<native::PipelineHandle> handle, Hooks hooks, PhoneCompanionFactory makeCompanion)
    : handle_(std::move(handle)),
      hooks_(std::move(hooks)),
      makeCompanion_(makeCompanion ? std::move(makeCompanion) : PhoneCompanionFactory(makeCompanionSignalling)) {}

PhoneLink::~PhoneLink() { stop(); }

void PhoneLink::start(bool systemDesign, ObjectDatabase db, InterviewType type, QString sessionId, QString title) {
  if (stopped_) return;
  const QList<native::RemoteControl> controls = offeredPhoneControls(systemDesign);
  // The map is filled before the send and does not depend on it, so it also holds the round's ids
  // when there is no handle or the send fails.
  for (const native::RemoteControl& c : controls)
    if (auto action = AppActionMeta::fromName(c.id)) offered_[c.id] = *action;
  // A failed send is logged and goes no further, so the companion link below still gets its try.
  try {
    if (handle_) handle_->setRemoteControls(controls);
  } catch (...) {
    engine::logFailure("Could not send the phone its controls: ", std::current_exception());
  }
  if (!db || !handle_) return;
  PhoneCompanionArgs args{handle_, QString(), type, std::move(sessionId),
                          title.isEmpty() ? QStringLiteral("Untitled session") : std::move(title)};
  engine::spawn(startCompanion(this, lifetime_.watch(), std::move(db), std::move(args)), "companion");
}

QCoro::Task<void> PhoneLink::startCompanion(PhoneLink* self, engine::Watch alive, ObjectDatabase db,
                                            PhoneCompanionArgs args) {
  std::shared_ptr<PhoneCompanion> companion;
  std::exception_ptr failure;
  try {
    auto reading = companionInstallId(db);
    args.installId = co_await std::move(reading);
    if (!alive || self->stopped_) co_return;  // gone meanwhile: the link is never made
    companion = self->makeCompanion_(std::move(args));
    // Stored before the start is awaited, so that a stop() in the meantime finds the link. If the
    // start throws, companion_ stays set and a later stop() still reaches it.
    self->companion_ = companion;
    auto starting = companion->start();
    co_await std::move(starting);
    // Stopped while starting: stop() has already asked the link to stop; `companion` keeps it
    // alive until its start has finished, so it can end what it published.
    if (!alive || self->stopped_) co_return;
    std::shared_ptr<native::PipelineHandle> handle = self->handle_;
    self->events_ = handle->companionEvents().listen(
        [self, alive](native::RemoteEventChunk event) {
          if (alive) self->handleEvent(event);
        },
        [](std::exception_ptr error) { engine::logFailure("Companion control stream error: ", error); });
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) engine::logFailure("Could not start companion signalling: ", failure);
}

// An event counts as the first of error, action and image that it carries: one with an action and
// an image runs the action, and the image is not looked at.
void PhoneLink::handleEvent(const native::RemoteEventChunk& event) {
  if (stopped_) return;
  if (event.error) {
    qDebug().noquote() << QStringLiteral("Remote control channel failed: ") + *event.error;
    return;
  }
  if (event.action) {
    const auto it = offered_.find(*event.action);
    if (it == offered_.end()) {
      if (hooks_.notice) hooks_.notice(QString::fromUtf8(kNoticeNotOffered));
      return;
    }
    if (hooks_.run) hooks_.run(it->second);
    return;
  }
  if (!event.image || !hooks_.attachImage) return;
  // More than the session can queue are not worth reading.
  if (pictures_.size() >= kMaxWaitingPictures) return;
  pictures_.push_back(event.image->data());
  if (!checking_) engine::spawn(checkPictures(this, lifetime_.watch()), "phone picture");
}

QCoro::Task<void> PhoneLink::checkPictures(PhoneLink* self, engine::Watch alive) {
  // A QCoro task runs at once up to its first suspension, so the flag is set before the next event
  // can arrive. Later pictures then join the queue of this one checker.
  self->checking_ = true;
  // A tiny picture can be decoded before it is awaited, and the await would then go on inside
  // the phone's event; starting on the next loop turn keeps every attach out of it.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!alive || self->stopped_) co_return;
  while (!self->pictures_.empty()) {
    const QByteArray bytes = self->pictures_.front();
    // Taken out before it is decoded, so the limit on waiting pictures does not count the one in
    // work.
    self->pictures_.pop_front();
    auto reading = QtConcurrent::run([bytes] { return isDecodableImage(bytes); });
    const bool readable = co_await std::move(reading);
    if (!alive || self->stopped_) co_return;
    if (readable) {
      self->hooks_.attachImage(bytes);
    } else if (self->hooks_.notice) {
      self->hooks_.notice(QString::fromUtf8(kNoticeImageUnreadable));
    }
    // A hook may have destroyed the link, and the loop's condition reads self.
    if (!alive) co_return;
  }
  // Nothing is awaited between finding the queue empty and this line, so no picture can slip in
  // and be left without a checker.
  self->checking_ = false;
}

void PhoneLink::stop() {
  if (stopped_) return;
  stopped_ = true;
  events_.cancel();
  // The stopping task gets its own share of the link, so the destructor need not wait for it.
  // Before the link is made there is nothing to stop here, and startCompanion() sees stopped_ and
  // makes none.
  if (std::shared_ptr<PhoneCompanion> companion = std::exchange(companion_, nullptr))
    engine::spawn(stopCompanion(std::move(companion)), "companion stop");
}

bool isDecodableImage(const QByteArray& bytes) {
  if (bytes.isEmpty()) return false;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // A small decode proves the picture readable; the full one happens when it is sent.
  const QSize size = reader.size();
  // A 4000 x 3000 photo is read at 256 x 192. When the format cannot tell its size beforehand, the
  // picture is decoded in full.
  if (size.isValid() && (size.width() > 256 || size.height() > 256))
    reader.setScaledSize(size.scaled(256, 256, Qt::KeepAspectRatio));
  return !reader.read().isNull();
}
