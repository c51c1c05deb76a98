// The "Upcoming sessions" page: every scheduled interview of the signed-in account, live from the
// cloud, in the ready, timeline and earlier sections.
#pragma once

#include "object_store.h"
#include "model/scheduled_session.h"

#include <engine/change_notifier.h>
#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class AuthState;
class ScheduledSessionCard;
class ScrollColumn;
class QVBoxLayout;

struct UpcomingSections {
  ScheduledSessions ready;     // planned, without a start
  ScheduledSessions upcoming;  // by ascending start
  ScheduledSessions earlier;   // newest first, at most 30 days back
};

UpcomingSections splitUpcoming(const ScheduledSessions& sessions, const QDateTime& now);
// "Started", "Cancelled", "Missed", or none for an active session.
std::optional<QString> upcomingStatus(const ScheduledSession& session, const QDateTime& now);

// The sections of one build: ready cards, the timeline with its now row, and the earlier ones.
class UpcomingView : public QWidget {
  Q_OBJECT
 public:
  using CardBuilder = std::function<QWidget*(const ScheduledSession&, bool highlighted)>;
  UpcomingView(QDateTime now, UpcomingSections sections, CardBuilder cardBuilder, std::function<void()> onSchedule,
               QWidget* parent = nullptr);
  // The id of the highlighted session, if any.
  const std::optional<QString>& highlightedId() const { return highlighted_; }
  // The section titles shown, top to bottom.
  QStringList sectionTitles() const { return titles_; }

 private:
  QWidget* timeline(const QDateTime& now, const ScheduledSessions& sessions, bool showNow, const CardBuilder& build,
                    QWidget* emptyChild);
  std::optional<QString> highlighted_;
  QStringList titles_;
};

class UpcomingPage : public QWidget {
  Q_OBJECT
 public:
  UpcomingPage(AuthState& authState, ObjectDatabase database, QWidget* parent = nullptr);
  ~UpcomingPage() override;

  // The home screen passes the database open at each of its builds.
  void setDatabase(ObjectDatabase database);

  static constexpr int kRefreshMs = 60000;

  // The page's state (for tests and the home screen).
  const std::optional<QString>& uid() const { return uid_; }
  const ScheduledSessions& sessions() const { return sessions_; }
  bool loaded() const { return loaded_; }
  const std::optional<QString>& startingId() const { return startingId_; }
  UpcomingView* view() const { return view_; }
  // The shown card of a session id, or none.
  ScheduledSessionCard* cardOf(const QString& id) const;
  QTimer& refreshTimer() { return refresh_; }
  // The actions of a card.
  void start(const ScheduledSession& session);
  void edit(const ScheduledSession& session);
  void scheduleAgain(const ScheduledSession& session);
  void scheduleNew();
  void remove(const ScheduledSession& session);
  // How many times the sections were built (for the benchmark).
  int builds() const { return builds_; }

 private:
  void authChanged();
  void subscribe(std::optional<QString> uid);
  void rebuild();
  QWidget* cardFor(const ScheduledSession& session, bool highlighted, const QDateTime& now);
  QCoro::Task<void> runStart(ScheduledSession session, QString uid);
  QCoro::Task<void> runDelete(ScheduledSession session);

  AuthState& authState_;
  ObjectDatabase database_;
  engine::ListenerGuard authListener_;
  engine::Subscription subscription_;
  std::optional<QString> uid_;
  ScheduledSessions sessions_;
  bool loaded_ = false;
  QTimer refresh_;
  std::optional<QString> startingId_;
  std::optional<std::pair<QString, QString>> startFailure_;
  ScrollColumn* scroll_ = nullptr;
  QVBoxLayout* holder_ = nullptr;
  UpcomingView* view_ = nullptr;
  QList<QPointer<ScheduledSessionCard>> cards_;
  int builds_ = 0;
};
