// The onboarding's last page: Microphone, Screen recording and System audio, each with its state,
// the one action that moves it on, and a live level meter while its test runs. The states are
// read when the page is first shown, after each request and test, and whenever the program
// becomes active again.
#pragma once

#include "native/api.h"
#include "platform_permissions.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <optional>

class AudioLevelMeter;
class OnboardingItem;
class PremiumButton;
class TextView;

class PermissionsStep : public QWidget {
  Q_OBJECT
 public:
  explicit PermissionsStep(QWidget* parent = nullptr);

  const std::optional<PlatformPermissionSnapshot>& snapshot() const { return snapshot_; }
  std::optional<native::AudioStreamKind> testedKind() const { return tested_; }
  OnboardingItem* microphoneRow() const { return micRow_; }
  OnboardingItem* screenRow() const { return screenRow_; }
  OnboardingItem* systemRow() const { return systemRow_; }
  PremiumButton* microphoneButton() const { return micButton_; }
  PremiumButton* screenButton() const { return screenButton_; }
  PremiumButton* systemButton() const { return systemButton_; }
  // The meter shown now, if any.
  AudioLevelMeter* meter() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QCoro::Task<void> refresh();
  QCoro::Task<void> requestMic();
  QCoro::Task<void> requestScreen();
  QCoro::Task<void> testScreenshot();
  void toggleTest(native::AudioStreamKind kind);
  void render();

  std::optional<PlatformPermissionSnapshot> snapshot_;
  bool micRequesting_ = false;
  bool screenRequesting_ = false;
  bool screenshotTesting_ = false;
  std::optional<QString> testText_;
  bool testWorked_ = false;
  std::optional<native::AudioStreamKind> tested_;
  bool started_ = false;

  OnboardingItem* micRow_;
  OnboardingItem* screenRow_;
  OnboardingItem* systemRow_;
  PremiumButton* micButton_;
  QPointer<PremiumButton> screenButton_;
  PremiumButton* systemButton_;
  QPointer<AudioLevelMeter> micMeter_;
  QPointer<AudioLevelMeter> systemMeter_;
};

// "Captured a 2 KB screenshot": the size in KB rounded to the nearest whole, halves away from zero.
QString screenshotResultText(qint64 bytes);
