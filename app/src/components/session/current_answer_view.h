// One asked turn on an answer page of the heads-up display: the listening state before anything
// was asked, a progress bar until the first text, the answer as Markdown (selectable once it has
// ended), or the failure with "Ask again".
#pragma once

#include "model/transcript_node.h"

#include <QWidget>

#include <functional>
#include <memory>

class MarkdownView;
class TextView;
class PremiumButton;
class SpinnerPhase;

class CurrentAnswerView : public QWidget {
 public:
  enum class State { listening, failed, progress, answer };
  // The first case that applies to `node` (none: the placeholder page).
  static State stateFor(const TranscriptNode* node);

  explicit CurrentAnswerView(QWidget* parent = nullptr);
  // `onRetry` empty: "Ask again" is disabled (another answer is streaming).
  void setNode(std::shared_ptr<TranscriptNode> node, std::function<void()> onRetry);
  State state() const { return state_; }
  MarkdownView* markdown() const { return markdown_; }
  PremiumButton* retryButton() const { return retry_; }
  QString errorText() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // Once laid out, the hint asks for the height at the view's own width, which the markdown
  // has already measured, rather than laying the answer out again at a width nobody shows.
  QSize sizeHint() const override { return {600, heightForWidth(testAttribute(Qt::WA_Resized) ? width() : 600)}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();
  std::shared_ptr<TranscriptNode> node_;
  State state_ = State::listening;
  MarkdownView* markdown_;
  TextView* error_;
  PremiumButton* retry_;
  SpinnerPhase* spin_;
};
