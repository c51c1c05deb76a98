/*
 * Turns one SessionFooterState into the look and behaviour of the footer's child widgets. setState
 * stores the state, hands the children their labels, flags and press actions, then calls place,
 * which positions them using the new toggle widths. Presses travel the other way: a child runs its
 * action, which calls the matching public callback if one is set. The chip row takes up height
 * only in system-design rounds, so heightForWidth, place and paintEvent each work out the same
 * vertical offset and must change together.
 */
#include "components/session/session_footer.h"

#include "components/session/hud_icons.h"
#include "components/session/hud_view_kit.h"
#include "components/ui/pressable.h"
#include "components/ui/spinner.h"
#include "fonts_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace hud;

namespace {
// Shares its index with kChipKeys and with the icons and labels in the constructor: entry 1 is
// clarify in all four. Reordering one array alone would give a chip the wrong action.
constexpr ResponseMode kChipModes[3] = {ResponseMode::requirements, ResponseMode::clarify, ResponseMode::architect};
const char* const kChipKeys[3] = {"hudChipRequirements", "hudChipClarify", "hudChipArchitect"};
namespace style = hud_style::footer;
constexpr int kBarHeight = style::kBarHeight;
constexpr int kChipHeight = style::kChipHeight;
constexpr int kSpinPeriodMs = style::kSpinPeriodMs;
}  // namespace

// A design chip: icon (or a ring while its answer streams) and label in a rounded outline.
class SessionFooter::Chip : public Pressable {
 public:
  Chip(const char* key, QString label, char32_t icon, QWidget* parent)
      : Pressable(parent), label_(std::move(label)), icon_(icon), spin_(this, kSpinPeriodMs) {
    setObjectName(QString::fromLatin1(key));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kChipHeight);
    // Measures label_, because the parameter was moved from. The extra 1 makes up for the cut to
    // int: a sum of 92.4 gives 93 rather than 92, which would be narrower than the text needs.
    setFixedWidth(int(style::kChipPad + style::kChipIcon + style::kChipIconGap + textWidth(label_, font()) + style::kChipPad + 1));
  }
  // A disabled chip gets an empty action, and paintEvent reads that back through hasOnPressed to
  // pick the muted colour, so no separate enabled flag is kept.
  void set(bool enabled, bool spinning, std::function<void()> action) {
    setOnPressed(enabled ? std::move(action) : std::function<void()>());
    spinning_ = spinning;
    spin_.setSpinning(spinning);
    update();
  }
  bool spinning() const { return spinning_; }

 protected:
  static QFont font() { return hud::font(style::kChip); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(white(style::kChipBorder), 1));
    p.setBrush(white(pressedDown() ? style::kChipPressedFill : style::kChipFill));
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole stroke inside
    // the widget: a chip 100 wide is outlined from 0.5 to 99.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style::kChipRadius, style::kChipRadius);
    const QColor c = hasOnPressed() ? AppPalette::hud().textSecondary : AppPalette::hud().textMuted;
    const QRectF icon(style::kChipPad, (height() - style::kChipIcon) / 2.0, style::kChipIcon, style::kChipIcon);
    if (spinning_)
      paintSpinner(p, spinnerRect(icon.center(), style::kChipSpinner), style::kSpinnerStroke, AppPalette::hud().overlay,
                   spin_.phase());
    else
      paintIcon(p, icon_, icon, style::kChipIcon, c);
    drawLine(p,
             QRectF(icon.right() + style::kChipIconGap, 0,
                    width() - icon.right() - style::kChipIconGap - style::kChipPad, height()),
             label_, font(), c);
  }

 private:
  QString label_;
  char32_t icon_;
  bool spinning_ = false;
  SpinnerPhase spin_;
};

class SessionFooter::ShotButton : public Pressable {
 public:
  explicit ShotButton(QWidget* parent) : Pressable(parent) {
    setObjectName(QStringLiteral("hudScreenshot"));
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(style::kShotWidth, kBarHeight);
  }
  // Assigning this does not repaint; setState calls update() right after it.
  bool lit = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, Icons::camera, QRectF(rect()), style::kShotIcon,
              lit ? AppPalette::hud().accentBright : AppPalette::hud().textSecondary);
  }
};

// A length or format pill inside the ask area; it takes its own clicks.
class SessionFooter::Toggle : public Pressable {
 public:
  Toggle(const char* key, QWidget* parent) : Pressable(parent) {
    setObjectName(QString::fromLatin1(key));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(style::kToggleHeight);
  }
  // An icon of 0 means label only, and both the width here and paintEvent leave out the icon and
  // its gap then. The width follows the label, so the footer has to run place() afterwards to keep
  // the pills lined up.
  void set(char32_t icon, QString label, bool lit, std::function<void()> action) {
    icon_ = icon;
    label_ = std::move(label);
    lit_ = lit;
    setOnPressed(std::move(action));
    setFixedWidth(int(style::kTogglePad + (icon_ ? style::kToggleIcon + style::kToggleIconGap : 0) +
                      textWidth(label_, font()) + style::kTogglePad + 1));
    update();
  }
  const QString& label() const { return label_; }
  bool lit() const { return lit_; }

