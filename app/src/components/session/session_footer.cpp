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
constexpr ResponseMode kChipModes[3] = {ResponseMode::requirements, ResponseMode::clarify, ResponseMode::architect};
const char* const kChipKeys[3] = {"hudChipRequirements", "hudChipClarify", "hudChipArchitect"};
constexpr int kBarHeight = 52;
constexpr int kChipHeight = 32;
constexpr int kSpinPeriodMs = 900;
}  // namespace

// A design chip: icon (or a ring while its answer streams) and label in a rounded outline.
class SessionFooter::Chip : public Pressable {
 public:
  Chip(const char* key, QString label, char32_t icon, QWidget* parent)
      : Pressable(parent), label_(std::move(label)), icon_(icon), spin_(this, kSpinPeriodMs) {
    setObjectName(QString::fromLatin1(key));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kChipHeight);
    setFixedWidth(int(12 + 13 + 7 + textWidth(label_, font()) + 12 + 1));
  }
  void set(bool enabled, bool spinning, std::function<void()> action) {
    setOnPressed(enabled ? std::move(action) : std::function<void()>());
    spinning_ = spinning;
    spin_.setSpinning(spinning);
    update();
  }
  bool spinning() const { return spinning_; }

 protected:
  static QFont font() { return hud::font(12.5, 500); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(white(0.08), 1));
    p.setBrush(white(pressedDown() ? 0.08 : 0.04));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    const QColor c = hasOnPressed() ? AppPalette::hud().textSecondary : AppPalette::hud().textMuted;
    const QRectF icon(12, (height() - 13) / 2.0, 13, 13);
    if (spinning_)
      paintSpinner(p, spinnerRect(icon.center(), 12), 2, AppPalette::hud().overlay, spin_.phase());
    else
      paintIcon(p, icon_, icon, 13, c);
    drawLine(p, QRectF(icon.right() + 7, 0, width() - icon.right() - 7 - 12, height()), label_, font(), c);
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
    setFixedSize(50, kBarHeight);
  }
  bool lit = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, Icons::camera, QRectF(rect()), 16,
              lit ? AppPalette::hud().accentBright : AppPalette::hud().textSecondary);
  }
};

// A length or format pill inside the ask area; it takes its own clicks.
class SessionFooter::Toggle : public Pressable {
 public:
  Toggle(const char* key, QWidget* parent) : Pressable(parent) {
    setObjectName(QString::fromLatin1(key));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(26);
  }
  void set(char32_t icon, QString label, bool lit, std::function<void()> action) {
    icon_ = icon;
    label_ = std::move(label);
    lit_ = lit;
    setOnPressed(std::move(action));
    setFixedWidth(int(9 + (icon_ ? 11 + 6 : 0) + textWidth(label_, font()) + 9 + 1));
    update();
  }
  const QString& label() const { return label_; }
  bool lit() const { return lit_; }

 protected:
  static QFont font() { return hud::font(11, 600, 0.2, true); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(white(lit_ ? 0.2 : 0.1), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    const QColor c = lit_ ? AppPalette::hud().textPrimary : AppPalette::hud().textTertiary;
    double x = 9;
    if (icon_) {
      paintIcon(p, icon_, QRectF(x, (height() - 11) / 2.0, 11, 11), 11, c);
      x += 11 + 6;
    }
    drawLine(p, QRectF(x, 0, width() - x - 8, height()), label_, font(), c);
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
  bool enabled = false;
  bool spinning = false;
  SpinnerPhase spin_;
  int toggleLeft = 0;  // where the toggles begin: the prompt ends before

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawLine(p, QRectF(14, 0, std::max(0, toggleLeft - 14 - 8), height()), prompt, hud::font(12.5, 500),
             enabled ? AppPalette::hud().textPrimary : AppPalette::hud().textMuted);
    const QRectF circle(width() - 14 - 30, (height() - 30) / 2.0, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? AppPalette::hud().accent : white(0.06));
    p.drawEllipse(circle);
    if (spinning)
      paintSpinner(p, spinnerRect(circle.center(), 13), 2, AppPalette::hud().overlay, spin_.phase());
    else
      paintIcon(p, HudIcons::arrowUp, circle, 12, enabled ? AppPalette::hud().overlay : AppPalette::hud().textMuted);
  }
};

SessionFooter::SessionFooter(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hudFooter"));
  const char32_t icons[3] = {HudIcons::requirements, Icons::unknown, HudIcons::architect};
  const QString labels[3] = {QStringLiteral("Requirements"), QStringLiteral("Clarify"), QStringLiteral("Architect")};
  for (int i = 0; i < 3; ++i) chips_[i] = new Chip(kChipKeys[i], labels[i], icons[i], this);
  shot_ = new ShotButton(this);
  shot_->setOnPressed([this] {
    if (onScreenshot) onScreenshot();
  });
  ask_ = new AskArea(this);
  length_ = new Toggle("hudLengthToggle", ask_);
  format_ = new Toggle("hudFormatToggle", ask_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setState(state_);
}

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

Pressable* SessionFooter::control(const char* key) const { return findChild<Pressable*>(QString::fromLatin1(key)); }

void SessionFooter::setState(const SessionFooterState& s) {
  // Every transcript turn hands the state again; one that changes nothing repaints nothing.
  if (applied_ && s == state_) return;
  applied_ = true;
  state_ = s;
  for (int i = 0; i < 3; ++i) {
    const ResponseMode mode = kChipModes[i];
    chips_[i]->setVisible(s.isSystemDesign);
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
  updateGeometry();
  place();
  ask_->update();
}

int SessionFooter::heightForWidth(int) const {
  return 12 + (state_.isSystemDesign ? kChipHeight + 10 : 0) + kBarHeight + 14;
}

void SessionFooter::resizeEvent(QResizeEvent*) { place(); }

void SessionFooter::place() {
  int y = 12;
  if (state_.isSystemDesign) {
    int x = 16;
    for (Chip* chip : chips_) {
      chip->move(x, y);
      x += chip->width() + 8;
    }
    y += kChipHeight + 10;
  }
  const QRect bar(16, y, width() - 32, kBarHeight);
  shot_->move(bar.left(), bar.top());
  ask_->setGeometry(bar.left() + 51, bar.top(), std::max(0, bar.width() - 51), kBarHeight);
  const int circleLeft = ask_->width() - 14 - 30;
  int x = circleLeft - 10 - format_->width();
  format_->move(x, (kBarHeight - 26) / 2);
  x -= 6 + length_->width();
  length_->move(x, (kBarHeight - 26) / 2);
  ask_->toggleLeft = x;
}

void SessionFooter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int y = 12 + (state_.isSystemDesign ? kChipHeight + 10 : 0);
  const QRectF bar(16.5, y + 0.5, width() - 33, kBarHeight - 1);
  p.setPen(QPen(white(0.10), 1));
  p.setBrush(black(0.24));
  p.drawRoundedRect(bar, 14, 14);
  p.setPen(Qt::NoPen);
  p.setBrush(white(0.08));
  p.drawRect(QRectF(16 + 50, y + (kBarHeight - 22) / 2.0, 1, 22));
}
