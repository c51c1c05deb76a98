// The frame of every settings section: a header row (title, subtitle, optional action at the
// right) above a body that fills the rest.
#pragma once

#include <QWidget>

class TextView;

class SettingsSection : public QWidget {
  Q_OBJECT
 public:
  SettingsSection(QString title, QString subtitle, QWidget* action = nullptr, QWidget* parent = nullptr);

  // Replaces the body (the old one is deleted).
  void setBody(QWidget* body);
  QWidget* body() const { return body_; }
  QWidget* action() const { return action_; }
  TextView* titleView() const { return title_; }
  TextView* subtitleView() const { return subtitle_; }

  // A scrolling list inset 24 px left and right, 16 px on top and 32 px below, holding `content`.
  static QWidget* scrollingBody(QWidget* content);
  // A centred progress ring.
  static QWidget* loadingBody();

 private:
  TextView* title_;
  TextView* subtitle_;
  QWidget* action_;
  QWidget* body_ = nullptr;
};
