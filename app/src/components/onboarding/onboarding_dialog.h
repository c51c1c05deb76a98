// The first-run tour in a card over the home screen: welcome, the overlay and its keys, the two
// kinds of round, and the permissions. Finishing or closing it at any step records the onboarding
// as completed.
#pragma once

#include "components/onboarding/onboarding_style.h"
#include "components/ui/dialog_card.h"

#include <QCoro/QCoroTask>

#include <QPointer>

class DialogCloseButton;
class DialogRoute;
class PremiumButton;
class QVariantAnimation;
class StepDots;

enum class OnboardingStep { welcome, hud, rounds, permissions };

// Opens the tour centred over `context`'s window; a click beside the card does not close it.
// Completes when the dialog has closed.
QCoro::Task<void> showOnboardingDialog(QWidget* context, bool startAtPermissions = false);

class OnboardingDialog : public DialogCard {
  Q_OBJECT
 public:
  OnboardingDialog(DialogRoute& route, bool startAtPermissions, QWidget* parent = nullptr);

  OnboardingStep step() const { return step_; }
  void go(OnboardingStep step);
  // Writes the flag and closes the dialog; a later call does nothing.
  void finish();

  QWidget* page() const { return page_; }
  StepDots* dots() const { return dots_; }
  PremiumButton* secondaryButton() const { return secondary_; }
  PremiumButton* primaryButton() const { return primary_; }
  DialogCloseButton* closeButton() const { return close_; }

  double maxCardWidth() const override { return onboarding_style::kCardWidth; }
  QColor shadowColor() const override;
  QSize sizeHint() const override { return QSize(onboarding_style::kCardWidth, onboarding_style::kCardHeight); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> runFinish();
  QWidget* buildPage(OnboardingStep step);
  void render();
  void placePages();

  QPointer<DialogRoute> route_;
  OnboardingStep step_;
  bool finishing_ = false;
  DialogCloseButton* close_;
  QWidget* stage_;
  QPointer<QWidget> page_;
  QPointer<QWidget> leaving_;
  QVariantAnimation* change_;
  StepDots* dots_;
  PremiumButton* secondary_;
  PremiumButton* primary_;
};

// One dot per step; the current one wide and in the accent colour, animated over 200 ms.
class StepDots : public QWidget {
 public:
  explicit StepDots(int count, int current, QWidget* parent = nullptr);
  void setCurrent(int current);
  int current() const { return current_; }
  // The width a dot has now (animating) and at rest.
  double dotWidth(int i) const;
  QColor dotColor(int i) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int count_;
  int current_;
  int previous_;
  double t_ = 1;
  QVariantAnimation* anim_;
};