 protected:
  static QFont font() { return hud::font(style::kToggle); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(white(lit_ ? style::kToggleLitBorder : style::kToggleBorder), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style::kToggleRadius, style::kToggleRadius);
    const QColor c = lit_ ? AppPalette::hud().textPrimary : AppPalette::hud().textTertiary;
    double x = style::kTogglePad;
    if (icon_) {
      paintIcon(p, icon_, QRectF(x, (height() - style::kToggleIcon) / 2.0, style::kToggleIcon, style::kToggleIcon),
                style::kToggleIcon, c);
      x += style::kToggleIcon + style::kToggleIconGap;
    }
    drawLine(p, QRectF(x, 0, width() - x - style::kToggleTextEnd, height()), label_, font(), c);
  }

 private:
  char32_t icon_ = 0;
  QString label_;
  bool lit_ = false;
};

// The rest of the bar: one tap target for an answer, holding the prompt, the toggles and the circle.
class SessionFooter::AskArea : public Pressable {
 public:
  explicit AskArea(QWidget* parent) : Pressable(parent), spin_(this, kSpinPeriodMs) {
    setObjectName(QStringLiteral("hudAsk"));
    setFocusPolicy(Qt::NoFocus);
  }
  QString prompt;
  // Affects the colours only. Whether a tap asks is decided in the action that setState installs.
  bool enabled = false;
  bool spinning = false;
  SpinnerPhase spin_;
  int toggleLeft = 0;  // where the toggles begin: the prompt ends before

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The prompt gets what is left before the toggles. On a narrow bar toggleLeft can be smaller
    // than the paddings, even negative, and the clamp then gives a zero width.
    drawLine(p, QRectF(style::kAskPad, 0, std::max(0, toggleLeft - style::kAskPad - style::kPromptEnd), height()), prompt,
             hud::font(style::kPrompt),
             enabled ? AppPalette::hud().textPrimary : AppPalette::hud().textMuted);
    const QRectF circle(width() - style::kAskPad - style::kCircle, (height() - style::kCircle) / 2.0, style::kCircle,
                        style::kCircle);
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? AppPalette::hud().accent : white(style::kCircleOffFill));
    p.drawEllipse(circle);
    if (spinning)
      paintSpinner(p, spinnerRect(circle.center(), style::kCircleSpinner), style::kSpinnerStroke,
                   AppPalette::hud().overlay, spin_.phase());
    else
      paintIcon(p, HudIcons::arrowUp, circle, style::kArrow, enabled ? AppPalette::hud().overlay : AppPalette::hud().textMuted);
  }
};

