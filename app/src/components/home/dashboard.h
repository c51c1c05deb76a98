// The home screen's first page: the greeting and "Start Session", the up-next strip, the pulse of
// the user's practice and reviews, the latest review in the spotlight and the five most recent
// sessions. Everything it shows is derived anew from the session summaries on each build.
#pragma once

#include "components/upcoming/prepared_sessions.h"
#include "components/post_sessions/session_summaries.h"
#include "components/ui/pressable.h"
#include "object_store.h"

#include <engine/stream.h>

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ScrollColumn;
class QVBoxLayout;
class SessionCard;

// "0m" for zero or less; else "Mm" under an hour, "Hh" on the hour, else "Hh Mm".
QString formatPracticeDuration(std::chrono::milliseconds total);

// The texts and choices of one build, from the list (newest first).
struct DashboardModel {
  int sessionCount = 0;
  SessionReviewTally reviews;
  // Index in the list of the first summary with a report: the spotlight and the latest report.
  std::optional<std::size_t> spotlight;
  std::chrono::milliseconds practice{0};

  QString performanceValue;
  QString performanceBadge;
  std::optional<QString> performanceBand;  // the latest report's band; none: the muted colour
  QString performanceCaption;
  QString volumeValue;
  QString volumeBadge;
  QString volumeCaption;
  // Both none while the list is empty.
  std::optional<QString> recentChip;
  std::optional<QString> recentLink;
  int recentShown = 0;

  static DashboardModel from(const std::vector<SessionSummary>& list);
};

// "Practice Session" for a title that is none or only white space.
QString spotlightTitle(const std::optional<QString>& title);

struct DashboardProps {
  ObjectDatabase db;           // none: the hero card and the up-next slot only
  std::optional<QString> uid;  // none: no up-next slot
  std::optional<QString> displayName;
  std::function<void()> onStartSession;
  std::function<void()> onViewSessions;
  std::function<void()> onViewUpcoming;
};

// A text link with a chevron at its end, in one colour at rest and another while hovered.
class DashboardLink : public Pressable {
  Q_OBJECT
 public:
  DashboardLink(QString text, QColor rest, QColor hover, std::function<void()> onPressed, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  QColor rest_, hover_;
};

class Dashboard : public QWidget {
  Q_OBJECT
 public:
  explicit Dashboard(DashboardProps props, QWidget* parent = nullptr);
  ~Dashboard() override;

  // A build of the home screen: a new watch of the list; the list shown stays until it delivers.
  void rebuild(DashboardProps props);

  // What the last build showed (for tests and the benchmark).
  const DashboardModel& model() const { return model_; }
  // Every text shown now, in column order.
  QStringList shownTexts() const;
  std::vector<SessionCard*> recentCards() const;
  UpNextCard* upNext() const { return upNext_; }
  QWidget* spotlightCard() const { return spotlight_; }
  QWidget* unlockCard() const { return unlock_; }
  // Counts the builds of the column below the up-next slot.
  int builds() const { return builds_; }

 private:
  void onList(const std::vector<SessionSummary>& list);
  void buildBody();
  QWidget* buildHero();
  QWidget* buildPulseRow();
  QWidget* buildSpotlight(const SessionSummary& session, const EvaluationReport& report);
  QWidget* buildUnlock();
  QWidget* buildRecent();

  DashboardProps props_;
  std::shared_ptr<SessionSummaryStream> stream_;
  engine::Subscription subscription_;
  std::vector<SessionSummary> list_;
  DashboardModel model_;
  int builds_ = 0;

  ScrollColumn* scroll_;
  QVBoxLayout* column_;
  QWidget* hero_ = nullptr;
  QPointer<UpNextCard> upNext_;
  std::optional<QString> upNextUid_;
  QWidget* body_ = nullptr;
  QWidget* spotlight_ = nullptr;
  QWidget* unlock_ = nullptr;
};
