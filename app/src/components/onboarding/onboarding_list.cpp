/*
 * Lays out and paints the rows of the onboarding. A group stacks its children one pixel apart and
 * draws its rules into the gaps. An item is changed by passing a full set of props to rebuild(),
 * which replaces its content widget but carries over a trailing control or meter that is passed
 * again. Key caps are painted directly and have no child widgets.
 */
#include "components/onboarding/onboarding_list.h"

#include "components/onboarding/onboarding_style.h"
#include "components/ui/kit_paint.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
using namespace onboarding_style;

// A code-point icon in a fixed box, in one colour.
class IconView : public QWidget {
 public:
  IconView(char32_t icon, QColor color, QWidget* parent = nullptr) : QWidget(parent), icon_(icon), color_(color) {
    setFixedSize(kIconBox, kIconBox);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintIcon(p, icon_, QRectF(rect()), kIconSize, color_);
  }

 private:
  char32_t icon_;
  QColor color_;
};
}  // namespace

OnboardingGroup::OnboardingGroup(std::vector<QWidget*> children, QWidget* parent)
    : QWidget(parent), children_(std::move(children)) {
  auto* column = new QVBoxLayout(this);
  // Keeps the rows off the one-pixel border that the group paints under them.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(1);  // room for the rule between neighbours
  for (QWidget* child : children_) column->addWidget(child);
}

void OnboardingGroup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintBox(p, QRectF(rect()), kGroupRadius, withOpacity(AppColors::surface(), kGroupFillOpacity), AppColors::border(),
           1);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Starts at the second row because each rule belongs to the row below it. If the first row
  // covers y = 1 to 60, the next one starts at 62 and its rule fills y = 61. A hidden row draws
  // none.
  for (std::size_t i = 1; i < children_.size(); ++i) {
    const QWidget* child = children_[i];
    if (!child->isVisible()) continue;
    p.fillRect(QRect(1, child->geometry().top() - 1, width() - 2, 1), AppColors::hairline());
  }
}

OnboardingItem::OnboardingItem(OnboardingItemProps props, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  rebuild(std::move(props));
}

void OnboardingItem::rebuild(OnboardingItemProps props) {
  // Drops the views of the last call that are not passed again; each is compared with both slots,
  // so a view may move from one to the other. The pointers are guarded, so a view its owner has
  // already deleted, such as a stopped meter, reads as null and is skipped.
  for (QPointer<QWidget>* old : {&trailing_, &meter_}) {
    if (*old && *old != props.trailing && *old != props.meter) {
      (*old)->hide();
      (*old)->deleteLater();
    }
  }
  // Views passed again move to the new content before the old content goes.
  for (QWidget* kept : {props.trailing, props.meter})
    if (kept) kept->setParent(this);
  if (content_) {
    content_->hide();
    content_->deleteLater();  // it may hold the control whose press led here
  }
  props_ = std::move(props);
  trailing_ = props_.trailing;
  meter_ = props_.meter;

  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(kItemPadH, kItemPadV, kItemPadH, kItemPadV);
  column->setSpacing(kItemSpacing);
  auto* row = new QHBoxLayout();
  row->setSpacing(kItemIconGap);
  if (shownIcon()) row->addWidget(new IconView(shownIcon(), iconColor()), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(kItemLineGap);
  title_ = new TextView(props_.title, kItemTitle.withColor(AppColors::textPrimary()));
  title_->setSingleLine(true);
  texts->addWidget(title_);
  subtitle_ = nullptr;
  if (props_.subtitle) {
    subtitle_ = new TextView(*props_.subtitle,
                             kItemSubtitle.withColor(props_.subtitleColor.value_or(AppColors::textTertiary())));
    subtitle_->setMaxLines(kItemSubtitleLines);
    texts->addWidget(subtitle_);
  }
  row->addLayout(texts, 1);
  if (props_.trailing) row->addWidget(props_.trailing, 0, Qt::AlignVCenter);
  column->addLayout(row);
  if (props_.meter) column->addWidget(props_.meter);
  layout()->addWidget(content_);
  content_->show();
  // setParent() hides a widget, so the views carried over have to be shown again.
  for (QWidget* kept : {props_.trailing, props_.meter})
    if (kept) kept->show();
}

char32_t OnboardingItem::shownIcon() const {
  if (!props_.icon) return 0;
  return props_.done ? Icons::completedSolid : props_.icon;
}

QColor OnboardingItem::iconColor() const { return props_.done ? AppColors::success() : AppColors::textSecondary(); }

KeyCaps::KeyCaps(QStringList labels, QWidget* parent) : QWidget(parent), labels_(std::move(labels)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Never narrower than high: a text of up to 8 px gives a square 22 px cap, one of 20 px gives 20 +
// 2 * 7 = 34.
double KeyCaps::capWidth(const QString& label) const {
  const QFontMetricsF fm(kCap.font());
  return std::max(kCapHeight, fm.horizontalAdvance(label) + 2 * kCapPad);
}

// Adds a gap before each cap except the first: caps of 34 and 22 px need 34 + 4 + 22 = 60. Rounded
// up so that a fractional width does not cut the last cap.
QSize KeyCaps::sizeHint() const {
  double w = 0;
  for (int i = 0; i < labels_.size(); ++i) w += capWidth(labels_[i]) + (i ? kCapGap : 0);
  return QSize(int(std::ceil(w)), int(kCapHeight));
}

void KeyCaps::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(kCap.font());
  double x = 0;
  for (const QString& label : labels_) {
    const QRectF cap(x, 0, capWidth(label), kCapHeight);
    paintBox(p, cap.adjusted(0.5, 0.5, -0.5, -0.5), kCapRadius, AppColors::surfaceHigh(), AppColors::border(), 1);
    p.setPen(AppColors::textSecondary());
    p.drawText(cap, Qt::AlignCenter, label);
    x += cap.width() + kCapGap;
  }
}
