// The page shown when the local database cannot be opened: what happened, where the folder is,
// and two ways on: try again, or move the folder aside (never deleting it) and start empty.
#pragma once

#include "database_problem.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class PremiumButton;
class TextView;

class DatabaseProblemPage : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> onRetry;
    std::function<void()> onStartEmpty;
  };
  DatabaseProblemPage(DatabaseProblem problem, Actions actions, QWidget* parent = nullptr);

  void setActions(Actions actions);
  // While a choice is being carried out: both buttons wait.
  void setBusy(bool busy);
  // A failure of the chosen way, shown under the buttons (empty: none).
  void setFailure(const QString& text);

  const DatabaseProblem& problem() const { return problem_; }
  PremiumButton* retryButton() const { return retry_; }
  PremiumButton* startEmptyButton() const { return startEmpty_; }
  QString failureText() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuildButtons();

  DatabaseProblem problem_;
  Actions actions_;
  bool busy_ = false;
  PremiumButton* retry_ = nullptr;
  PremiumButton* startEmpty_ = nullptr;
  TextView* failure_ = nullptr;
};

// Shows the page over `host` and completes once the database may be opened again: after "Try
// again", or after the folder was moved aside, giving the path it now has. A failed move stays on
// the page with its reason.
QCoro::Task<std::optional<QString>> askAboutDatabaseProblem(QWidget* host, DatabaseProblem problem);

// The notice that says where the old data now is.
QString movedAsideNotice(const QString& path);
