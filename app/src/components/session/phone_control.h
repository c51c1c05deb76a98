// The phone as a remote: the controls it is offered this round, the companion link that lets it
// connect, and its events, which run only actions that were offered. Everything the link starts
// ends with stop(), also when stop() comes while the link is still starting.
#pragma once

#include "hotkey_settings.h"
#include "object_store.h"
#include "model/enums.h"
#include "native/api.h"

#include <engine/lifetime.h>
#include <engine/stream.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>

inline constexpr char kNoticeImageUnreadable[] = "Your phone sent a picture that could not be read.";
// Pictures from the phone waiting to be read; more are dropped (the session queues five at most,
// and the core lets only a few a minute through).
inline constexpr std::size_t kMaxWaitingPictures = 10;

// One button the phone may show.
struct PhoneControl {
  AppAction action;
  const char* label;
  bool base;  // in the phone's "base" group
  bool toggle;
  bool designOnly;  // offered in system-design rounds only
};

// In the order the phone shows them.
const std::array<PhoneControl, 7>& phoneControlTable();
// The controls offered in a round, as the pipeline sends them to the phone.
QList<native::RemoteControl> offeredPhoneControls(bool systemDesign);

// The companion link as the session drives it (CompanionSignalling in the program).
class PhoneCompanion {
 public:
  virtual ~PhoneCompanion() = default;
  virtual QCoro::Task<void> start() = 0;
  virtual QCoro::Task<void> stop() = 0;
};

struct PhoneCompanionArgs {
  std::shared_ptr<native::PipelineHandle> handle;
  QString installId;
  InterviewType interviewType{};
  QString sessionId;
  QString title;
};
using PhoneCompanionFactory = std::function<std::shared_ptr<PhoneCompanion>(PhoneCompanionArgs)>;
// The real link, over the cloud documents of the signed-in account.
std::shared_ptr<PhoneCompanion> makeCompanionSignalling(PhoneCompanionArgs args);

class PhoneLink {
 public:
  struct Hooks {
    std::function<void(AppAction)> run;
    std::function<void(const QString&)> notice;
    std::function<void(const QByteArray&)> attachImage;
  };
  PhoneLink(std::shared_ptr<native::PipelineHandle> handle, Hooks hooks, PhoneCompanionFactory makeCompanion = {});
  ~PhoneLink();
  PhoneLink(const PhoneLink&) = delete;
  PhoneLink& operator=(const PhoneLink&) = delete;

  // Sends the phone this round's controls, then starts the companion link when a database is open.
  void start(bool systemDesign, ObjectDatabase db, InterviewType type, QString sessionId, QString title);
  // One event from the phone; nothing once stopped.
  void handleEvent(const native::RemoteEventChunk& event);
  // Cancels the events and stops the link (without waiting); runs once.
  void stop();
  bool stopped() const { return stopped_; }

  // The ids offered this round and the action of each.
  const std::map<QString, AppAction>& offered() const { return offered_; }
  bool companionRunning() const { return static_cast<bool>(companion_); }

 private:
  static QCoro::Task<void> startCompanion(PhoneLink* self, engine::Watch alive, ObjectDatabase db,
                                          PhoneCompanionArgs args);
  // Reads the waiting pictures on a worker, one at a time and in order, and hands on those that
  // decode; the UI thread never decodes a phone's picture.
  static QCoro::Task<void> checkPictures(PhoneLink* self, engine::Watch alive);

  std::shared_ptr<native::PipelineHandle> handle_;
  Hooks hooks_;
  PhoneCompanionFactory makeCompanion_;
  std::map<QString, AppAction> offered_;
  std::shared_ptr<PhoneCompanion> companion_;
  engine::Subscription events_;
  std::deque<QByteArray> pictures_;  // waiting to be checked
  bool checking_ = false;
  bool stopped_ = false;
  engine::Lifetime lifetime_;
};

// Whether the bytes decode as an image (the phone's photos are queued only then). Runs on any
// thread.
bool isDecodableImage(const QByteArray& bytes);
