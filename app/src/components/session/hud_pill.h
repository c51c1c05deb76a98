// The pill at the top of the heads-up display: live dot, "Vantrelle", elapsed time, the phone
// audio status, and the swap, reopen-diagram, collapse and End buttons. Dragging it moves the
// display; a tap on it while compact expands the panel.
#pragma once

#include "components/session/hud_style.h"
#include "components/session/hud_view_kit.h"

#include "window_manager/window_pixels.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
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
  // The pulse is slow and faint: at 5 frames a second each step moves the opacity by under 5 %.
  static constexpr int kPulseFrameMs = hud_style::pill::kPulseFrameMs;
  // The opacity takes this many steps each way; each step's picture is kept once drawn.
  static constexpr int kPulseSteps = 16;
  explicit HudLiveDot(QWidget* parent);
  void setLive(bool live);
  bool live() const { return live_; }
  QColor color() const;
  // Runs at each step of the pulse before the dot changes, so what changes with it shares the frame.
  std::function<void()> onFrame;
  // Whether the last step was put on the screen as a picture rather than repainted.
  bool lastStepStamped() const { return stamped_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool stamp();
  // `box`: the dot's square in the window.
  bool covered(const QRect& box) const;

  bool live_ = false;
  int step_ = 0;  // of the opacity, 0 to kPulseSteps
  QTimer pulse_;
  QElapsedTimer pulseClock_;
  // Each step of the pulse, as the window shows the dot's square with everything under it; kept
  // until something repaints the dot (the pill's look, its opacity or the display's theme changed).
  QHash<int, QImage> stamps_;
  int shownStep_ = -1;
  bool grabbing_ = false;
  bool stamped_ = false;
  window_manager::WindowPixels pixels_;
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
