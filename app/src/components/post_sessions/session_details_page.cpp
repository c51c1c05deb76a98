/*
 * Builds the details page of one session: a header with an editable title, a summary line, menus
 * and a tab strip, above a stack of three panes. The session, the loaded review, the search text
 * and the focused moment are kept on the page, and the refresh methods push them into the widgets
 * after a change. Construction starts a lookup of a stored review as a shared result. Choosing the
 * Review tab waits for that result, then shows the review or opens a dialog that can retry the
 * lookup or request an evaluation. Slow work runs in coroutines that take a watch on the page, so
 * they can tell when it was destroyed while they were suspended.
 */
#include "components/post_sessions/session_details_page.h"

#include "backend_api.h"
#include "components/post_sessions/evaluation_dialog.h"
#include "components/post_sessions/evaluation_text.h"
#include "components/post_sessions/history_icons.h"
#include "components/post_sessions/history_services.h"
#include "components/post_sessions/history_style.h"
#include "components/post_sessions/history_widgets.h"
#include "components/post_sessions/report_dialog.h"
#include "components/post_sessions/session_context_tab.h"
#include "components/post_sessions/session_record_store.h"
#include "components/post_sessions/session_review_tab.h"
#include "components/post_sessions/transcript_panel.h"
#include "components/ui/app_dialog.h"
#include "components/ui/glass_button.h"
#include "components/ui/info_bar.h"
#include "components/ui/menu_flyout.h"
#include "components/ui/navigator.h"
#include "components/ui/painted_box.h"
#include "components/ui/text_view.h"
#include "components/window/window_drag_area.h"
#include "file_dialogs.h"
#include "fonts_icons.h"
#include "iso8601.h"
#include "theme.h"

#include <engine/clock.h>
#include <engine/failure_log.h>
#include <engine/lifetime.h>
#include <engine/task.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using namespace history_style;

// The order is a contract: tabButton, pane and selectTab cast the enum value to an index, so this
// list, the enum's values and the order in which the constructor adds the panes must agree.
constexpr std::array kTabs{SessionDetailTab::transcript, SessionDetailTab::review, SessionDetailTab::context};

TextStyle titleStyle(QColor color) { return kTitle.withColor(color); }

// One label of the tab strip. It only paints and reports presses; which tab is selected is decided
// outside and passed in through setSelected.
class TabButton : public Pressable {
 public:
  TabButton(QString label, std::function<void()> onPressed, QWidget* parent)
      : Pressable(parent), label_(std::move(label)) {
    setAccessibleName(label_);
    setOnPressed(std::move(onPressed));
    setPointingHand(true);
  }
  void setSelected(bool on) {
    selected_ = on;
    setAccessible({QAccessible::PageTab, on});
    // The selected weight changes the width of the text, so the layout has to ask for sizeHint
    // again, not just repaint.
    updateGeometry();
    update();
  }
  bool selected() const { return selected_; }
  // Measures with the font of the current state. The height of the accent bar is included whether
  // or not it is drawn, so the label doesn't move up when the tab becomes selected.
  QSize sizeHint() const override {
    QFontMetrics fm(style().font());
    return QSize(fm.horizontalAdvance(label_) + kTabPadH, fm.height() + kTabPadV + kTabBar);
  }

 protected:
  // Hovering borrows the selected colour but not the selected weight, so moving the pointer over a
  // tab never changes its width.
  TextStyle style() const {
    const AppPalette& pal = AppColors::active();
    return kTab.withWeight(selected_ ? kTabSelectedWeight : kTab.weight)
        .withColor(selected_ || hovered() ? pal.textPrimary : pal.textTertiary);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TextStyle s = style();
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(QRect(0, 0, width(), height() - kTabBar), Qt::AlignCenter, label_);
    if (selected_) p.fillRect(QRect(0, height() - kTabBar, width(), kTabBar), AppColors::accentBright());
  }

 private:
  QString label_;
  bool selected_ = false;
};

