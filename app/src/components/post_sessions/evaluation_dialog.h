// The dialog the Review tab opens while a session has no review: it offers one, says there is too
// little to review, or says the lookup failed and offers to check again.
#pragma once

#include "components/post_sessions/session_details_page.h"
#include "components/ui/app_dialog.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class PremiumButton;
class DialogError;

class EvaluationDialog : public AppDialog {
  Q_OBJECT
 public:
  enum class Mode { lookupFailed, offer, tooLittle };
  struct Props {
    bool canEvaluate = false;
    bool unavailable = false;
    // None: a review is now available; a text: the message to show.
    std::function<QCoro::Task<std::optional<QString>>()> run;
    std::function<QCoro::Task<ReviewLookup>()> retry;
  };

  // True when a review is now available, false for the close button, none when dismissed.
  static QCoro::Task<std::optional<bool>> show(QWidget* context, Props props);

  EvaluationDialog(Props props, DialogRoute& route);
  Mode mode() const;
  bool busy() const { return busy_; }
  std::optional<QString> error() const { return error_; }
  PremiumButton* actionButton() const { return action_; }

 private:
  void rebuildCard();
  void close(bool result);
  QCoro::Task<void> runOffer();
  QCoro::Task<void> runRetry();

  Props props_;
  QPointer<DialogRoute> route_;
  bool unavailable_;
  bool busy_ = false;
  bool failed_ = false;
  std::optional<QString> error_;
  PremiumButton* action_ = nullptr;
};
