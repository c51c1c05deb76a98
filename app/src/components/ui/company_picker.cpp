/*
 * Turns typing into a debounced company search and shows the results in a panel laid over the
 * window. An edit clears the selection, reports the typed name and restarts the timer; the timer
 * spawns search(), which fills the suggestions and opens the panel; a click on a row goes back
 * through choose(), which sets text, domain and logo together. The panel reads the suggestions
 * only while it is constructed, so a change in them means replacing it. Picker and panel share the
 * hovering flag, which decides whether losing the focus closes the panel.
 */
#include "components/ui/company_picker.h"

#include "components/ui/company_logo.h"
#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/pressable.h"
#include "components/ui/scroll_column.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

const CompanyPickerStyle& look() { return kit_style::companyPicker(); }

// One suggestion: its logo, then the name above the domain, each cut to one line.
class CompanyRow : public Pressable {
 public:
  CompanyRow(const CompanySuggestion& s, std::function<void()> onPressed, QWidget* parent)
      : Pressable(parent), name_(s.name), domain_(s.domain) {
    hoverTween().setDuration(look().rowHoverMs);
    setAccessibleName(name_);
    setAccessible({QAccessible::ListItem, std::nullopt});
    setOnPressed(std::move(onPressed));
    // The field keeps the focus while a row is clicked.
    setFocusPolicy(Qt::NoFocus);
    logo_ = new CompanyLogo({.domain = s.domain, .size = double(look().rowLogo), .iconUrl = s.icon}, this);
  }
  QSize sizeHint() const override {
    const CompanyPickerStyle& s = look();
    // The row is as high as the larger of the logo and the two text lines with their gap, plus the
    // padding above and below.
    const double h = QFontMetricsF(s.name.font()).height() + s.lineGap + QFontMetricsF(s.domain.font()).height();
    return QSize(120, int(std::ceil(std::max<double>(s.rowLogo, h) + 2 * s.rowPadV)));
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const CompanyPickerStyle& s = look();
    logo_->setGeometry(s.rowPadH, (height() - s.rowLogo) / 2, s.rowLogo, s.rowLogo);
  }
  void paintEvent(QPaintEvent*) override {
    const CompanyPickerStyle& s = look();
    const AppPalette& palette = AppColors::active();
    QPainter p(this);
    const QRectF r(rect());
    if (hoverTween().value() > 0)
      p.fillRect(r, withOpacity(palette.*s.rowWash, s.rowHoverOpacity * hoverTween().value()));
    const QFont nameFont = s.name.font();
    const QFont domainFont = s.domain.font();
    const QFontMetricsF nm(nameFont), dm(domainFont);
    const double left = s.rowPadH + s.rowLogo + s.rowGap;
    const double width = r.width() - left - s.rowPadH;
    // The name, gap and domain are centred as one block. drawText() takes a baseline, so each line
    // adds its own ascent to its top.
    const double top = (r.height() - (nm.height() + s.lineGap + dm.height())) / 2;
    p.setFont(nameFont);
    p.setPen(palette.*s.nameInk);
    p.drawText(QPointF(left, top + nm.ascent()), nm.elidedText(name_, Qt::ElideRight, width));
    p.setFont(domainFont);
    p.setPen(palette.*s.domainInk);
    p.drawText(QPointF(left, top + nm.height() + s.lineGap + dm.ascent()),
               dm.elidedText(domain_, Qt::ElideRight, width));
  }

 private:
  QString name_, domain_;
  CompanyLogo* logo_;
};

