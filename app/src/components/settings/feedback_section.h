// A message to the team, sent through the core with the account's proxy token; the outcome shows
// in a transient bar.
#pragma once

#include "components/settings/settings_section.h"
#include "components/ui/text_controller.h"

#include <QCoro/QCoroTask>

class PremiumButton;
class PremiumTextBox;

class FeedbackSection : public SettingsSection {
  Q_OBJECT
 public:
  explicit FeedbackSection(QWidget* parent = nullptr);
  ~FeedbackSection() override;

  TextController& message() { return message_; }
  bool sending() const { return sending_; }
  PremiumButton* sendButton() const { return send_; }
  PremiumTextBox* box() const { return box_; }

  void submit();

 private:
  QCoro::Task<void> runSubmit(QString text, QString token);
  void render();

  TextController message_;
  bool sending_ = false;
  PremiumTextBox* box_;
  PremiumButton* send_;
};
