#include "components/ui/step_dialog.h"

#include "components/ui/dialog_close_button.h"
#include "components/ui/kit_paint.h"
#include "components/ui/navigator.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

// --- StepChip -----------------------------------------------------------------------------------

namespace {
constexpr int kCircle = 22, kChipGap = 8, kConnectorSpace = 10;
TextStyle chipLabelStyle(int weight) { return TextStyle{.size = 12.5, .weight = weight}; }
}  // namespace

StepChip::StepChip(int index, QString label, StepState state, std::function<void()> onTap, QWidget* parent)
    : Pressable(parent), index_(index), state_(state) {
  hoverTween().setDuration(120);
  rebuild(index, std::move(label), state, std::move(onTap));
}

void StepChip::rebuild(int index, QString label, StepState state, std::function<void()> onTap) {
  index_ = index;
  label_ = std::move(label);
  state_ = state;
  setAccessibleName(label_);
  setAccessible({QAccessible::PageTab, state_ == StepState::current});
  setOnPressed(std::move(onTap));
  updateGeometry();
  update();
}

QColor StepChip::circleFill() const {
  return state_ == StepState::current ? AppColors::accent() : Qt::transparent;
}

QColor StepChip::circleOutline() const {
  if (state_ == StepState::current) return AppColors::accent();
  const QColor rest = state_ == StepState::done ? AppColors::textSecondary() : AppColors::border();
  return mixColor(rest, AppColors::textSecondary(), hovered() ? hoverTween().value() : 0);
}

QColor StepChip::labelColor() const {
  if (state_ == StepState::current) return AppColors::textPrimary();
  const QColor rest = state_ == StepState::done ? AppColors::textSecondary() : AppColors::textTertiary();
  return mixColor(rest, AppColors::textPrimary(), hovered() ? hoverTween().value() : 0);
}

int StepChip::labelWeight() const { return state_ == StepState::current ? 600 : 500; }

QSize StepChip::sizeHint() const {
  const QFontMetricsF fm(chipLabelStyle(600).font());
  return QSize(int(std::ceil(kCircle + kChipGap + fm.horizontalAdvance(label_))) + 1, kCircle);
}

void StepChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF circle(0.5, 0.5, kCircle - 1, kCircle - 1);
  p.setPen(QPen(circleOutline(), 1));
  p.setBrush(circleFill());
  p.drawEllipse(circle);
  if (state_ == StepState::done) {
    paintIcon(p, Icons::checkMark, QRectF(0, 0, kCircle, kCircle), 9, AppColors::textSecondary());
  } else {
    const QFont f = TextStyle{.size = 11, .weight = 600}.font();
    p.setFont(f);
    p.setPen(state_ == StepState::current ? AppColors::canvas() : AppColors::textTertiary());
    p.drawText(QRectF(0, 0, kCircle, kCircle), Qt::AlignCenter, QString::number(index_ + 1));
  }
  const QFont lf = chipLabelStyle(labelWeight()).font();
  const QFontMetricsF fm(lf);
  p.setFont(lf);
  p.setPen(labelColor());
  p.drawText(QPointF(kCircle + kChipGap, kCircle / 2.0 + (fm.ascent() - fm.descent()) / 2), label_);
  if (keyboardFocus()) paintFocusRing(p, QRectF(rect()), kCircle / 2.0, AppColors::textPrimary());
}

// --- StepBar ------------------------------------------------------------------------------------

StepBar::StepBar(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

void StepBar::rebuild(const std::vector<QString>& steps, int current, std::function<void(int)> onStep) {
  current_ = current;
  while (chips_.size() > qsizetype(steps.size())) chips_.takeLast()->deleteLater();
  for (int i = 0; i < int(steps.size()); ++i) {
    const StepState state = i == current ? StepState::current : (i < current ? StepState::done : StepState::ahead);
    std::function<void()> tap;
    if (onStep) tap = [onStep, i] { onStep(i); };
    if (i < chips_.size()) {
      chips_[i]->rebuild(i, steps[size_t(i)], state, tap);
    } else {
      auto* chip = new StepChip(i, steps[size_t(i)], state, tap, this);
      chip->show();
      chips_ << chip;
    }
  }
  place();
  updateGeometry();
  update();
}

QColor StepBar::connectorColor(int i) const { return i <= current_ ? AppColors::textMuted() : AppColors::hairline(); }

QSize StepBar::sizeHint() const {
  int w = 0;
  for (StepChip* c : chips_) w += c->sizeHint().width();
  w += std::max<qsizetype>(0, chips_.size() - 1) * (2 * kConnectorSpace + 24);
  return QSize(w, kCircle);
}

QSize StepBar::minimumSizeHint() const { return QSize(0, kCircle); }

void StepBar::place() {
  int chipsW = 0;
  for (StepChip* c : chips_) chipsW += c->sizeHint().width();
  const int connectors = std::max<int>(0, int(chips_.size()) - 1);
  const double share =
      connectors ? std::max(0.0, double(width() - chipsW - connectors * 2 * kConnectorSpace) / connectors) : 0;
  double x = 0;
  for (int i = 0; i < chips_.size(); ++i) {
    if (i > 0) x += 2 * kConnectorSpace + share;
    const int w = chips_[i]->sizeHint().width();
    chips_[i]->setGeometry(int(std::round(x)), 0, w, kCircle);
    x += w;
  }
}

void StepBar::resizeEvent(QResizeEvent*) { place(); }

void StepBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (int i = 1; i < chips_.size(); ++i) {
    const int x0 = chips_[i - 1]->geometry().right() + 1 + kConnectorSpace;
    const int x1 = chips_[i]->geometry().left() - kConnectorSpace;
    if (x1 > x0) p.fillRect(QRect(x0, kCircle / 2, x1 - x0, 1), connectorColor(i));
  }
}

