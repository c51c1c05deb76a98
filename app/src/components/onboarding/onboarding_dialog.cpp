/*
 * Runs the four-step tour in a card whose page is built anew for each step and cross-faded on a
 * stage. The footer buttons call go() with the targets render() chose for the current step; go()
 * moves the old page to leaving_, builds the next one and restarts the change animation, whose
 * progress placePages() turns into position and opacity. When the animation ends, the old page is
 * deleted. The close button and the last step both lead to finish(), which records the completion
 * before it closes the route. The step dots run an animation of their own beside this.
 */
#include "components/onboarding/onboarding_dialog.h"

#include "components/onboarding/onboarding_list.h"
#include "components/onboarding/onboarding_style.h"
#include "components/onboarding/permissions_step.h"
#include "components/ui/app_dialog.h"
#include "components/ui/brand_glyph.h"
#include "components/ui/dialog_close_button.h"
#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "components/ui/premium_button.h"
#include "components/ui/scroll_column.h"
#include "components/ui/text_view.h"
#include "engine/lifetime.h"
#include "engine/task.h"
#include "fonts_icons.h"
#include "platform_permissions.h"
#include "theme.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace onboarding_style;

namespace {

// Must equal the number of OnboardingStep values: the dots take the step's integer value as their
// index, welcome being 0 and permissions 3.
constexpr int kStepCount = 4;

struct StepText {
  char32_t icon;  // 0: the product mark
  QString title;
  QString body;
};

// A value outside the enum ends at the empty StepText, whose zero icon selects the product mark in
// buildPage().
StepText textOf(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::welcome:
      return {0, QStringLiteral("Welcome to Vantrelle"),
              QStringLiteral("Live answers during your interview, short enough to read at a glance. Setup takes about "
                             "a minute.")};
    case OnboardingStep::hud:
      // This desktop cannot keep a window out of screen capture: say what the overlay does here.
      return {Icons::hide, QStringLiteral("An overlay over your call"),
              QStringLiteral("Answers appear in an overlay, and clicks pass straight through to whatever is "
                             "underneath. Screen shares can see it here, so share a window, not your whole screen.")};
    case OnboardingStep::rounds:
      return {Icons::people, QStringLiteral("Two kinds of round"),
              QStringLiteral("Pick one on the launch pad. Vantrelle listens to the right sources for each.")};
    case OnboardingStep::permissions:
      return {Icons::shield, QStringLiteral("Allow access"),
              QStringLiteral("Vantrelle needs these to hear the call and capture the screen.")};
  }
  return {};
}

// The step's icon in a rounded square.
class StepIcon : public QWidget {
 public:
  explicit StepIcon(char32_t icon, QWidget* parent = nullptr) : QWidget(parent), icon_(icon) {
    setFixedSize(kStepIconSize, kStepIconSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kStepIconRadius, AppColors::surface(),
             AppColors::border(), 1);
    paintIcon(p, icon_, QRectF(rect()), kStepIconGlyph, AppColors::accentBright());
  }

 private:
  char32_t icon_;
};

// The box has no parent yet; buildPage() adds it to the page's column, and from then on it is
// deleted with the page. The layouts take over the items in the same way.
QWidget* keyList() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kKeyListGap);
  // Fixed texts: they do not follow the user's keybindings. Alt is this keyboard's Option key.
  auto item = [](const char* title, const char* key) {
    return new OnboardingItem({.title = QString::fromLatin1(title),
                               .trailing = new KeyCaps({QStringLiteral("Alt"), QString::fromLatin1(key)})});
  };
  column->addWidget(new OnboardingGroup(
      {item("Answer the question", "A"), item("Attach a screenshot", "S"), item("Hide or show the HUD", "Z")}));
  column->addWidget(new TextView(QStringLiteral("Change these in Settings > Keybindings."),
                                 AppText::caption().withColor(AppColors::textTertiary())));
  return box;
}

QWidget* roundsList() {
  return new OnboardingGroup(
      {new OnboardingItem({.title = QStringLiteral("Screen share"),
                           .icon = Icons::monitor,
                           .subtitle = QStringLiteral("The interviewer comes from system audio, you from the mic.")}),
       new OnboardingItem({.title = QStringLiteral("Phone call"),
                           .icon = Icons::phone,
                           .subtitle = QStringLiteral("Put the handset on speaker. One mic hears you both.")})});
}

}  // namespace

