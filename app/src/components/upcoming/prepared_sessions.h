// Planned interviews on the home screen: the "Up next" strip, the card of one planned session,
// its time label and the one way a planned session is started.
#pragma once

#include "account_readers.h"
#include "components/ui/pressable.h"
#include "object_store.h"
#include "model/app_settings.h"
#include "model/launch_config.h"
#include "model/scheduled_session.h"

#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class PremiumButton;
class TextView;
class QVBoxLayout;

// Everything the scheduled-session views reach outside themselves; real() is the program's.
struct PreparedSessionCalls {
  // Snapshots that could not be read go to the errors callback; the watch goes on.
  std::function<engine::Stream<ScheduledSessions>(const QString& uid, ScheduledWatchErrors onError)> watchPlanned;
  std::function<engine::Stream<ScheduledSessions>(const QString& uid, ScheduledWatchErrors onError)> watchAll;
  // state "expired" and the server's time, only on a document that still exists.
  std::function<QCoro::Task<void>(QString uid, QString id)> expire;
  std::function<QCoro::Task<void>(QString uid, QString docId, QString sessionId)> markLaunched;
  // The microphone permission check and prompt (a phone call never asks).
  std::function<QCoro::Task<bool>(QWidget* context)> promptMicrophone;
  std::function<QCoro::Task<std::optional<AppSettings>>(ObjectDatabase db)> readSettings;
  std::function<QCoro::Task<std::optional<QString>>(QWidget* context, LaunchConfigRef config, ObjectDatabase db)>
      startSession;
  std::function<QCoro::Task<void>(QByteArray body, QString token)> createScheduled;
  std::function<QCoro::Task<void>(QByteArray body, QString id, QString token)> updateScheduled;
  std::function<QCoro::Task<void>(QString id, QString token)> deleteScheduled;
  AccountReaders account;
  // The cloud watches poll: after a change made through the backend they look again at once.
  std::function<void()> pollNow;

  static PreparedSessionCalls real();
};
const PreparedSessionCalls& preparedSessionCalls();
// Tests: replaces the calls until reset with none.
void setPreparedSessionCallsForTesting(std::optional<PreparedSessionCalls> calls);

// The strip's time label of a start (none: not booked) at the local time `now`.
QString preparedWhen(const std::optional<QDateTime>& start, const QDateTime& now);

// Starts a live session from `session` for the account `uid`. False when the microphone is not
// ready, `context` went away first, or another start of a scheduled session is still running
// anywhere in the program (one pipeline at a time). Failures of the start reach the caller.
QCoro::Task<bool> startPreparedSession(QWidget* context, ObjectDatabase database, ScheduledSession session,
                                       QString uid);
// A start from a session card: started, or not (the card is ready again), with the note the
// card shows when the start failed. A failure is logged here.
struct PreparedStartOutcome {
  bool started = false;
  std::optional<QString> failureNote;
};
QCoro::Task<PreparedStartOutcome> startPreparedSessionFromCard(QWidget* context, ObjectDatabase database,
                                                               ScheduledSession session, QString uid);
// Whether a start of a scheduled session is running now.
bool preparedStartRunning();

// A clickable text of the session card's links row.
class SessionTextLink : public Pressable {
  Q_OBJECT
 public:
  SessionTextLink(QString label, std::function<void()> onTap, bool danger, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  bool danger() const { return danger_; }
  QColor textColor() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  bool danger_;
};

struct ScheduledSessionCardProps {
  ScheduledSession session{};
  std::optional<QString> whenLabel{};
  std::optional<QString> status{};  // replaces the Start button
  bool dimmed = false;
  bool highlighted = false;
  bool busy = false;
  std::optional<QString> note{};  // a failure under the meta line
  std::function<void()> onStart{};
  std::function<void()> onEdit{};
  std::function<void()> onDelete{};
  std::function<void()> onScheduleAgain{};
};

// One scheduled session on the strip and on the upcoming page.
class ScheduledSessionCard : public QWidget {
  Q_OBJECT
 public:
  explicit ScheduledSessionCard(ScheduledSessionCardProps props, QWidget* parent = nullptr);
  const ScheduledSessionCardProps& props() const { return props_; }

  // What the card shows (for tests).
  PremiumButton* startButton() const { return start_; }
  QList<SessionTextLink*> links() const { return links_; }
  QString metaText() const;
  QString noteText() const;
  QString statusText() const;
  QColor borderColor() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ScheduledSessionCardProps props_;
  PremiumButton* start_ = nullptr;
  TextView* meta_ = nullptr;
  TextView* kind_ = nullptr;
  TextView* note_ = nullptr;
  TextView* status_ = nullptr;
  QList<SessionTextLink*> links_;
};

// The dashboard's "Up next" strip for the signed-in account: the next planned session with a
// Start button and a link to the upcoming page; it marks missed planned sessions "expired".
class UpNextCard : public QWidget {
  Q_OBJECT
 public:
  UpNextCard(QString uid, ObjectDatabase database, std::function<void()> onViewAll, QWidget* parent = nullptr);
  ~UpNextCard() override;

  const ScheduledSessions& visibleSessions() const { return visible_; }
  const QSet<QString>& expiredIds() const { return expiredIds_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& note() const { return note_; }
  ScheduledSessionCard* card() const { return card_; }
  SessionTextLink* viewAllLink() const { return viewAll_; }
  // Rebuilds the shown card every minute, so that its when label follows the clock.
  QTimer& minuteTimer() { return minuteTick_; }
  static constexpr int kMinuteMs = 60000;
  // The Start of the shown card.
  void start();

 private:
  void deliver(ScheduledSessions sessions);
  void rebuild();
  QCoro::Task<void> runStart(ScheduledSession session);

  QString uid_;
  ObjectDatabase database_;
  std::function<void()> onViewAll_;
  engine::Subscription subscription_;
  ScheduledSessions visible_;
  QSet<QString> expiredIds_;
  bool busy_ = false;
  std::optional<QString> note_;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
  ScheduledSessionCard* card_ = nullptr;
  SessionTextLink* viewAll_ = nullptr;
  QTimer minuteTick_;
};
