// What the settings sections share: the services they call (replaceable, so that a test can watch
// them), the counted save of the settings record, and a few small controls of their own.
#pragma once

#include "account_readers.h"
#include "object_store.h"
#include "model/app_settings.h"
#include "model/cached_resume.h"

#include "components/settings/settings_style.h"
#include "components/ui/pressable.h"
#include "theme.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AuthState;
class TextView;

// The settings info bars last 4 s.
inline constexpr int kSettingsBarMs = 4000;

// The services the settings call outside the store. Each starts as the real one.
struct SettingsServices {
  std::function<void(bool hidden)> setTaskbarHidden;
  std::function<QCoro::Task<void>(ObjectDatabase)> backfillSessions;
  std::function<QCoro::Task<void>(ObjectDatabase)> backfillResumes;
  std::function<QCoro::Task<void>(CachedResume)> deleteSyncedResume;
  // The recent-projects editor of a resume; completes when it closes. Unset: the edit button does
  // nothing (the home screen registers its dialog).
  std::function<QCoro::Task<void>(QWidget* context, ObjectDatabase, CachedResume)> editRecentProjects;
  AccountReaders account;
  std::function<QCoro::Task<void>(QString token, QString message)> submitFeedback;
  // Started without waiting.
  std::function<void(AuthState*)> signOut;
  // The window manager's close of the main window.
  std::function<void()> closeWindow;
  std::function<void(QWidget* context)> openOnboarding;
};

SettingsServices& settingsServices();
// Puts every service back to the real one.
void resetSettingsServices();

// The one save of the settings record (read, change and store in one write transaction), counted
// while it runs so that quitting can let it finish.
QCoro::Task<AppSettings> saveSettings(ObjectDatabase db, std::function<void(AppSettings&)> change);
// Starts a save without waiting; a failure reaches the handler of uncaught errors.
void startSettingsSave(ObjectDatabase db, std::function<void(AppSettings&)> change);
int pendingSettingsSaves();
// Completes once no save is running.
QCoro::Task<void> settingsSavesSettled();

// round(v × 100) with halves away from zero, then "%".
QString percentText(double value);

// An eyebrow heading ("APPEARANCE").
TextView* eyebrowText(const QString& text);
// A text of `size` px in `color`, wrapping.
TextView* plainText(const QString& text, double size, QColor color, int weight = 400);

// A toggle switch: a pill with a knob, accent when on.
class ToggleSwitch : public Pressable {
  Q_OBJECT
 public:
  explicit ToggleSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  bool value() const { return value_; }
  void setValue(bool v);
  QSize sizeHint() const override { return {settings_style::kToggleWidth, settings_style::kToggleHeight}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
  Tween knob_;
};

// A small borderless button with one icon and a tooltip (the resume rows use two).
class IconGhostButton : public Pressable {
  Q_OBJECT
 public:
  IconGhostButton(char32_t icon, std::function<void()> onPressed, QString tooltip, bool danger,
                  QWidget* parent = nullptr);
  QSize sizeHint() const override { return {settings_style::kIconButtonSize, settings_style::kIconButtonSize}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  bool danger_;
};

// A plain text button ("Reset all", "Setup & Permissions").
class PlainButton : public Pressable {
  Q_OBJECT
 public:
  PlainButton(QString label, std::function<void()> onPressed, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
};
