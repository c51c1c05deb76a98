// The history page of the home screen: every stored session, newest first, with a search box, an
// interview-type filter, counts and the average score, and its empty, loading, error and
// no-database states.
#pragma once

#include "components/post_sessions/session_summaries.h"
#include "components/ui/text_controller.h"
#include "evaluation.h"
#include "model/enums.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class PremiumTextBox;
class SessionCard;
class SessionListView;
class TextView;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SegmentedPickerBase;

// The notice shown in place of the list while no database is open.
class DatabaseUnavailable : public QWidget {
  Q_OBJECT
 public:
  explicit DatabaseUnavailable(QWidget* parent = nullptr);
};

class SessionsPage : public QWidget {
  Q_OBJECT
 public:
  enum class Shown { unavailable, loading, error, empty, list, noMatch, noneOfType };

  explicit SessionsPage(ObjectDatabase db, QWidget* parent = nullptr);
  ~SessionsPage() override;

  // The home screen passes the database open at each of its builds; another handle rebinds the
  // page to that database (an account switch), the same handle keeps the subscription.
  void setDatabase(ObjectDatabase db);

  Shown shown() const { return shown_; }
  QString subtitle() const;
  QString message() const;  // the centred state text, when one shows
  // The cards in view (and in the list's margin around it), in list order.
  std::vector<SessionCard*> shownCards() const;
  // Every summary the search and filter let through, in list order.
  const std::vector<const SessionSummary*>& listed() const { return listed_; }
  SessionListView* listView() const { return listView_; }
  PremiumTextBox* searchBox() const { return search_; }
  TextController& searchText() { return searchText_; }
  SegmentedPickerBase* typePicker() const { return picker_; }
  void setFilter(std::optional<InterviewType> filter);
  const std::shared_ptr<SessionSummaryStream>& stream() const { return stream_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void bind();
  void onList(const std::vector<SessionSummary>& list);
  void onError(std::exception_ptr error);
  void refresh();
  void showRows();
  bool inFront() const;
  bool handleKey(QObject* watched, QKeyEvent* key);

  ObjectDatabase db_;
  std::shared_ptr<SessionSummaryStream> stream_;
  engine::Subscription subscription_;
  std::optional<std::vector<SessionSummary>> list_;
  std::optional<QString> error_;
  SessionReviewTally reviews_;
  std::vector<const SessionSummary*> listed_;
  TextController searchText_;
  std::optional<InterviewType> filter_;
  Shown shown_ = Shown::unavailable;

  TextView* subtitle_;
  QStackedWidget* stage_;  // unavailable | empty | main
  QWidget* main_;          // filter row + body
  TextView* emptyText_;
  PremiumTextBox* search_;
  SegmentedPickerBase* picker_;
  std::function<void(std::optional<InterviewType>)> showSelection_;
  QStackedWidget* body_;  // message | ring | list
  TextView* bodyText_;
  SessionListView* listView_;
};