// The locale is fixed to US English so the stamp doesn't follow the system language: 14:05 on 4
// March 2025 gives "Mar 4, 2025 · 2:05 PM".
QString stampOf(const QDateTime& at) {
  static const QLocale us(QLocale::English, QLocale::UnitedStates);
  return us.toString(at, QStringLiteral("MMM d, yyyy · h:mm AP"));
}

// A finished task for the dialog's retry callback to return when the page no longer exists.
QCoro::Task<ReviewLookup> absentLookup() { co_return ReviewLookup::absent; }

// Takes the shared pointer by value so the coroutine frame keeps the lookup alive until the wait
// ends, even if the page is destroyed or replaces its pending lookup meanwhile.
QCoro::Task<ReviewLookup> awaitLookup(std::shared_ptr<engine::SharedResult<ReviewLookup>> lookup) {
  auto waiting = lookup->wait();
  co_return co_await waiting;
}

// The run callback's answer once the page is gone: no value, which is also how runEvaluation
// reports that there is no error message to show.
QCoro::Task<std::optional<QString>> pageGone() { co_return std::optional<QString>(); }

}  // namespace

QString tabLabel(SessionDetailTab tab) {
  switch (tab) {
    case SessionDetailTab::transcript:
      return QStringLiteral("Transcript");
    case SessionDetailTab::review:
      return QStringLiteral("Review");
    case SessionDetailTab::context:
      return QStringLiteral("Context");
  }
  return {};
}

