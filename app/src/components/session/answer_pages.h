// The answer pages of the heads-up display: one vertically scrolling page per asked turn, side by
// side, swiped sideways (mouse drag or horizontal wheel) and snapped to the nearest page. Before
// the first question a single placeholder page shows the answer view's waiting state.
#pragma once

#include "components/session/hud_style.h"

#include "model/transcript_node.h"

#include <QList>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class CurrentAnswerView;
class QScrollArea;

class AnswerPages : public QWidget {
 public:
  static constexpr int kSnapMs = hud_style::pages::kSnapMs;
  explicit AnswerPages(QWidget* parent = nullptr);

  // One page per turn in order, each keeping its widgets (and scroll offset) by the turn's id.
  // While `busy`, "Ask again" is disabled on every page.
  void setTurns(const QList<std::shared_ptr<TranscriptNode>>& turns, bool busy);
  // Shows the node's current answer on its page (the streaming one).
  void refreshTurn(const std::shared_ptr<TranscriptNode>& node, bool busy);

  int pageCount() const { return int(pages_.size()); }
  // The page nearest to the current position.
  int currentPage() const;
  double position() const { return pos_; }
  bool settling() const { return snap_.state() == QAbstractAnimation::Running; }
  void showPage(int index, bool animate);

  QScrollArea* pageScroll(int index) const;
  CurrentAnswerView* pageView(int index) const;
  CurrentAnswerView* placeholder() const { return placeholder_; }

  // A swipe (or an animated show) came to rest on another page.
  std::function<void(int page)> onPageChanged;
  std::function<void(std::shared_ptr<TranscriptNode>)> onRetry;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Page {
    QString id;
    std::shared_ptr<TranscriptNode> node;
    QScrollArea* scroll;
    CurrentAnswerView* view;
  };
  void placePages();
  void setView(Page& page, bool busy);
  void snapTo(int index);
  bool press(QPointF global);
  bool move(QPointF global);
  bool release(QPointF global);

  std::vector<Page> pages_;
  QWidget* placeholderBox_;
  CurrentAnswerView* placeholder_;
  double pos_ = 0;
  int settledPage_ = 0;
  QVariantAnimation snap_;
  QTimer wheelSettle_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF start_;
  double startPos_ = 0;
};
