// A live input-level bar for one audio kind: it owns a native level monitor while it exists,
// listens from its first show, and stops the monitor when it goes.
#pragma once

#include "native/api.h"

#include <engine/stream.h>

#include <QColor>
#include <QWidget>

#include <memory>

class AudioLevelMeter : public QWidget {
  Q_OBJECT
 public:
  // monitor: the level source (absent: a new native monitor).
  AudioLevelMeter(native::AudioStreamKind kind, QString hint, QWidget* parent = nullptr,
                  std::shared_ptr<native::AudioMonitor> monitor = nullptr);
  ~AudioLevelMeter() override;

  native::AudioStreamKind kind() const { return kind_; }
  double peak() const { return peak_; }
  bool failed() const { return failed_; }
  bool working() const;
  // The share of the bar that is filled, 0.02..1.
  double fill() const;
  // "Unavailable", "Working" or the hint.
  QString label() const;
  QColor color() const;
  // What lies behind the meter in its row of the onboarding group, which it paints under itself.
  static QColor backdrop();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  int shownFill() const;  // the filled width in pixels
  double labelWidth() const;
  double barWidth() const;
  void onLevel(double level);
  void onFailure();

  native::AudioStreamKind kind_;
  QString hint_;
  std::shared_ptr<native::AudioMonitor> monitor_;
  engine::Subscription levels_;
  bool listening_ = false;
  double peak_ = 0;
  bool failed_ = false;
  double labelWidth_ = -1;
};
