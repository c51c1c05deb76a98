// The page shown when start-up fails before the program can run: what failed, and "Quit". The
// window stays up with it, so the one-copy guard never hands later starts to a copy nobody sees.
#pragma once

#include <QString>
#include <QWidget>

class PremiumButton;

class StartupFailurePage : public QWidget {
  Q_OBJECT
 public:
  StartupFailurePage(const QString& reason, QWidget* parent = nullptr);
  PremiumButton* quitButton() const { return quit_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  PremiumButton* quit_ = nullptr;
};

// Covers `host` with the page (hiding what start-up had built there) and shows the window;
// "Quit" closes the window and ends the program.
void showStartupFailure(QWidget* host, const QString& reason);