// --- StepDialog ---------------------------------------------------------------------------------

StepDialog::StepDialog(StepDialogProps props, QWidget* parent) : DialogCard(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(28, 22, 18, 18);
  title_ = new TextView({}, {}, this);
  header->addWidget(title_, 1, Qt::AlignVCenter);
  close_ = new DialogCloseButton(
      [this] {
        // Closing stays possible while the owner is busy: it pops the route with no result.
        if (Route* r = Route::of(this)) r->pop();
      },
      nullptr, this);
  header->addWidget(close_, 0, Qt::AlignVCenter);
  col->addLayout(header);
  auto* barBox = new QHBoxLayout();
  barBox->setContentsMargins(28, 0, 28, 0);
  bar_ = new StepBar(this);
  barBox->addWidget(bar_);
  col->addLayout(barBox);
  bodyBox_ = new QVBoxLayout();
  bodyBox_->setContentsMargins(28, 26, 28, 0);
  col->addLayout(bodyBox_);
  footerBox_ = new QVBoxLayout();
  footerBox_->setContentsMargins(28, 28, 28, 24);
  col->addLayout(footerBox_);
  rebuild(std::move(props));
}

void StepDialog::rebuild(StepDialogProps props) {
  if (props_.body && props_.body != props.body) {
    bodyBox_->removeWidget(props_.body);
    props_.body->deleteLater();
  }
  if (props_.footer && props_.footer != props.footer) {
    footerBox_->removeWidget(props_.footer);
    props_.footer->deleteLater();
  }
  props_ = std::move(props);
  title_->setText(props_.title);
  title_->setStyle({.size = 18, .weight = 600, .letterSpacing = -0.3, .color = AppColors::textPrimary()});
  bar_->rebuild(props_.steps, props_.current, props_.onStep);
  if (props_.body && bodyBox_->indexOf(props_.body) < 0) {
    props_.body->setParent(this);
    bodyBox_->addWidget(props_.body);
    props_.body->show();
  }
  if (props_.footer && footerBox_->indexOf(props_.footer) < 0) {
    props_.footer->setParent(this);
    footerBox_->addWidget(props_.footer);
    props_.footer->show();
  }
  updateGeometry();
  update();
}

void StepDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBox(p, boxRect(), cardRadius(), AppColors::surfaceHigh(), withOpacity(AppColors::border(), 0.7), 1);
}

// --- StepCallout, FieldLabel, ProjectsField ----------------------------------------------------

StepCallout::StepCallout(char32_t icon, QString text, QWidget* parent) : QWidget(parent), icon_(icon) {
  text_ = new TextView(std::move(text),
                       {.size = 12.5, .weight = 400, .lineHeight = 1.45, .color = AppColors::textSecondary()}, this);
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

int StepCallout::heightForWidth(int w) const { return text_->heightForWidth(std::max(0, w - 28 - 22)) + 24; }

QSize StepCallout::sizeHint() const {
  const QSize t = text_->sizeHint();
  return QSize(t.width() + 28 + 22, t.height() + 24);
}

void StepCallout::resizeEvent(QResizeEvent*) {
  text_->setGeometry(14 + 12 + 10, 12, std::max(0, width() - 28 - 22), height() - 24);
}

void StepCallout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBox(p, QRectF(rect()), 10, withOpacity(AppColors::surface(), 0.6), AppColors::hairline(), 1);
  // The icon sits 2 px below the text's top.
  paintIcon(p, icon_, QRectF(14, 12 + 2, 12, 12), 12, AppColors::textTertiary());
}

FieldLabel::FieldLabel(QString text, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 9);
  text_ = new TextView(std::move(text), AppText::fieldLabel(), this);
  l->addWidget(text_);
}

ProjectsField::ProjectsField(TextController* controller, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(new FieldLabel(QStringLiteral("Recent projects (optional)"), this), 0, Qt::AlignLeft);
  box_ = new PremiumTextBox({.controller = controller,
                             .placeholder = QStringLiteral("What you built lately: what it was for, your part, the "
                                                           "stack, real numbers. Used as fact, like your resume."),
                             .maxLines = 4,
                             .minLines = 4,
                             .maxLength = 2000,
                             .padding = QMargins(14, 13, 14, 13)},
                            this);
  l->addWidget(box_);
}

QString projectsForResume(const QString& current, const std::optional<QString>& previous,
                          const std::optional<QString>& next) {
  if (current.trimmed() == previous.value_or(QString()).trimmed()) return next.value_or(QString());
  return current;
}
