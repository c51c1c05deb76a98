// The bottom bar of the heads-up display's panel: the screenshot button, the ask area with its
// prompt, length and format toggles and send circle, and in system-design rounds the three design
// chips above it. It keeps no state: the display gives every value and every action.
#pragma once

#include "model/enums.h"

#include <QWidget>

#include <functional>
#include <optional>

class Pressable;

struct SessionFooterState {
  bool busy = false;
  bool hasUnsent = false;
  bool hasImages = false;
  std::optional<ResponseMode> inFlight{};
  bool isSystemDesign = false;
  AnswerFormat format = AnswerFormat::prose;
  AnswerLength length = AnswerLength::concise;
  bool operator==(const SessionFooterState&) const = default;
};

class SessionFooter : public QWidget {
 public:
  explicit SessionFooter(QWidget* parent = nullptr);

  void setState(const SessionFooterState& state);
  const SessionFooterState& state() const { return state_; }
  // Whether asking in `mode` is possible now.
  static bool enabled(const SessionFooterState& state, ResponseMode mode);
  bool enabled(ResponseMode mode) const { return enabled(state_, mode); }
  QString promptText() const;

  std::function<void(ResponseMode)> onAsk;
  std::function<void()> onScreenshot;
  std::function<void()> onToggleFormat;
  std::function<void()> onToggleLength;

  // The controls by name: "hudChipRequirements", "hudChipClarify", "hudChipArchitect",
  // "hudScreenshot", "hudAsk", "hudLengthToggle", "hudFormatToggle".
  Pressable* control(const char* key) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override;
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void place();
  void ask(ResponseMode mode);
  SessionFooterState state_;
  bool applied_ = false;
  class Chip;
  class ShotButton;
  class AskArea;
  class Toggle;
  Chip* chips_[3];
  ShotButton* shot_;
  AskArea* ask_;
  Toggle* length_;
  Toggle* format_;
};