// A press only calls onSelect and leaves the highlight alone. The owner calls setSelected when the
// switch really happens, which matters for Review, where the user may end up staying on the old
// tab.
SessionDetailTabs::SessionDetailTabs(SessionDetailTab selected, std::function<void(SessionDetailTab)> onSelect,
                                     QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (SessionDetailTab tab : kTabs) {
    auto* b = new TabButton(
        tabLabel(tab),
        [this, tab] {
          if (onSelect_) onSelect_(tab);
        },
        this);
    b->setObjectName(tabLabel(tab));
    row->addWidget(b);
    row->addSpacing(kTabGap);
    buttons_.push_back(b);
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setSelected(selected);
}

void SessionDetailTabs::setSelected(SessionDetailTab tab) {
  // Buttons were created by walking kTabs, so the same index names the tab of each button. The
  // cast holds because the constructor puts nothing but TabButton objects in the list.
  for (std::size_t i = 0; i < buttons_.size(); ++i) static_cast<TabButton*>(buttons_[i])->setSelected(kTabs[i] == tab);
}

QWidget* SessionDetailTabs::tabButton(SessionDetailTab tab) const { return buttons_[static_cast<int>(tab)]; }

// Holds two widgets in one row, the label with its pencil and the text field, and shows one at a
// time. beginEdit and endEdit swap them; commit and cancel are the two ways out of editing.
EditableSessionTitle::EditableSessionTitle(std::function<void(QString)> onRename, QWidget* parent)
    : QWidget(parent), onRename_(std::move(onRename)) {
  setFixedHeight(kTitleHeight);
  const AppPalette& pal = AppColors::active();
  auto* stack = new QHBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  shown_ = new QWidget;
  auto* row = new QHBoxLayout(shown_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  label_ = new TextView(QString(), titleStyle(pal.textPrimary));
  label_->setSingleLine(true);
  // Lets presses on the text fall through to the surrounding widget, which is the one whose events
  // are filtered to start editing.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(label_, 0, Qt::AlignVCenter);
  row->addSpacing(kPencilGap);
  pencil_ = new IconView(Icons::edit, kPencilSize, pal.textMuted);
  // Made transparent and not hidden, so the pencil keeps its place in the row and the title's
  // hover area doesn't change size when it appears.
  pencil_->setOpacity(0);
  row->addWidget(pencil_, 0, Qt::AlignVCenter);
  shown_->setCursor(Qt::IBeamCursor);
  shown_->installEventFilter(this);
  // Only the title's own text and pencil take the hover and the tap, not the row beside them.
  stack->addWidget(shown_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  field_ = new QLineEdit;
  field_->setFrame(false);
  field_->setMaxLength(kMaxLength);
  // The limit stops typing only: a longer stored title loads whole and may be shortened.
  QObject::connect(field_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { field_->setMaxLength(std::max<int>(kMaxLength, text.size())); });
  field_->setFixedWidth(kTitleFieldWidth);
  field_->setFont(titleStyle(pal.textPrimary).font());
  QPalette fp = field_->palette();
  fp.setColor(QPalette::Base, Qt::transparent);
  fp.setColor(QPalette::Text, pal.textPrimary);
  fp.setColor(QPalette::Highlight, withOpacity(pal.accentBright, kTitleSelectionOpacity));
  fp.setColor(QPalette::HighlightedText, pal.textPrimary);
  field_->setPalette(fp);
  field_->setTextMargins(0, 0, 0, 0);
  field_->hide();
  field_->installEventFilter(this);
  QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { commit(); });
  stack->addWidget(field_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  stack->addStretch(1);
}

// The application-wide filter is installed only during editing; this covers a title destroyed in
// the middle of an edit. Removing a filter that isn't installed has no effect.
EditableSessionTitle::~EditableSessionTitle() { qApp->removeEventFilter(this); }

// The stored title is kept as given, while the label may show a placeholder. Editing starts from
// the stored value, so "Untitled Session" never lands in the field as if it were real text.
void EditableSessionTitle::setTitle(const std::optional<QString>& title) {
  title_ = title;
  const AppPalette& pal = AppColors::active();
  const bool has = title && !title->trimmed().isEmpty();
  label_->setText(has ? *title : QStringLiteral("Untitled Session"));
  label_->setStyle(titleStyle(has ? pal.textPrimary : pal.textMuted));
}

QString EditableSessionTitle::shownText() const { return label_->text(); }

void EditableSessionTitle::beginEdit() {
  const QString text = title_.value_or(QString());
  // The limit must be raised before setText, because QLineEdit cuts text to its maximum length. A
  // stored title ten characters over kMaxLength gets a limit ten higher and loads whole.
  field_->setMaxLength(std::max<int>(kMaxLength, text.size()));
  field_->setText(text);
  field_->selectAll();
  editing_ = true;
  shown_->hide();
  field_->show();
  field_->setFocus(Qt::OtherFocusReason);
  // Watching the whole application lets a press on any other widget of the window end the edit,
  // including widgets that don't take focus.
  qApp->installEventFilter(this);
}

// The flag is cleared before the field is hidden: hiding a focused field can send it a focus-out
// event, whose handler calls commit. With the flag already false that call returns at once, so
// Escape doesn't save the text it was meant to discard.
void EditableSessionTitle::endEdit() {
  editing_ = false;
  qApp->removeEventFilter(this);
  field_->hide();
  shown_->show();
}

// Return, a focus change and an outside press can all arrive for the same edit; the guard lets the
// first one through and ignores the rest. The raw text is handed on, and trimming or rejecting it
// is left to the callback. The label changes only when the owner calls setTitle.
void EditableSessionTitle::commit() {
  if (!editing_) return;
  endEdit();
  if (onRename_) onRename_(field_->text());
}

void EditableSessionTitle::cancel() {
  if (!editing_) return;
  endEdit();
}

// Serves three sources: the field (Escape and focus loss), the title row (hover and the press that
// starts editing) and, during an edit, every object in the application. Events that return true go
// no further; the others continue to their target.
bool EditableSessionTitle::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      cancel();
      return true;
    }
    // Moving focus on (Tab) leaves the field; another window or a popup taking it does not.
    if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
      if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) commit();
    }
  } else if (watched == shown_) {
    if (event->type() == QEvent::Enter) pencil_->setOpacity(1);
    if (event->type() == QEvent::Leave) pencil_->setOpacity(0);
    if (event->type() == QEvent::MouseButtonPress && !editing_ &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      beginEdit();
      return true;
    }
  } else if (editing_ && event->type() == QEvent::MouseButtonPress) {
    // The watched object may not be a widget, in which case the cast gives null and the press is
    // ignored. A press that commits isn't swallowed, so a button clicked during an edit still
    // reacts to that click.
    auto* target = qobject_cast<QWidget*>(watched);
    // A press anywhere in this window outside the field commits.
    if (target && target->window() == window() && target != field_ && !field_->isAncestorOf(target))
      commit();
  }
  return QWidget::eventFilter(watched, event);
}

