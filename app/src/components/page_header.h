// The title block at the top of a main-stage page: title and subtitle on the left, an optional
// action on the right; at most a set width, centred, with the page's side margins.
#pragma once

#include <QWidget>

class PremiumButton;
class QLabel;

class AppPageHeader : public QWidget {
  Q_OBJECT
 public:
  // The header takes ownership of the action.
  AppPageHeader(QString title, QString subtitle, PremiumButton* action = nullptr, QWidget* parent = nullptr);

  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  PremiumButton* action() const { return action_; }

 private:
  QLabel* title_;
  QLabel* subtitle_;
  PremiumButton* action_;
};
