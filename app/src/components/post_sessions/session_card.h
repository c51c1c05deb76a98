// One past session as a clickable card (history page and dashboard), the date-and-time text of
// cards, and opening a stored session on its details page.
#pragma once

#include "components/ui/pressable.h"
#include "evaluation.h"
#include "object_store.h"
#include "model/session_summary.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <optional>

class TextView;

// "Date unavailable" for none; else "MMM d, yyyy · h:mm AM" in US English, in the time's own zone.
QString formatSessionStamp(const std::optional<QDateTime>& at);

// Reads the whole session and pushes its details page over `context`'s navigator; nothing when
// the session is gone or the context went away meanwhile. Does not wait for the page to close.
QCoro::Task<void> openSession(QWidget* context, ObjectDatabase db, objectdb::Id isarId);

class SessionCard : public Pressable {
  Q_OBJECT
 public:
  static constexpr int kWideFrom = 720;  // content width at which the wide layout starts
  // Whether a card this wide uses the wide layout.
  static bool wideAt(int cardWidth);

  SessionCard(ObjectDatabase db, SessionSummary summary, std::optional<EvaluationReport> report,
              QWidget* parent = nullptr);

  // The owner hands over new data (the same session re-read); the card rebuilds when it changed.
  void setData(ObjectDatabase db, SessionSummary summary, std::optional<EvaluationReport> report);
  const SessionSummary& summary() const { return summary_; }
  bool wideLayout() const { return wide_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  // What decides which pieces a layout holds; data of the same shape only changes texts.
  struct Shape {
    bool company;
    QString logoDomain;
    bool report;
    bool operator==(const Shape&) const = default;
  };
  Shape shape() const;
  void rebuild();
  void chooseLayout(int width);
  // Each layout is built the first time it is needed, so a card costs one layout, not two.
  QWidget* view(bool wide) const;
  QWidget* buildWide() const;
  QWidget* buildCompact() const;

  ObjectDatabase db_;
  SessionSummary summary_;
  std::optional<EvaluationReport> report_;
  mutable QWidget* wideView_ = nullptr;
  mutable QWidget* compactView_ = nullptr;
  bool wide_ = true;
};