QCoro::Task<void> showOnboardingDialog(QWidget* context, bool startAtPermissions) {
  // The dialog's bool result is dropped, so the caller learns only that the dialog has closed, not
  // how.
  auto showing = showAppDialog<bool>(
      context,
      [startAtPermissions](DialogRoute& route) -> QWidget* { return new OnboardingDialog(route, startAtPermissions); },
      /*dismissible=*/false);
  co_await std::move(showing);
}

OnboardingDialog::OnboardingDialog(DialogRoute& route, bool startAtPermissions, QWidget* parent)
    : DialogCard(parent),
      route_(&route),
      step_(startAtPermissions ? OnboardingStep::permissions : OnboardingStep::welcome) {
  setFixedHeight(kCardHeight);
  auto* column = new QVBoxLayout(this);
  // The top and right margins use the smaller inset to bring the close button nearer the corner.
  // The stage and the footer each add kPad - kCloseInset = 8 on the right, which takes them back
  // to the 28 px of the left side.
  column->setContentsMargins(kPad, kCloseInset, kCloseInset, kPad);
  column->setSpacing(0);
  close_ = new DialogCloseButton([this] { finish(); });
  column->addWidget(close_, 0, Qt::AlignRight);
  stage_ = new QWidget;
  // The pages are children of the stage but in no layout, so nothing resizes them with it. The
  // filter catches the moment the layout gives the stage its new size, which this card's own
  // resizeEvent() may come too early for.
  stage_->installEventFilter(this);
  auto* stageBox = new QHBoxLayout();
  stageBox->setContentsMargins(0, 0, kPad - kCloseInset, 0);
  stageBox->addWidget(stage_);
  column->addLayout(stageBox, 1);
  column->addSpacing(kFooterGap);
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(0, 0, kPad - kCloseInset, 0);
  footer->setSpacing(kFooterSpacing);
  dots_ = new StepDots(kStepCount, int(step_));
  footer->addWidget(dots_, 0, Qt::AlignVCenter);
  footer->addStretch(1);
  secondary_ = new PremiumButton({});
  primary_ = new PremiumButton({});
  footer->addWidget(secondary_);
  footer->addWidget(primary_);
  column->addLayout(footer);

  change_ = new QVariantAnimation(this);
  change_->setDuration(kChangeMs);
  change_->setStartValue(0.0);
  change_->setEndValue(1.0);
  connect(change_, &QVariantAnimation::valueChanged, this, [this] { placePages(); });
  // Runs when the animation reaches its end, not when go() stops it midway. By now its state is
  // stopped, so the last placePages() puts the page exactly at rest, and without its opacity
  // effect the page is painted directly again.
  connect(change_, &QVariantAnimation::finished, this, [this] {
    if (leaving_) leaving_->deleteLater();
    leaving_ = nullptr;
    if (page_) page_->setGraphicsEffect(nullptr);
    placePages();
  });

  // The first page appears without a change: the animation has not been started, so placePages()
  // treats it as at rest. render() comes last because it needs the dots and both buttons.
  page_ = buildPage(step_);
  render();
}

QColor OnboardingDialog::shadowColor() const { return kit_style::dialogShadow(AppColors::active()); }

void OnboardingDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBox(p, boxRect(), cardRadius(), AppColors::surfaceHigh(), AppColors::border(), 1);
}

void OnboardingDialog::resizeEvent(QResizeEvent* e) {
  DialogCard::resizeEvent(e);
  placePages();
}

bool OnboardingDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == stage_ && event->type() == QEvent::Resize) placePages();
  return DialogCard::eventFilter(watched, event);
}

