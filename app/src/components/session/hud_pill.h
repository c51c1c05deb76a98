// The pill at the top of the heads-up display: live dot, "Vantrelle", elapsed time, the phone
// audio status, and the swap, reopen-diagram, collapse and End buttons. Dragging it moves the
// display; a tap on it while compact expands the panel.
#pragma once

#include "components/session/hud_style.h"
#include "components/session/hud_view_kit.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace hud {
class IconButton;
}

// The phone microphone's health as the header shows it (text and colour come from its poll).
struct PhoneAudioStatus {
  QString text;
  QColor color;
  bool operator==(const PhoneAudioStatus&) const = default;
};

class HudLiveDot : public QWidget {
 public:
  static constexpr int kPulseMs = hud_style::pill::kPulseMs;
  // The pulse is slow and faint: at 5 frames a second each step moves the opacity by under 5 %,
  // and every frame is a repaint and a flush to the X server all through a listening session.
  static constexpr int kPulseFrameMs = hud_style::pill::kPulseFrameMs;
  explicit HudLiveDot(QWidget* parent);
  void setLive(bool live);
  bool live() const { return live_; }
  QColor color() const;
  // Runs at each step of the pulse before the dot repaints, so what changes with it shares the frame.
  std::function<void()> onFrame;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool live_ = false;
  double t_ = 0;
  QTimer pulse_;
  QElapsedTimer pulseClock_;
};

class HudPill : public QWidget {
 public:
  static constexpr int kWidth = hud_style::pill::kWidth;
  static constexpr int kHeight = hud_style::pill::kHeight;

  struct State {
    bool live = false;
    bool compact = false;
    double opacity = hud_style::kit::kDefaultOpacity;
    // Shown with the phone microphone; none with the computer's.
    std::optional<PhoneAudioStatus> phoneAudio{};
    bool showSwap = false;
    bool showReopenDiagram = false;
  };

  explicit HudPill(QWidget* parent = nullptr);
  void setState(const State& state);
  const State& state() const { return state_; }
  // Minutes (at least two digits, not wrapped at 60) ":" seconds.
  static QString elapsedText(qint64 seconds);
  void setElapsed(qint64 seconds);
  QString elapsed() const { return elapsed_; }
  // From now on the readout shows `elapsedMs` (the session's running time), read as each of its
  // seconds ends: in a step of the live dot's pulse, so that one repaint carries both, or by a
  // timer of its own while the dot rests.
  void followClock(std::function<qint64()> elapsedMs);

  std::function<void(QPointF)> onDrag;
  std::function<void()> onTap;
  std::function<void()> onSwap;
  std::function<void()> onReopenDiagram;
  std::function<void()> onToggleCompact;
  std::function<void()> onEnd;

  HudLiveDot* liveDot() const { return dot_; }
  // "hudSwap", "hudReopenDiagram", "hudCollapse", "hudEnd"; null when not shown.
  QWidget* button(const char* key) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void place();
  void readClock();
  // Waits for the next read by a timer only while no pulse steps come to do it.
  void armClock();
  State state_;
  QString elapsed_ = QStringLiteral("00:00");
  HudLiveDot* dot_;
  hud::IconButton* swap_;
  hud::IconButton* reopen_;
  hud::IconButton* collapse_;
  hud::IconButton* end_;
  QPointF last_;
  bool moved_ = false;
  bool pressed_ = false;
  hud::Glass glass_{hud_style::pill::kRadius};
  double statusLeft_ = 0, statusRight_ = 0;
  double nameWidth_ = 0, readoutLeft_ = 0;
  std::function<qint64()> clock_;
  QTimer nextSecond_;
  QElapsedTimer sinceRead_;
  qint64 nextReadMs_ = 0;  // on sinceRead_
};