// The store takes its ids from the session_ member, because the parameter has already been moved
// from. This relies on session_ being declared before store_, since members are initialised in
// declaration order.
SessionDetailsPage::SessionDetailsPage(Session session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), store_(session_.isarId, session_.id) {
  const AppPalette& pal = AppColors::active();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The page keeps to the window's rounded corners: nothing inside paints past them.
  frame_ = new PaintedBox(PaintedBoxProps{pal.canvas, Qt::transparent, 1, kCornerRadius, 0, true});
  outer->addWidget(frame_);
  auto* col = new QVBoxLayout(frame_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* headerBox = new PaintedBox(PaintedBoxProps{pal.canvas});
  auto* hl = new QVBoxLayout(headerBox);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->addWidget(buildHeader());
  col->addWidget(headerBox);
  auto* line = new PaintedBox(PaintedBoxProps{pal.hairline});
  line->setFixedHeight(1);
  col->addWidget(line);
  auto* pane = new PaintedBox(PaintedBoxProps{pal.surface});
  auto* pl = new QVBoxLayout(pane);
  pl->setContentsMargins(0, 0, 0, 0);
  panes_ = new QStackedWidget;
  // Each tab's view is kept alive while the others show.
  lines_ = std::make_shared<const std::vector<SpeakerNode>>(
      session_.transcript && session_.transcript->nodes ? *session_.transcript->nodes : std::vector<SpeakerNode>{});
  // A change in the search text also drops the focused moment, so a jump to evidence made earlier
  // doesn't carry on into the new search.
  transcript_ = new TranscriptPanel(TranscriptPanelProps{lines_, transcriptQuery_, [this](const QString& text) {
                                                           transcriptQuery_ = text;
                                                           focusTime_.reset();
                                                           refreshTranscript();
                                                         }});
  reviewPane_ = new QWidget;
  auto* rl = new QVBoxLayout(reviewPane_);
  rl->setContentsMargins(0, 0, 0, 0);
  contextTab_ = new SessionContextTab(session_);
  for (QWidget* view : {static_cast<QWidget*>(transcript_), reviewPane_, static_cast<QWidget*>(contextTab_)}) {
    // The count before insertion is the index the view is about to get, so the three views are
    // named "Transcript", "Review" and "Context" in turn.
    view->setObjectName(tabLabel(kTabs[static_cast<size_t>(panes_->count())]));
    panes_->addWidget(view);
  }
  pl->addWidget(panes_);
  col->addWidget(pane, 1);
  refreshHeader();
  // Started last because a QCoro task runs straight away up to its first suspension. If the lookup
  // finishes without suspending, it calls setReview, which needs the review pane and the
  // transcript panel to exist already.
  pending_ = engine::SharedResult<ReviewLookup>::start(loadEvaluation());
}

SessionDetailsPage::~SessionDetailsPage() = default;

QWidget* SessionDetailsPage::buildHeader() {
  auto* inner = new QWidget;
  auto* col = new QVBoxLayout(inner);
  // Below the window's own close and minimise buttons, which sit over the page's top left.
  col->setContentsMargins(kHeaderPadH, kHeaderTop, kHeaderPadH, 0);
  col->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  auto* back = new GlassButton(GlassButtonProps{HistoryIcons::back, {}, QStringLiteral("Back"), {}, [this] { pop(); }});
  back->setObjectName(QStringLiteral("back"));
  row->addWidget(back, 0, Qt::AlignTop);
  row->addSpacing(kBackGap);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  title_ = new EditableSessionTitle(
      [this](QString text) { engine::spawn(renameSession(std::move(text)), "rename session"); });
  titles->addWidget(title_);
  titles->addSpacing(kTitleMetaGap);
  meta_ = new TextView(QString(), kMeta.withColor(AppColors::textSecondary()));
  meta_->setSingleLine(true);
  titles->addWidget(meta_);
  row->addLayout(titles, 1);
  export_ = new GlassButton(
      GlassButtonProps{HistoryIcons::download, QStringLiteral("Export"), {}, {}, [this] { showExportMenu(); }});
  row->addWidget(export_, 0, Qt::AlignTop);
  row->addSpacing(kActionGap);
  menu_ = new GlassButton(GlassButtonProps{
      HistoryIcons::more, {}, QStringLiteral("More session actions"), {}, [this] { showSessionMenu(); }});
  row->addWidget(menu_, 0, Qt::AlignTop);
  col->addLayout(row);
  col->addSpacing(kTabsGap);
  // Review goes through openReview, which may have to wait or ask first, while the other two
  // switch at once. Choosing Transcript by hand clears the focused moment; openEvidence calls
  // selectTab directly and so keeps it.
  tabs_ = new SessionDetailTabs(tab_, [this](SessionDetailTab tab) {
    switch (tab) {
      case SessionDetailTab::review:
        engine::spawn(openReview(), "open review");
        break;
      case SessionDetailTab::transcript:
        focusTime_.reset();
        selectTab(tab);
        break;
      case SessionDetailTab::context:
        selectTab(tab);
        break;
    }
  });
  col->addWidget(tabs_, 0, Qt::AlignLeft);
  return new WindowDragArea(inner);
}

int SessionDetailsPage::lineCount() const {
  return session_.transcript && session_.transcript->nodes ? static_cast<int>(session_.transcript->nodes->size()) : 0;
}

// The current time is read once and stands in for a missing start or end, so a session with
// neither has equal ends. Minutes are not rolled into hours: a length of 3725 seconds reads "62m
// 5s".
QString SessionDetailsPage::metaLine() const {
  const QDateTime now = engine::wallNow();
  const QDateTime start = session_.startTime.value_or(now);
  const auto length = std::chrono::duration_cast<std::chrono::seconds>(
      sessionDuration(session_.startTime.value_or(now), session_.endTime.value_or(now)));
  const long long secs = length.count();
  return stampOf(start) + QStringLiteral("   |   ") + QString::number(secs / 60) + QStringLiteral("m ") +
         QString::number(secs % 60) + QStringLiteral("s   |   ") + QString::number(lineCount()) +
         QStringLiteral(" messages");
}

// Run at construction and after a rename. The summary line isn't updated by a timer, so for a
// session without an end time it shows the length as of the last call.
void SessionDetailsPage::refreshHeader() {
  title_->setTitle(session_.title);
  meta_->setText(metaLine());
}

// The single place where the visible pane changes. The transcript is refreshed before the switch,
// so callers must set the search text and the focused moment before calling this.
void SessionDetailsPage::selectTab(SessionDetailTab tab) {
  tab_ = tab;
  refreshTranscript();
  tabs_->setSelected(tab);
  panes_->setCurrentIndex(static_cast<int>(tab));
}

QWidget* SessionDetailsPage::pane(SessionDetailTab tab) const { return panes_->widget(static_cast<int>(tab)); }
QWidget* SessionDetailsPage::shownPane() const { return panes_->currentWidget(); }

// Does nothing when the page isn't inside a route.
void SessionDetailsPage::pop() {
  if (Route* route = Route::of(this)) route->pop();
}

// An empty value is valid and clears the review pane. The transcript is refreshed too, because its
// evidence times are derived from the review.
void SessionDetailsPage::setReview(std::optional<EvaluationReport> review) {
  review_ = std::move(review);
  refreshReviewPane();
  refreshTranscript();
}

// Collects the times of all dimensions in report order, converted to local time. Stamps that don't
// parse are skipped, and a moment cited by two dimensions appears twice.
std::vector<QDateTime> SessionDetailsPage::evidenceTimestamps() const {
  std::vector<QDateTime> out;
  if (!review_) return out;
  for (const EvaluationDimension& d : review_->dimensions)
    for (const QString& stamp : d.evidenceTimestamps)
      if (const auto at = parseIso8601(stamp)) out.push_back(at->toLocalTime());
  return out;
}

// Clears the search and sets the moment first, since selectTab passes both to the panel in one
// rebuild.
void SessionDetailsPage::openEvidence(const QDateTime& moment) {
  transcriptQuery_.clear();
  focusTime_ = moment;
  selectTab(SessionDetailTab::transcript);
}

// The panel got its lines and search callback at construction; here they are passed as null and
// empty, and only the search text, focused moment and evidence times carry new values.
void SessionDetailsPage::refreshTranscript() {
  if (transcript_)
    transcript_->rebuild(TranscriptPanelProps{nullptr, transcriptQuery_, {}, focusTime_, evidenceTimestamps()});
}

void SessionDetailsPage::refreshReviewPane() {
  if (!reviewPane_) return;
  // Deletion is deferred to the event loop, because this can run while an old view is still
  // handling an event. Only direct children are listed; anything nested goes with its parent.
  for (QWidget* old : reviewPane_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
  if (!review_) return;
  auto* tab = new SessionReviewTab(session_, *review_, [this](const QDateTime& at) { openEvidence(at); });
  reviewPane_->layout()->addWidget(tab);
  tab->show();
}

// "  Standup " is stored as "Standup". Blank or unchanged text ends here, leaving the old title on
// screen, since the label was never altered. Otherwise the header changes first and the store is
// told afterwards, so the user doesn't wait for it.
QCoro::Task<void> SessionDetailsPage::renameSession(QString text) {
  auto alive = engine::watch(this);
  const QString title = text.trimmed();
  if (title.isEmpty() || title == session_.title.value_or(QString())) co_return;
  session_.title = title;
  refreshHeader();
  auto renaming = store_.rename(title);
  co_await std::move(renaming);
}

// Suspends twice, for the question and for the removal, and checks after each that the page still
// exists. The page closes only when both copies are gone; in the other two outcomes it stays open
// and says which copy remained.
QCoro::Task<void> SessionDetailsPage::confirmDelete() {
  auto alive = engine::watch(this);
  const QString name = session_.title.value_or(QStringLiteral("Untitled Session"));
  auto ask = confirmDestructive(
      this, QStringLiteral("Delete session?"),
      QStringLiteral("\"") + name +
          QStringLiteral("\" and its transcript will be permanently deleted. This can't be undone."));
  const bool confirmed = co_await std::move(ask);
  if (!alive || !confirmed) co_return;
  auto removing = store_.remove();
  const SessionRecordStore::Deleted deleted = co_await std::move(removing);
  if (!alive) co_return;
  switch (deleted) {
    case SessionRecordStore::Deleted::both:
      pop();
      break;
    case SessionRecordStore::Deleted::keptForTheAccount:
      showInfoBar(this, InfoBarSeverity::error, QStringLiteral("Couldn't delete"),
                  QStringLiteral("The copy in your account could not be removed, so nothing was deleted. Check your "
                                 "connection and try again."),
                  5000);
      break;
    case SessionRecordStore::Deleted::keptLocally:
      showInfoBar(this, InfoBarSeverity::error, QStringLiteral("Couldn't delete"),
                  QStringLiteral("The session could not be removed from this computer. Try again."), 5000);
      break;
  }
}

// The dialog may return no value, which counts as not sent, so the thanks appear only for an
// explicit true.
QCoro::Task<void> SessionDetailsPage::showReportDialog() {
  auto alive = engine::watch(this);
  auto task = ReportDialog::show(this, session_);
  const std::optional<bool> sent = co_await std::move(task);
  if (alive && sent == true)
    showInfoBar(this, InfoBarSeverity::success, QStringLiteral("Reported"),
                QStringLiteral("Thanks -- the team will take a look."), 3000);
}

void SessionDetailsPage::copyFullTranscript() {
  // A non-zero count proves that both the transcript and its nodes are present, which the
  // dereferences below depend on.
  if (lineCount() == 0) return;
  QGuiApplication::clipboard()->setText(transcriptPlainText(*session_.transcript->nodes));
  showInfoBar(this, InfoBarSeverity::success, QStringLiteral("Copied"),
              QStringLiteral("Transcript copied to clipboard"), 2000);
}

// Builds the bytes before asking for a path, as the file extension comes from the build and a
// failed build should not first make the user pick a location. Every failure is thrown, so one
// handler logs it and shows the message.
QCoro::Task<void> SessionDetailsPage::exportSession(SessionExportFormat format) {
  auto alive = engine::watch(this);
  try {
    auto build = buildSessionExport(session_, format, format != SessionExportFormat::text);
    SessionExportResult result = co_await std::move(build);
    if (!alive) co_return;
    const QString name = safeExportFileName(session_) + QStringLiteral(".") + result.extension;
    auto pick = pickSaveFile(this, QStringLiteral("Export Session"), name, {result.extension},
                             result.extension.toUpper() + QStringLiteral(" file"));
    const std::optional<QString> path = co_await std::move(pick);
    // No path means the user closed the picker, which is not an error and gets no message. If the
    // page was destroyed while the picker was open, the file is still written and just the notice
    // is left out.
    if (!path) co_return;
    // QSaveFile writes to a temporary file and replaces the target on commit. A throw before that
    // point, for a short write for example, leaves an existing file of the same name untouched.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
    if (file.write(result.bytes) != result.bytes.size()) throw std::runtime_error(file.errorString().toStdString());
    if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
    if (alive)
      showInfoBar(this, InfoBarSeverity::success, QStringLiteral("Exported"),
                  QStringLiteral("Session exported successfully"), 2000);
  } catch (...) {
    engine::logFailure("Session export failed: ", std::current_exception());
    if (alive)
      showInfoBar(this, InfoBarSeverity::error, QStringLiteral("Couldn't export"),
                  QStringLiteral("The file could not be created. Try again."), 4000);
  }
}

void SessionDetailsPage::showExportMenu() {
  // The handlers hold a guarded pointer because a menu choice can arrive after the page has been
  // destroyed.
  QPointer<SessionDetailsPage> self(this);
  std::vector<MenuFlyoutItem> items;
  MenuFlyoutItem copy{HistoryIcons::copy, QStringLiteral("Copy transcript"), {}};
  // The item is listed even for an empty transcript, but then has no handler.
  if (lineCount() > 0)
    copy.onChosen = [self] {
      if (self) self->copyFullTranscript();
    };
  items.push_back(copy);
  const std::array<std::pair<SessionExportFormat, MenuFlyoutItem>, 3> formats{{
      {SessionExportFormat::text, {HistoryIcons::documentText, QStringLiteral("Text")}},
      {SessionExportFormat::pdf, {HistoryIcons::documentPdf, QStringLiteral("PDF")}},
      {SessionExportFormat::word, {Icons::document, QStringLiteral("Word")}},
  }};
  // Each pair is taken by copy because the table is const and the handler is added here.
  for (auto [format, item] : formats) {
    item.onChosen = [self, format] {
      if (self) engine::spawn(self->exportSession(format), "export session");
    };
    items.push_back(item);
  }
  showMenuFlyout(export_, std::move(items));
}

void SessionDetailsPage::showSessionMenu() {
  QPointer<SessionDetailsPage> self(this);
  std::vector<MenuFlyoutItem> items;
  items.push_back({HistoryIcons::flag, QStringLiteral("Report an issue"), [self] {
                     if (self) engine::spawn(self->showReportDialog(), "report session");
                   }});
  items.push_back({.separator = true});
  items.push_back({Icons::deleteIcon, QStringLiteral("Delete session"),
                   [self] {
                     if (self) engine::spawn(self->confirmDelete(), "delete session");
                   },
                   true});
  showMenuFlyout(menu_, std::move(items));
}

// Applies the lookup's findings to the page and returns the outcome to whoever waits on it. If the
// page has gone, nothing is applied and anything other than unavailable is reported as absent.
QCoro::Task<ReviewLookup> SessionDetailsPage::loadEvaluation() {
  auto alive = engine::watch(this);
  auto looking = store_.lookUpReview(session_.evaluationJson);
  SessionRecordStore::Review found = co_await std::move(looking);
  if (!alive) co_return found.lookup == ReviewLookup::unavailable ? ReviewLookup::unavailable : ReviewLookup::absent;
  if (found.storedJson) session_.evaluationJson = *found.storedJson;
  // Left as it was when the account wasn't asked, so a purely local answer doesn't erase an
  // earlier failure to reach the account.
  if (found.askedAccount) lookupUnavailable_ = found.lookup == ReviewLookup::unavailable;
  // The record's own review, or what the account said (none included) when it could be read.
  if (found.report || (found.askedAccount && found.lookup != ReviewLookup::unavailable))
    setReview(std::move(found.report));
  co_return found.lookup;
}

// Replaces the pending lookup, so a later press on Review waits for the new attempt. Code still
// waiting on the earlier one holds its own pointer to it.
std::shared_ptr<engine::SharedResult<ReviewLookup>> SessionDetailsPage::retryLookup() {
  pending_ = engine::SharedResult<ReviewLookup>::start(loadEvaluation());
  return pending_;
}

// The result is an error text for the dialog, or no value when the request went through. A missing
// sign-in is answered before anything is sent.
QCoro::Task<std::optional<QString>> SessionDetailsPage::runEvaluation() {
  auto alive = engine::watch(this);
  const std::optional<QString> token = historyServices().account.proxyToken();
  if (!token) co_return QStringLiteral("Sign in to have this session reviewed.");
  try {
    // Thrown inside the try block so that a session without an id ends in the general failure
    // message and in the log.
    if (!session_.id) throw std::runtime_error("the session has no id");
    const QString sessionId = *session_.id;
    auto request = historyServices().requestEvaluation(buildEvaluationPayload(session_), sessionId, *token);
    const QString json = co_await std::move(request);
    auto cache = store_.storeReview(json);
    const bool stored = co_await std::move(cache);
    if (alive) {
      // The session's copy follows the store and changes only if saving worked, but the review is
      // shown either way, so a failed save doesn't cost the user the result.
      if (stored) session_.evaluationJson = json;
      setReview(EvaluationReport::tryParse(json));
    }
    co_return std::nullopt;
  } catch (const BackendException& e) {
    co_return e.message();
  } catch (...) {
    engine::logFailure("Evaluation request failed: ", std::current_exception());
    co_return QStringLiteral("The review could not be completed. Check your connection and try again.");
  }
}

QCoro::Task<void> SessionDetailsPage::openReview() {
  auto alive = engine::watch(this);
  // A local copy of the pointer keeps this lookup alive during the wait, since retryLookup may
  // replace the member.
  auto lookup = pending_;
  auto waiting = lookup->wait();
  co_await waiting;
  if (!alive) co_return;
  if (review_) {
    selectTab(SessionDetailTab::review);
    co_return;
  }
  EvaluationDialog::Props props;
  props.canEvaluate = canEvaluate(session_);
  props.unavailable = lookupUnavailable_;
  // These lambdas are not coroutines themselves; they return tasks made by ordinary functions. A
  // coroutine lambda would read its captures from the closure object, which may be destroyed
  // before the coroutine resumes.
  props.retry = [this, alive]() -> QCoro::Task<ReviewLookup> {
    if (!alive) return absentLookup();
    return awaitLookup(retryLookup());
  };
  props.run = [this, alive]() -> QCoro::Task<std::optional<QString>> {
    if (!alive) return pageGone();
    return runEvaluation();
  };
  auto shown = EvaluationDialog::show(this, std::move(props));
  const std::optional<bool> result = co_await std::move(shown);
  // By the time a successful run returns to the dialog, runEvaluation has already filled the pane,
  // so only the switch is left. With any other result the user stays on the tab they came from.
  if (alive && result == true) selectTab(SessionDetailTab::review);
}