// Builds a complete page as a child of the stage and returns it without a position. The caller has
// to keep it in page_, since placePages() sets the geometry of that page and the leaving one
// alone.
QWidget* OnboardingDialog::buildPage(OnboardingStep step) {
  const StepText text = textOf(step);
  auto* scroll = new ScrollColumn({}, stage_);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  QVBoxLayout* column = scroll->column();
  if (text.icon)
    column->addWidget(new StepIcon(text.icon), 0, Qt::AlignLeft);
  else
    column->addWidget(new BrandGlyph(kStepIconSize), 0, Qt::AlignLeft);
  column->addSpacing(kIconTitleGap);
  auto* title = new TextView(text.title, AppText::displayMd());
  title->setObjectName(QStringLiteral("stepTitle"));
  column->addWidget(title);
  column->addSpacing(kTitleBodyGap);
  column->addWidget(new TextView(text.body, kBody.withColor(AppColors::textSecondary())));
  QWidget* body = nullptr;
  switch (step) {
    case OnboardingStep::welcome:
      break;
    case OnboardingStep::hud:
      body = keyList();
      break;
    case OnboardingStep::rounds:
      body = roundsList();
      break;
    case OnboardingStep::permissions:
      // A new step view for each visit: going back and returning drops test results and a running
      // meter, and the grants are read afresh on its first show.
      body = new PermissionsStep;
      break;
  }
  if (body) {
    column->addSpacing(kBodyListGap);
    column->addWidget(body);
  }
  // Takes the spare height, so a short page keeps its content at the top.
  column->addStretch(1);
  // A child created under a parent that is already visible stays hidden until it is shown
  // explicitly.
  scroll->show();
  return scroll;
}

// Changes the step at once and lets the pages follow, so at most two pages exist. For example,
// welcome to hud to rounds within 220 ms deletes the welcome page, makes hud the leaving page
// although it was still fading in, and builds rounds.
void OnboardingDialog::go(OnboardingStep step) {
  if (step == step_) return;
  step_ = step;
  if (leaving_) delete leaving_.data();  // a change during a change: the oldest page goes at once
  leaving_ = page_;
  page_ = buildPage(step_);
  // A widget owns its effect, and setting a new one deletes the old, so a page caught while fading
  // in simply gets a fresh effect for its way out.
  for (QWidget* w : {leaving_.data(), page_.data()}) {
    if (w) w->setGraphicsEffect(new QGraphicsOpacityEffect(w));
  }
  // start() does nothing on a running animation, so it has to be stopped first. Stopping short of
  // the end emits no finished signal, which would otherwise delete the page that has only now
  // become leaving_.
  change_->stop();
  change_->start();
  // Placed in the same call, so the new page is not painted first with its default geometry and
  // full opacity.
  placePages();
  render();
}

// Maps the progress to both pages: the leaving one drifts right and fades out, the new one comes
// in from the right, whichever way the user navigates. On a 504 px stage the slide is 0.04 * 504,
// about 20 px. At t = 0.5 the curves give in = 0.875 and out = 0.125, so both pages stand 2.52 px,
// rounded to 3, right of rest with an opacity of 0.875.
void OnboardingDialog::placePages() {
  const QSize size = stage_->size();
  // An idle animation counts as complete, so the first page and a resize between changes use the
  // rest position.
  const bool changing = change_->state() == QAbstractAnimation::Running;
  const double t = changing ? change_->currentValue().toDouble() : 1.0;
  const double in = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
  const double out = QEasingCurve(QEasingCurve::InCubic).valueForProgress(t);
  auto place = [&](QWidget* w, double offset, double opacity) {
    if (!w) return;
    w->setGeometry(int(std::round(offset * size.width())), 0, size.width(), size.height());
    // A page at rest has no effect, in which case only its geometry is set.
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect())) effect->setOpacity(opacity);
  };
  place(leaving_, kSlide * out, 1 - out);
  place(page_, kSlide * (1 - in), in);
  // The pages overlap during a change; the new one has to be on top to receive the clicks.
  if (page_) page_->raise();
}