SessionFooter::SessionFooter(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hudFooter"));
  const char32_t icons[3] = {HudIcons::requirements, Icons::unknown, HudIcons::architect};
  const QString labels[3] = {QStringLiteral("Requirements"), QStringLiteral("Clarify"), QStringLiteral("Architect")};
  for (int i = 0; i < 3; ++i) chips_[i] = new Chip(kChipKeys[i], labels[i], icons[i], this);
  shot_ = new ShotButton(this);
  // The callback is looked up at press time, so the owner may assign onScreenshot after
  // construction or leave it empty.
  shot_->setOnPressed([this] {
    if (onScreenshot) onScreenshot();
  });
  ask_ = new AskArea(this);
  // Both toggles are children of ask_: a press on them reaches them before the area, and place()
  // gives their positions in ask_'s coordinates.
  length_ = new Toggle("hudLengthToggle", ask_);
  format_ = new Toggle("hudFormatToggle", ask_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Comes last because setState touches every child made above. The state equals the stored one
  // here, but applied_ is still false, so this first call is not skipped.
  setState(state_);
}

// A running answer blocks every mode, not just its own; otherwise the mode's own needs decide from
// the unsent text and the images.
bool SessionFooter::enabled(const SessionFooterState& s, ResponseMode mode) {
  if (s.busy) return false;
  return ResponseModeNeeds::canAsk(mode, s.hasUnsent, s.hasImages);
}

QString SessionFooter::promptText() const {
  return state_.hasUnsent || state_.hasImages ? QStringLiteral("Get an answer")
                                              : QStringLiteral("Waiting for a question\u2026");
}

void SessionFooter::ask(ResponseMode mode) {
  if (onAsk) onAsk(mode);
}

// The search goes through all descendants, which is how it reaches the two toggles inside ask_. An
// unknown name gives null.
Pressable* SessionFooter::control(const char* key) const { return findChild<Pressable*>(QString::fromLatin1(key)); }

void SessionFooter::setState(const SessionFooterState& s) {
  // Every transcript turn hands the state again; one that changes nothing repaints nothing.
  if (applied_ && s == state_) return;
  applied_ = true;
  // Must be stored before promptText() and place() run below, as both read state_ and not the
  // parameter.
  state_ = s;
  for (int i = 0; i < 3; ++i) {
    const ResponseMode mode = kChipModes[i];
    chips_[i]->setVisible(s.isSystemDesign);
    // An empty inFlight equals no mode, so no ring shows then. With busy set and clarify in
    // flight, all three chips lose their action and turn muted, and only the second shows the
    // ring.
    chips_[i]->set(enabled(s, mode), s.busy && s.inFlight == mode, [this, mode] { ask(mode); });
  }
  shot_->lit = s.hasImages;
  shot_->update();
  const bool canAnswer = enabled(s, ResponseMode::answer);
  ask_->prompt = promptText();
  ask_->enabled = canAnswer;
  ask_->spinning = s.busy && s.inFlight == ResponseMode::answer;
  ask_->spin_.setSpinning(ask_->spinning);
  // The area stays enabled (the toggles inside it always work); a tap asks only while allowed.
  ask_->setOnPressed([this] {
    // Checked again at the tap against the state held then, so the action itself can stay
    // installed while asking is not possible.
    if (enabled(ResponseMode::answer)) ask(ResponseMode::answer);
  });
  length_->set(0, label(s.length), s.length == AnswerLength::detailed, [this] {
    if (onToggleLength) onToggleLength();
  });
  const bool points = s.format == AnswerFormat::points;
  format_->set(points ? HudIcons::bulletList : HudIcons::alignLeft,
               points ? QStringLiteral("Points") : QStringLiteral("Prose"), points, [this] {
                 if (onToggleFormat) onToggleFormat();
               });
  // The chip row may have appeared or gone, which changes heightForWidth, so the parent layout has
  // to ask again.
  updateGeometry();
  // Needed even when the footer keeps its size: the toggles may have new widths, and no resize
  // event would come to move them.
  place();
  ask_->update();
}

// The width does not matter, as nothing here wraps; the chip row is the one part that varies.
int SessionFooter::heightForWidth(int) const {
  return style::kTop + (state_.isSystemDesign ? kChipHeight + style::kChipRowGap : 0) + kBarHeight + style::kBottom;
}

void SessionFooter::resizeEvent(QResizeEvent*) { place(); }

void SessionFooter::place() {
  int y = style::kTop;
  if (state_.isSystemDesign) {
    int x = style::kSide;
    // Outside system-design rounds the chips are hidden by setState, so their old positions can
    // stay.
    for (Chip* chip : chips_) {
      chip->move(x, y);
      x += chip->width() + style::kChipGap;
    }
    y += kChipHeight + style::kChipRowGap;
  }
  const QRect bar(style::kSide, y, width() - 2 * style::kSide, kBarHeight);
  shot_->move(bar.left(), bar.top());
  const int askLeft = style::kShotWidth + style::kAskGap;
  ask_->setGeometry(bar.left() + askLeft, bar.top(), std::max(0, bar.width() - askLeft), kBarHeight);
  const int circleLeft = ask_->width() - style::kAskPad - style::kCircle;
  // Laid out from the right: circle, format pill, length pill. If circleLeft is 400, kTogglesGap
  // 10 and the format pill 60 wide, the format pill starts at 330; with kToggleGap 6 and a length
  // pill 70 wide, that one starts at 254.
  int x = circleLeft - style::kTogglesGap - format_->width();
  format_->move(x, (kBarHeight - style::kToggleHeight) / 2);
  x -= style::kToggleGap + length_->width();
  length_->move(x, (kBarHeight - style::kToggleHeight) / 2);
  // The length pill is the leftmost, so its left edge is where AskArea must end the prompt.
  ask_->toggleLeft = x;
}

void SessionFooter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The same offset that place() gives the bar; if they differed, the outline would no longer
  // surround the controls.
  const int y = style::kTop + (state_.isSystemDesign ? kChipHeight + style::kChipRowGap : 0);
  // Inset by half a pixel on each side for the pen 1 wide, hence 1 less in width and height.
  const QRectF bar(style::kSide + 0.5, y + 0.5, width() - 2 * style::kSide - 1, kBarHeight - 1);
  p.setPen(QPen(white(style::kBarBorder), 1));
  p.setBrush(black(style::kBarShade));
  p.drawRoundedRect(bar, style::kBarRadius, style::kBarRadius);
  p.setPen(Qt::NoPen);
  p.setBrush(white(style::kDividerOpacity));
  p.drawRect(QRectF(style::kSide + style::kShotWidth, y + (kBarHeight - style::kDividerHeight) / 2.0,
                    style::kDividerWidth, style::kDividerHeight));
}
