// The twelve hot keys of a live session: each shown as key caps, recorded anew from the keyboard,
// stored at once in the settings record, and all put back to their defaults with "Reset all".
#pragma once

#include "components/settings/settings_section.h"
#include "components/ui/pressable.h"
#include "hotkey_settings.h"
#include "object_store.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <map>
#include <optional>

class TextView;
class KeyBindRow;
class PlainButton;

// The cap text of a modifier and of a key on this desktop.
QString modifierCapLabel(HotKeyModifier modifier);
QString shortKeyLabel(const KeyboardKey& key);
// The caps of a hot key: its modifiers in stored order, then the key.
QStringList hotKeyCaps(const HotKey& hotKey);

// Captures the next shortcut typed anywhere in the application while it is shown. It filters the
// whole application's key events, eating shortcut overrides and key presses so that nothing else
// reacts, and keeps its own record of the modifier keys held (forgotten when the application
// loses the keyboard).
class HotKeyRecorder : public QWidget {
  Q_OBJECT
 public:
  HotKeyRecorder(std::function<void(HotKey)> onRecorded, std::function<void()> onCancel, QWidget* parent = nullptr);
  ~HotKeyRecorder() override;

  // The modifiers held now, in the order control, alt, shift, meta.
  QList<HotKeyModifier> held() const;
  const QList<HotKeyModifier>& shown() const { return shown_; }
  bool listening() const { return listening_; }

  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void listen(bool on);
  void setShown(QList<HotKeyModifier> list);
  bool onKey(QKeyEvent* e, bool down);

  std::function<void(HotKey)> onRecorded_;
  std::function<void()> onCancel_;
  // Held modifier keys by physical key (scan code, or the Qt key when there is none).
  std::map<quint32, HotKeyModifier> heldKeys_;
  QList<HotKeyModifier> shown_;
  bool listening_ = false;
};

class KeybindingsSection : public SettingsSection {
  Q_OBJECT
 public:
  explicit KeybindingsSection(ObjectDatabase db, QWidget* parent = nullptr);

  const HotKeyBindings& bindings() const { return bindings_; }
  HotKey binding(AppAction action) const;
  std::optional<AppAction> recording() const { return recording_; }
  bool loaded() const { return loaded_; }
  KeyBindRow* row(AppAction action) const;
  HotKeyRecorder* recorder() const;
  PlainButton* resetButton() const { return reset_; }

  // A row pressed: starts its recording, or stops it when it is the one recording.
  void toggle(AppAction action);
  void cancel();
  void recorded(AppAction action, HotKey hotKey);
  void resetAll();

 private:
  QCoro::Task<void> load();
  QCoro::Task<void> saveHotKey(AppAction action, HotKey hotKey);
  QCoro::Task<void> runReset();
  QCoro::Task<void> persist(HotKeyBindings bindings);
  void render();

  ObjectDatabase db_;
  HotKeyBindings bindings_;
  std::optional<AppAction> recording_;
  bool loaded_ = false;
  std::map<AppAction, KeyBindRow*> rows_;
  PlainButton* reset_;
};

// One action's row: icon, title, description (or the recording hint) and its caps or recorder.
class KeyBindRow : public Pressable {
  Q_OBJECT
 public:
  KeyBindRow(AppAction action, QWidget* parent = nullptr);
  void set(const HotKey& hotKey, bool recording, std::function<void(HotKey)> onRecorded,
           std::function<void()> onCancel);
  AppAction action() const { return action_; }
  bool recording() const { return recording_; }
  HotKeyRecorder* recorder() const { return recorder_; }
  QStringList caps() const { return caps_; }
  TextView* descriptionView() const { return description_; }
  // The single-key warning under the description, shown for a key without modifiers.
  TextView* warningView() const { return warning_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AppAction action_;
  bool recording_ = false;
  QStringList caps_;
  TextView* description_;
  TextView* warning_;
  QWidget* trailing_ = nullptr;
  HotKeyRecorder* recorder_ = nullptr;
  class QHBoxLayout* row_;
  Tween tint_;
};
