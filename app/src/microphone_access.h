// The microphone permission as a session start and the live session ask it: read it, ask the
// system once, and walk the user through turning it on in a dialog when it stays off. A failing
// permissions channel never blocks a start.
#pragma once

#include "components/ui/app_dialog.h"

#include <QCoro/QCoroTask>

#include <QPointer>

class DialogError;
class PremiumButton;
class QWidget;

class MicrophoneAccess {
 public:
  // True when the microphone may be used: at once when authorized or when the state cannot be
  // learned, after the system's prompt, or after the dialog's successful re-check. False when the
  // dialog is closed or dismissed, or when `context` is gone before the dialog could open.
  static QCoro::Task<bool> promptIfNeeded(QWidget* context);
  // False only when the system reports the microphone denied or restricted.
  static QCoro::Task<bool> isAllowed();
  // Opens the system's microphone settings; never fails.
  static QCoro::Task<void> openSettings();
};

// "Microphone access needed": three steps, "Open System Settings" and the re-check. Closes its
// route with true after a re-check that finds access allowed, with false from its close button.
class MicrophonePermissionDialog : public AppDialog {
  Q_OBJECT
 public:
  explicit MicrophonePermissionDialog(DialogRoute& route, QWidget* parent = nullptr);

  bool checking() const { return checking_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  PremiumButton* settingsButton() const { return settings_; }
  PremiumButton* recheckButton() const { return recheck_; }
  DialogError* errorLine() const { return error_; }

  // "I've turned it on".
  void recheck();

 private:
  QCoro::Task<void> runRecheck();
  void render();

  QPointer<DialogRoute> route_;
  QWidget* body_;
  DialogError* error_;
  PremiumButton* settings_;
  PremiumButton* recheck_;
  bool checking_ = false;
  std::optional<QString> errorText_;
};