// A single line of text that takes the place of the rows, starting at the same left padding and
// cut with an ellipsis when too long.
class MessageLine : public QWidget {
 public:
  MessageLine(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {}
  QSize sizeHint() const override {
    return QSize(120, int(std::ceil(QFontMetricsF(look().message.font()).height() + 2 * look().messagePadV)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const CompanyPickerStyle& s = look();
    QPainter p(this);
    const QFont font = s.message.font();
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(AppColors::active().*s.messageInk);
    // Centres the text by its baseline: with height 30, ascent 12 and descent 4 the baseline is
    // 19, so the text spans 7 to 23 with 7 px on either side.
    p.drawText(QPointF(s.rowPadH, (height() + fm.ascent() - fm.descent()) / 2),
               fm.elidedText(text_, Qt::ElideRight, width() - 2 * s.rowPadH));
  }

 private:
  QString text_;
};

}  // namespace

// --- picker -------------------------------------------------------------------------------------

CompanyPicker::CompanyPicker(CompanyPickerProps props, QWidget* parent)
    : QWidget(parent), props_(std::move(props)), controller_(props_.initialName.value_or(QString())) {
  selectedDomain_ = props_.initialDomain;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  field_ = new PremiumTextBox({.controller = &controller_, .placeholder = QStringLiteral("e.g. Stripe"), .maxLines = 1},
                              this);
  layout->addWidget(field_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  debounce_.setSingleShot(true);
  debounce_.setInterval(kDebounceMs);
  // The query is read when the timer fires, so a burst of keys leads to one search for the latest
  // text.
  connect(&debounce_, &QTimer::timeout, this, [this] { engine::spawn(search(pendingQuery_), "company search"); });
  refreshField();
}

CompanyPicker::~CompanyPicker() {
  debounce_.stop();
  closeDropdown();
  // Needs the field, because editor() looks the line edit up through it; hence before the
  // deletion.
  if (QWidget* e = editor()) e->removeEventFilter(this);
  // The field listens to the controller, a member: it goes first.
  delete field_;
  field_ = nullptr;
}

// Null once the field is gone or when its editor is not a QLineEdit, so callers test the result.
QLineEdit* CompanyPicker::editor() const { return field_ ? qobject_cast<QLineEdit*>(field_->editor()) : nullptr; }

bool CompanyPicker::fieldHasFocus() const {
  const QWidget* e = editor();
  return e && e->hasFocus();
}

void CompanyPicker::rebuild(CompanyPickerProps props) {
  // Compared with the previous settings, not with the current text: a parent that rebuilds with
  // the same initialName leaves what the user has typed alone.
  const bool nameChanged = props.initialName != props_.initialName;
  const bool domainChanged = props.initialDomain != props_.initialDomain;
  props_ = std::move(props);
  if (nameChanged && props_.initialName.value_or(QString()) != controller_.text()) {
    controller_.setText(props_.initialName.value_or(QString()));
    if (QLineEdit* e = editor()) e->end(false);
  }
  if (domainChanged) {
    selectedDomain_ = props_.initialDomain;
    // The icon address belonged to the previous selection; without it the logo is looked up from
    // the new domain.
    selectedIcon_.reset();
  }
  refreshField();
}

// Brings the field in line with the selection: a logo as suffix when there is a domain, none
// otherwise. An existing logo widget is rebuilt instead of replaced. Call it after each change of
// selectedDomain_ or selectedIcon_.
void CompanyPicker::refreshField() {
  if (selectedDomain_) {
    const CompanyLogoProps logoProps{.domain = selectedDomain_, .size = look().fieldLogo, .iconUrl = selectedIcon_};
    if (logo_)
      logo_->rebuild(logoProps);
    else
      logo_ = new CompanyLogo(logoProps);
  } else {
    logo_ = nullptr;  // the field lets go of the suffix it is no longer given
  }
  field_->rebuild({.controller = &controller_,
                   .placeholder = QStringLiteral("e.g. Stripe"),
                   .suffix = logo_.data(),
                   .onChanged = [this](const QString& text) { edited(text); },
                   .maxLines = 1});
  if (QWidget* e = editor()) {
    // Repeated after each rebuild so that the filter sits on the editor the field holds now;
    // removing it first avoids relying on an earlier installation.
    e->removeEventFilter(this);
    e->installEventFilter(this);
  }
}

void CompanyPicker::edited(const QString& text) {
  // Remembered before the reset, so the field is rebuilt only when there was a selection to drop
  // and not on every key.
  const bool hadSelection = selectedDomain_ || selectedIcon_;
  selectedDomain_.reset();
  selectedIcon_.reset();
  if (hadSelection) refreshField();
  const QString trimmed = text.trimmed();
  if (props_.onChanged) {
    // Called through a copy because the callback may lead to rebuild(), which replaces props_ and
    // would destroy the function while it runs.
    auto cb = props_.onChanged;
    cb(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed), std::nullopt);
  }
  debounce_.stop();
  if (trimmed.isEmpty()) {
    closeDropdown();
    return;
  }
  pendingQuery_ = trimmed;
  debounce_.start();
}

QCoro::Task<void> CompanyPicker::search(QString query) {
  auto alive = engine::watch(this);
  // Each search takes a new number; after the wait, a number that no longer matches means a later
  // search has started and this result is dropped.
  const int request = ++requestCounter_;
  searching_ = true;
  // Suggestions from the previous search are still in the list, so the panel shows those until the
  // new ones arrive; the searching message appears only when the list is empty.
  openDropdown();
  auto searching = searchCompanies(query);
  QList<CompanySuggestion> found = co_await std::move(searching);
  if (!alive || request != requestCounter_) co_return;  // a later search owns the panel
  suggestions_ = std::move(found);
  searching_ = false;
  // Results that arrive after the field has lost the focus are stored without opening the panel.
  if (fieldHasFocus()) openDropdown();
}

void CompanyPicker::openDropdown() {
  closeDropdown();
  if (!searching_ && suggestions_.isEmpty()) return;
  QWidget* win = window();
  // A picker without a parent is its own window, which leaves no surrounding window to lay the
  // panel over.
  if (!win || win == this) return;
  const QRect fieldRect(field_->mapTo(win, QPoint(0, 0)), field_->size());
  dropdown_ = new CompanyDropdown(this, win, fieldRect);
  dropdown_->show();
  dropdown_->raise();
}

void CompanyPicker::closeDropdown() {
  if (dropdown_) {
    CompanyDropdown* d = dropdown_;
    // Cleared before hide(), so that a nested call caused by hiding finds nothing left to close.
    // Deletion is deferred because this can run inside an event handler of the panel or of one of
    // its rows.
    dropdown_ = nullptr;
    d->hide();
    d->deleteLater();
  }
  hoveringPanel_ = false;
}

void CompanyPicker::setHoveringPanel(bool hovering) {
  hoveringPanel_ = hovering;
  // While the field has the focus the panel stays open when the pointer leaves it; otherwise
  // leaving closes it.
  if (!hovering && !fieldHasFocus()) closeDropdown();
}

void CompanyPicker::choose(CompanySuggestion suggestion) {
  hoveringPanel_ = false;
  // The text is set before the selection: should this be reported as an edit, edited() would clear
  // the domain and icon, so they are assigned afterwards.
  controller_.setText(suggestion.name);
  if (QLineEdit* e = editor()) e->end(false);
  selectedDomain_ = suggestion.domain;
  selectedIcon_ = suggestion.icon;
  refreshField();
  if (props_.onChanged) {
    auto cb = props_.onChanged;
    QPointer<CompanyPicker> self(this);
    cb(suggestion.name, suggestion.domain);
    if (!self) return;  // the owner may have let the picker go
  }
  closeDropdown();
  if (QWidget* e = editor()) e->clearFocus();
}

bool CompanyPicker::eventFilter(QObject* watched, QEvent* event) {
  // With the pointer over the panel a loss of focus is ignored, otherwise the panel would vanish
  // before a click in it is completed.
  if (watched == editor() && event->type() == QEvent::FocusOut && !hoveringPanel_) closeDropdown();
  return QWidget::eventFilter(watched, event);
}

// --- panel --------------------------------------------------------------------------------------

CompanyDropdown::CompanyDropdown(CompanyPicker* picker, QWidget* window, const QRect& fieldInWindow)
    : QWidget(window), picker_(picker) {
  setAttribute(Qt::WA_Hover);
  const int width = fieldInWindow.width() > 0 ? fieldInWindow.width() : look().defaultWidth;

  auto* scroll = new ScrollColumn({.margins = {0, look().cardPad, 0, look().cardPad}}, this);
  QWidget* content = scroll->widget();
  QVBoxLayout* column = scroll->column();
  const QList<CompanySuggestion>& suggestions = picker->suggestions();
  if (suggestions.isEmpty()) {
    message_ = picker->searching() ? QStringLiteral("Searching\u2026")
                                   : QStringLiteral("No matches. Your typed name is kept.");
    column->addWidget(new MessageLine(message_, content));
  } else {
    for (const CompanySuggestion& s : suggestions) {
      // The row keeps its own copy of the suggestion, so it does not depend on the picker's list,
      // and a guarded pointer that makes a click do nothing once the picker is gone.
      auto* row = new CompanyRow(
          s,
          [p = QPointer<CompanyPicker>(picker), s] {
            if (p) p->choose(s);
          },
          content);
      rows_ << row;
      column->addWidget(row);
    }
  }
  const int contentHeight = content->sizeHint().height();
  const int cardHeight = std::min(contentHeight, CompanyPicker::kPanelMaxHeight);
  // QRect::bottomLeft() lies on the last row inside the rectangle, hence the extra 1. A field at y
  // 100 with height 40 ends on row 139, and the card starts at 146, 6 px below it.
  const QPoint cardTopLeft = fieldInWindow.bottomLeft() + QPoint(0, 1 + CompanyPicker::kPanelGap);
  // The widget is larger than the card by the shadow margin on each side: a 300 px card needs a
  // 324 px panel, moved 12 px left and up.
  setGeometry(QRect(cardTopLeft - QPoint(kShadow, kShadow), QSize(width + 2 * kShadow, cardHeight + 2 * kShadow)));
  // Children paint over their parent, so the list is inset by 1 px to leave the card's border
  // visible.
  scroll->setGeometry(QRect(kShadow + 1, kShadow + 1, width - 2, cardHeight - 2));
  // Installed on the application because presses outside the card go to other widgets, which this
  // panel would not hear of.
  qApp->installEventFilter(this);
}

CompanyDropdown::~CompanyDropdown() { qApp->removeEventFilter(this); }

QRect CompanyDropdown::cardRect() const { return rect().adjusted(kShadow, kShadow, -kShadow, -kShadow); }

void CompanyDropdown::paintEvent(QPaintEvent*) {
  const CompanyPickerStyle& s = look();
  const AppPalette& palette = AppColors::active();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card(cardRect());
  paintBoxShadow(p, card, s.cardRadius, s.shadowDy, s.shadowBlur, withOpacity(kit_style::kShadow, s.shadowOpacity));
  paintBox(p, card, s.cardRadius, palette.*s.fill, palette.*s.border, s.borderWidth);
}

void CompanyDropdown::enterEvent(QEnterEvent* e) {
  if (picker_) picker_->setHoveringPanel(true);
  QWidget::enterEvent(e);
}

void CompanyDropdown::leaveEvent(QEvent* e) {
  // The base handler runs first, since the call below may hide the panel.
  QWidget::leaveEvent(e);
  if (picker_) picker_->setHoveringPanel(false);  // may close (and delete) this panel later
}

void CompanyDropdown::mousePressEvent(QMouseEvent* e) {
  if (picker_) picker_->hoveringPanel_ = true;
  e->accept();
}

bool CompanyDropdown::eventFilter(QObject* watched, QEvent* event) {
  // The transparent layer over the window: a press outside the card closes the panel and takes
  // the focus from the field, and still reaches what lies beneath.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && picker_ && isVisible()) {
    const auto* me = static_cast<QMouseEvent*>(event);
    const QPoint global = me->globalPosition().toPoint();
    if (!QRect(mapToGlobal(cardRect().topLeft()), cardRect().size()).contains(global)) {
      // Removed at once, as the panel lives on until its deferred deletion and would otherwise
      // keep filtering events.
      qApp->removeEventFilter(this);
      CompanyPicker* picker = picker_;
      picker->closeDropdown();
      if (QWidget* e = picker->editor()) e->clearFocus();
      return false;
    } else if (picker_) {
      // Set before the press is delivered, so a focus change it causes does not close the panel.
      picker_->hoveringPanel_ = true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