// Sets the dots and both buttons from step_, so it has to follow each change of step. Skip on the
// first step does not end the tour but jumps to the permissions, and Back from there leads to
// rounds, not to where the user came from.
void OnboardingDialog::render() {
  dots_->setCurrent(int(step_));
  struct Buttons {
    QString secondary;
    OnboardingStep back = OnboardingStep::welcome;
    QString primary;
    std::optional<OnboardingStep> next;  // none: finish
  };
  Buttons b;
  switch (step_) {
    case OnboardingStep::welcome:
      b = {QStringLiteral("Skip"), OnboardingStep::permissions, QStringLiteral("Continue"), OnboardingStep::hud};
      break;
    case OnboardingStep::hud:
      b = {QStringLiteral("Back"), OnboardingStep::welcome, QStringLiteral("Continue"), OnboardingStep::rounds};
      break;
    case OnboardingStep::rounds:
      b = {QStringLiteral("Back"), OnboardingStep::hud, QStringLiteral("Continue"), OnboardingStep::permissions};
      break;
    case OnboardingStep::permissions:
      b = {QStringLiteral("Back"), OnboardingStep::rounds, QStringLiteral("Get started"), std::nullopt};
      break;
  }
  // Copied out of the local b, because the handler runs long after this function has returned.
  const OnboardingStep back = b.back;
  secondary_->rebuild(
      {.onPressed = [this, back] { go(back); }, .label = b.secondary, .variant = PremiumButtonVariant::secondary});
  const std::optional<OnboardingStep> next = b.next;
  // go() comes back to render(), which rebuilds the very button whose handler is running. The step
  // is passed by value and nothing captured is read after the call.
  primary_->rebuild({.onPressed =
                         [this, next] {
                           if (next)
                             go(*next);
                           else
                             finish();
                         },
                     .label = b.primary,
                     .variant = PremiumButtonVariant::primary});
}

void OnboardingDialog::finish() {
  // The flag is never cleared, so a second press while the write is still pending starts no second
  // task.
  if (finishing_) return;
  finishing_ = true;
  engine::spawn(runFinish(), "onboarding finish");
}

// Runs detached from the press that started it, so the dialog may be gone when the write
// completes. The watch is tested before route_, which is itself a member of this dialog.
QCoro::Task<void> OnboardingDialog::runFinish() {
  auto alive = engine::watch(this);
  auto marking = PlatformPermissions::markOnboardingCompleted();
  co_await std::move(marking);
  // Only this dialog's own route is closed, and only while it is still shown.
  if (!alive || !route_ || !route_->isActive()) co_return;
  route_->pop(true);
}

// --- StepDots -----------------------------------------------------------------------------------

StepDots::StepDots(int count, int current, QWidget* parent)
    : QWidget(parent), count_(count), current_(current), previous_(current) {
  anim_ = new QVariantAnimation(this);
  anim_->setDuration(kDotMs);
  anim_->setStartValue(0.0);
  anim_->setEndValue(1.0);
  // Until the first change t_ is 1 and both indices are equal, so the dots are drawn at rest
  // without the animation having run.
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    t_ = v.toDouble();
    update();
  });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The same index returns early, as in the dialog's constructor, where the dots already have the
// starting step. Otherwise the blend restarts from the dot that was current, even if it had not
// reached its full width.
void StepDots::setCurrent(int current) {
  if (current == current_) return;
  previous_ = current_;
  current_ = current;
  t_ = 0;
  anim_->stop();
  anim_->start();
  update();
}

// Blends each dot between its width under the previous index and under the current one. From dot 0
// to dot 1 at t_ = 0.25, dot 0 has 18 - 12 * 0.25 = 15 px and dot 1 has 6 + 12 * 0.25 = 9 px. A
// dot that is neither keeps its 6 px.
double StepDots::dotWidth(int i) const {
  auto rest = [&](int c) { return i == c ? kDotWide : kDotNarrow; };
  return rest(previous_) + (rest(current_) - rest(previous_)) * t_;
}

QColor StepDots::dotColor(int i) const {
  auto rest = [&](int c) { return i == c ? AppColors::accent() : withOpacity(AppColors::overlay(), kDotRestOpacity); };
  return mixColor(rest(previous_), rest(current_), t_);
}

// One wide dot plus a narrow dot and a gap for each of the others: 18 + 3 * 12 = 54 px for four.
// It holds during the animation too, since one dot shrinks by as much as the other grows.
QSize StepDots::sizeHint() const {
  return QSize(int(kDotWide + (count_ - 1) * (kDotNarrow + kDotGap)), int(kDotHeight));
}

void StepDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The position adds up the animated widths, so the dots between the old and the new one slide
  // along.
  double x = 0;
  for (int i = 0; i < count_; ++i) {
    const double w = dotWidth(i);
    p.setBrush(dotColor(i));
    p.drawRoundedRect(QRectF(x, (height() - kDotHeight) / 2, w, kDotHeight), kDotHeight / 2, kDotHeight / 2);
    x += w + kDotGap;
  }
}
