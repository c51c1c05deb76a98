// The narrow column at the right of the heads-up display's panel: the position ("3/7") and one
// tick per answered turn, the visible one long and indigo, an amber dot for a turn with a diagram.
// A click on a tick asks the display to show that turn.
#pragma once

#include "components/session/hud_style.h"
#include "components/ui/kit_paint.h"

#include "model/transcript_node.h"

#include <QHash>
#include <QList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;
class QVBoxLayout;

class AnswerRailTick : public QWidget {
 public:
  explicit AnswerRailTick(QWidget* parent);
  void set(int index, bool current, bool hasDiagram, bool animate);
  int index() const { return index_; }
  bool current() const { return current_; }
  bool hasDiagram() const { return hasDiagram_; }
  double barWidth() const { return hud_style::rail::kBarWidth + hud_style::rail::kCurrentBarGrowth * t_; }
  std::function<void(int)> onClick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  void paintTick(QPainter& p);
  int index_ = 0;
  bool current_ = false;
  bool hasDiagram_ = false;
  double t_ = 0;  // 0: an ordinary tick, 1: the current one
  QVariantAnimation anim_;
  struct Look {
    double t;
    bool current, hasDiagram;
    bool operator==(const Look&) const = default;
  };
  PaintedPicture<Look> picture_;
};

class AnswerRail : public QWidget {
 public:
  static constexpr int kWidth = hud_style::rail::kWidth;
  explicit AnswerRail(QWidget* parent = nullptr);

  // `current` is already limited to the list (0 without turns).
  void setTurns(const QList<std::shared_ptr<TranscriptNode>>& turns, int current);
  // Called with the tick's index and animate = true.
  std::function<void(int index, bool animate)> onSelect;

  QString positionText() const;
  std::vector<AnswerRailTick*> ticks() const { return order_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  int count_ = 0;
  int current_ = 0;
  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* column_;
  QHash<QString, AnswerRailTick*> byId_;
  std::vector<AnswerRailTick*> order_;
};
