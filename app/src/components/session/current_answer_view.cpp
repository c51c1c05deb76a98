/*
 * Shows one turn in one of four states, which setNode works out and stores. setNode then shows or
 * hides the child widgets, fills those in use and places them, while paintEvent draws what has no
 * widget of its own: the listening page, the moving bar and the failure headline. Changes to the
 * turn are not noticed here, so setNode must be called again after them. heightForWidth, place and
 * paintEvent share the same offsets and must change together.
 */
#include "components/session/current_answer_view.h"

#include "components/session/diagram_controller.h"
#include "components/session/hud_view_kit.h"
#include "components/ui/markdown_view.h"
#include "components/ui/premium_button.h"
#include "components/ui/spinner.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QPainter>
#include <QResizeEvent>

using namespace hud;

namespace {
namespace style = hud_style::answer;
constexpr int kListeningHeight = style::kTitleTop + style::kTitleHeight + style::kHintGap + style::kHintHeight;
constexpr int kFailedTop = style::kFailedTop;
constexpr int kFailedRow = style::kFailedRow;
constexpr int kProgressHeight = style::kTrackTop + style::kTrackHeight;
}  // namespace

// Text wins over the rest: a turn with an answer counts as answer even with an error or while
// still generating. An empty string that is present counts as text too. A turn with none of the
// three falls back to listening.
CurrentAnswerView::State CurrentAnswerView::stateFor(const TranscriptNode* node) {
  if (!node) return State::listening;
  const bool hasText = node->answer.has_value();
  if (node->error && !hasText) return State::failed;
  if (node->generating && !hasText) return State::progress;
  if (hasText) return State::answer;
  return State::listening;
}

CurrentAnswerView::CurrentAnswerView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hudAnswerView"));
  markdown_ = new MarkdownView(MarkdownStyle::hud, this);
  error_ = new TextView(
      QString(), TextStyle{.size = style::kErrorSize, .weight = style::kErrorWeight, .color = AppPalette::hud().textMuted},
      this);
  error_->setMaxLines(style::kErrorLines);
  retry_ = new PremiumButton(
      {.label = QStringLiteral("Ask again"), .variant = PremiumButtonVariant::secondary, .palette = &AppPalette::hud()},
      this);
  retry_->setObjectName(QStringLiteral("hudAskAgain"));
  spin_ = new SpinnerPhase(this, style::kProgressMs);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Runs last because setNode uses all four children; it hides the answer, the error and the
  // button.
  setNode(nullptr, {});
}

QString CurrentAnswerView::errorText() const { return node_ && node_->error ? *node_->error : QString(); }

void CurrentAnswerView::setNode(std::shared_ptr<TranscriptNode> node, std::function<void()> onRetry) {
  node_ = std::move(node);
  state_ = stateFor(node_.get());
  markdown_->setVisible(state_ == State::answer);
  error_->setVisible(state_ == State::failed);
  retry_->setVisible(state_ == State::failed);
  spin_->setSpinning(state_ == State::progress);
  // An unfinished Mermaid block is cut out as well once its opening line is complete, so
  // half-written diagram source does not show while the answer streams in.
  if (state_ == State::answer) {
    // Only the prose is shown here; a diagram is drawn by the diagram panel.
    markdown_->setMarkdown(splitMermaid(node_->answer->trimmed()).text);
    markdown_->setSelectable(!node_->generating);
  }
  if (state_ == State::failed) {
    error_->setText(*node_->error);
    retry_->rebuild({.onPressed = std::move(onRetry),
                     .label = QStringLiteral("Ask again"),
                     .variant = PremiumButtonVariant::secondary,
                     .palette = &AppPalette::hud()});
  }
  // Placing comes after the texts are set because it measures them. It is called here since a
  // change of state need not resize the view.
  place();
  updateGeometry();
  update();
}

int CurrentAnswerView::heightForWidth(int width) const {
  switch (state_) {
    case State::listening:
      return kListeningHeight;
    case State::progress:
      return kProgressHeight;
    case State::failed:
      // Must add up the same parts as place, or the button would be cut off or leave a gap. Of
      // these parts, the error text is the one measured against the width.
      return kFailedTop + kFailedRow + style::kErrorGap + error_->heightForWidth(width) + style::kRetryGap +
             retry_->sizeHint().height();
    case State::answer:
      return markdown_->heightForWidth(width);
  }
  return 0;
}

void CurrentAnswerView::resizeEvent(QResizeEvent*) { place(); }

void CurrentAnswerView::place() {
  if (state_ == State::answer) markdown_->setGeometry(0, 0, width(), markdown_->heightForWidth(width()));
  if (state_ == State::failed) {
    const int y = kFailedTop + kFailedRow + style::kErrorGap;
    const int h = error_->heightForWidth(width());
    error_->setGeometry(0, y, width(), h);
    const QSize b = retry_->sizeHint();
    retry_->setGeometry(0, y + h + style::kRetryGap, b.width(), b.height());
  }
}

void CurrentAnswerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  switch (state_) {
    // A view 60 taller than the block starts it 30 down; a shorter one starts it at 0, so the end
    // is cut rather than the icon.
    case State::listening: {
      // Centred in whatever height the page gives.
      const double top = std::max(0.0, (height() - kListeningHeight) / 2.0);
      const double mic = style::kMicrophone;
      paintIcon(p, Icons::microphone, QRectF(width() / 2.0 - mic / 2, top, mic, mic), mic, AppPalette::hud().textMuted);
      drawLine(p, QRectF(0, top + style::kTitleTop, width(), style::kTitleHeight),
               QStringLiteral("Listening for the question"), hud::font(style::kTitle), AppPalette::hud().textSecondary,
               Qt::AlignCenter);
      drawLine(p,
               QRectF(0, top + style::kTitleTop + style::kTitleHeight + style::kHintGap, width(), style::kHintHeight),
               QStringLiteral("Press Answer once it has been asked."), hud::font(style::kHint),
               AppPalette::hud().textSecondary, Qt::AlignCenter);
      break;
    }
    case State::progress: {
      // Indeterminate: a stretch runs across the track, on a transparent track.
      const QRectF track(0, style::kTrackTop, style::kTrackWidth, style::kTrackHeight);
      const double t = spin_->phase();
      const double len = style::kStretch;
      // At phase 0 the stretch ends where the track begins and at 1 it starts where the track
      // ends, so the clip hides the jump back. With a track of 100 and a stretch of 30, phase 0.5
      // gives x = 35, the middle.
      const double x = track.left() - len + (track.width() + len) * t;
      p.setClipRect(track);
      p.setPen(Qt::NoPen);
      p.setBrush(AppPalette::hud().accentBright);
      p.drawRoundedRect(QRectF(x, track.top(), len, track.height()), style::kStretchRadius, style::kStretchRadius);
      break;
    }
    case State::failed: {
      const double badge = style::kBadge;
      paintIcon(p, Icons::errorBadge, QRectF(0, kFailedTop + (kFailedRow - badge) / 2.0, badge, badge), badge,
                AppPalette::hud().danger);
      drawLine(p, QRectF(badge + style::kBadgeGap, kFailedTop, width() - (badge + style::kBadgeGap), kFailedRow),
               QStringLiteral("That answer didn't come back."), hud::font(style::kHeadline), AppPalette::hud().danger);
      break;
    }
    case State::answer:
      break;
  }
}
