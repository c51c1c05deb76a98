// The live transcript column at the left of the heads-up display's panel: the newest 40 lines
// that say something, interim ones dimmed with a dot, collapsible to a thin strip. Each line
// keeps its widget while it grows and while it turns final.
#pragma once

#include "components/session/hud_style.h"
#include "components/ui/kit_paint.h"
#include "model/live_transcript.h"

#include <QHash>
#include <QVariantAnimation>
#include <QWidget>

#include <deque>
#include <functional>

class QScrollArea;
class QVBoxLayout;
class TextView;

namespace hud {
class IconButton;
}

class TranscriptUtterance : public QWidget {
 public:
  explicit TranscriptUtterance(QWidget* parent);
  void setSegment(const LiveSegment& segment);
  const LiveSegment& segment() const { return segment_; }
  QString labelText() const;
  QColor labelColor() const;
  QColor textColor() const;
  bool showsDot() const { return !segment_.finalized; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void paintLabel(QPainter& p);
  LiveSegment segment_;
  TextView* text_;
  struct Label {
    Speaker speaker;
    bool finalized;
    bool operator==(const Label&) const = default;
  };
  PaintedPicture<Label> label_;
};

class TranscriptDock : public QWidget {
 public:
  static constexpr int kExpandedWidth = hud_style::dock::kExpandedWidth;
  static constexpr int kCollapsedWidth = hud_style::dock::kCollapsedWidth;
  static constexpr int kMaxLines = 40;

  explicit TranscriptDock(QWidget* parent = nullptr);

  // Rebuilds the lines from the transcript's segments in arrival order.
  void setSegments(const std::deque<LiveSegment>& segments);
  // The width changes over 160 ms unless `animate` is false.
  void setCollapsed(bool collapsed, bool animate = true);
  bool collapsed() const { return collapsed_; }
  std::function<void()> onToggle;

  QWidget* toggleButton() const;
  // The list's scroll area (the display scrolls it to the newest line); null while collapsed.
  QScrollArea* scrollArea() const { return scroll_; }
  // The list keeps to its end as lines come, grow and wrap, until the reader scrolls up from it
  // by the follow threshold or more; back near the end, it keeps to it again.
  bool followsEnd() const { return followsEnd_; }
  void scrollToEnd();
  // The lines shown, oldest first.
  std::vector<TranscriptUtterance*> lines() const;
  bool showsPlaceholder() const { return placeholder_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();
  static QString keyOf(const LiveSegment& s, int index);

  bool collapsed_ = false;
  bool placeholder_ = true;
  bool followsEnd_ = true;
  hud::IconButton* toggle_;
  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* column_;
  QHash<QString, TranscriptUtterance*> byKey_;
  std::vector<TranscriptUtterance*> order_;
  QVariantAnimation width_;
};
