// The history page's scrolling list of session cards. Only the rows in view (and a margin around
// them) have a card; cards are reused as rows scroll in and out, and a row keeps its card while its
// session stays in the list, so a search or a store change rebuilds nothing that did not change.
#pragma once

#include "evaluation.h"
#include "object_store.h"
#include "model/session_summary.h"

#include <QAbstractScrollArea>

#include <unordered_map>
#include <vector>

class SessionCard;

class SessionListView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kSpacing = 12, kRight = 20, kBottom = 24;
  static constexpr int kMargin = 240;  // rows this far beyond the viewport get their card early

  // The summary and report live with the caller until the next setRows.
  struct Row {
    const SessionSummary* summary;
    const EvaluationReport* report;
  };

  explicit SessionListView(QWidget* parent = nullptr);

  // Another database drops every card, so none opens a session from the old one.
  void setDatabase(ObjectDatabase db);
  void setRows(std::vector<Row> rows);
  // Lets go of the rows before what they point to goes, without touching the cards.
  void forgetRows();
  int rowCount() const { return static_cast<int>(rows_.size()); }
  // The cards placed now, in list order: the rows in view and the margin around them.
  std::vector<SessionCard*> placedCards() const;
  // Every card the list holds, placed or kept for reuse.
  int cardCount() const { return static_cast<int>(cards_.size()); }
  // The top of a row in content coordinates (estimated until the row has been in view).
  int rowTop(int row) const { return tops_.at(static_cast<std::size_t>(row)); }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* e) override;

 private:
  struct Measured {
    int width;
    SessionSummary summary;
    int height;
  };
  int contentWidth() const;
  int estimate(const Row& row) const;
  int knownHeight(const Row& row) const;
  void measureAll();
  void restack();
  void relayout();

  ObjectDatabase db_;
  std::vector<Row> rows_;
  std::vector<int> heights_;
  std::vector<int> tops_;
  int width_ = -1;
  std::unordered_map<objectdb::Id, Measured> measured_;
  std::unordered_map<int, int> estimates_;  // by the shape of a card: layout, company, logo, report
  std::vector<SessionCard*> cards_;
  std::vector<SessionCard*> placed_;
  bool inLayout_ = false;
};
