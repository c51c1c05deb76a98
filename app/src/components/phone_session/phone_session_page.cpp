/*
 * Runs the screen for a live phone call: transcript on one side, suggested answers on the other.
 * The constructor builds the widgets once, then starts the core, the microphone transcript, the
 * end watch and a one-second clock; later changes go through the refresh methods, which copy state
 * into the widgets. Asking takes the unsent transcript, appends a turn and streams the answer into
 * it, with answering_ letting one run at a time. Coroutines and callbacks can outlive the page, so
 * they take a watch from core_ and test it before touching members. Leaving stops the audio,
 * saves, and only then navigates away.
 */
#include "components/phone_session/phone_session_page.h"

#include "account_readers.h"
#include "auth_state.h"
#include "cloud_sync.h"
#include "components/phone_session/phone_session_style.h"
#include "components/ui/app_dialog.h"
#include "components/ui/info_bar.h"
#include "components/ui/markdown_view.h"
#include "components/ui/premium_button.h"
#include "components/ui/pressable.h"
#include "components/ui/scroll_column.h"
#include "components/ui/spinner.h"
#include "components/ui/text_view.h"
#include "components/window/window_drag_area.h"
#include "core/core_stream.h"
#include "fonts_icons.h"
#include "main_window_ops.h"
#include "model/settings_writer.h"
#include "my_app.h"
#include "session_launcher.h"
#include "theme.h"

#include <engine/clock.h>
#include <engine/failure_log.h>
#include <engine/task.h>

#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

Q_LOGGING_CATEGORY(lcPhone, "vantrelle.phone", QtInfoMsg)

namespace {

using namespace phone_session_style;

// A rounded tile with an icon, as in the top bar and the answer header.
class IconTile : public QWidget {
 public:
  IconTile(char32_t icon, QWidget* parent = nullptr) : QWidget(parent), icon_(icon) {
    setFixedSize(kTileSize, kTileSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(AppColors::accent(), kTileFillOpacity));
    p.drawRoundedRect(rect(), kTileRadius, kTileRadius);
    paintIcon(p, icon_, rect(), kTileIconSize, AppColors::accentBright());
  }

 private:
  char32_t icon_;
};

class Dot : public QWidget {
 public:
  Dot(int size, QColor color, QWidget* parent = nullptr) : QWidget(parent), color_(color) { setFixedSize(size, size); }
  void setColor(QColor c) {
    color_ = c;
    update();
  }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(rect());
  }

 private:
  QColor color_;
};

// A painted box: fill, 1 px border, radius.
class CardBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::hairline(), 1));
    p.setBrush(AppColors::surface());
    // The half-pixel inset puts the 1 px pen in the middle of a pixel: on a 100 px box the line's
    // centre runs from 0.5 to 99.5, so the stroke fills whole pixels and is not cut at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
  }
};

// An indeterminate bar.
class ProgressBar : public QWidget {
 public:
  explicit ProgressBar(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(kBarWidth, kBarHeight);
    spin_.setSpinning(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::hairline());
    p.drawRoundedRect(rect(), kBarRadius, kBarRadius);
    const double t = spin_.phase();
    const double w = width() * kBarShare;
    p.setBrush(AppColors::accentBright());
    // The moving segment starts and ends outside the bar, so it is clipped to the bar's bounds.
    p.setClipRect(rect());
    // The left edge runs from -w at phase 0 to width() at phase 1. At 0.5 it is (width() - w) / 2,
    // which centres the segment; at both ends it is out of sight, so the jump back to the start
    // doesn't show.
    p.drawRoundedRect(QRectF(-w + t * (width() + w), 0, w, height()), kBarRadius, kBarRadius);
  }

 private:
  SpinnerPhase spin_{this, kBarPeriodMs};
};

// Holds the answer at the top left, at most kAnswerMaxWidth wide, as tall as its text at that width.
class AnswerHolder : public QWidget {
 public:
  // Takes the content as a child, which is also what lets refreshAnswer() find this holder again
  // through the content's parent.
  explicit AnswerHolder(QWidget* content) : content_(content) {
    content->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  // Room under the text for the box of a code block that ends the answer.
  static constexpr int kTail = 16;
  // Measures the text at the width relayout() will really give it. Both must use the same cap and
  // the same tail, or the scroll area would reserve a height that differs from the one laid out.
  int heightForWidth(int w) const override { return content_->heightForWidth(std::min(kAnswerMaxWidth, w)) + kTail; }
  // The hint follows the current width, so it changes on resize as well as when the text changes.
  QSize sizeHint() const override { return QSize(width(), heightForWidth(width())); }
  // The content's text changed: its height at the current width, and the scroll area told.
  void relayout() {
    const int w = std::min(kAnswerMaxWidth, width());
    content_->setGeometry(0, 0, w, content_->heightForWidth(w) + kTail);
    // Without this the parent layout would keep the height it had worked out for the earlier text.
    updateGeometry();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  QWidget* content_;
};

// The transcript header's icon button: two opposed arrows, muted.
class SwapButton : public Pressable {
 public:
  explicit SwapButton(std::function<void()> onPressed, QWidget* parent = nullptr) : Pressable(parent) {
    setFixedSize(kSwapSize, kSwapSize);
    setOnPressed(std::move(onPressed));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered()) {
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(AppColors::textMuted(), kSwapHoverOpacity));
      p.drawRoundedRect(rect(), kSwapRadius, kSwapRadius);
    }
    QFont f = kSwapGlyph.font();
    p.setFont(f);
    p.setPen(AppColors::textMuted());
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("\u21C4"));
  }
};

}  // namespace

// The answer-length and answer-format pills.
class AnswerToggle : public Pressable {
 public:
  explicit AnswerToggle(QWidget* parent = nullptr) : Pressable(parent) {
    setFixedHeight(kToggleHeight);
    setAttribute(Qt::WA_Hover);
  }
  // Replaces the whole state of the pill in one call, handler included. An icon of 0 means none,
  // and then neither the size hint nor the painting leaves room for one.
  void set(QString label, bool lit, QString tooltip, std::function<void()> onPressed, char32_t icon = 0) {
    label_ = std::move(label);
    icon_ = icon;
    lit_ = lit;
    setToolTip(tooltip);
    setOnPressed(std::move(onPressed));
    // The width depends on the label and the icon, so the layout has to ask for the size hint
    // again.
    updateGeometry();
    update();
  }
  const QString& label() const { return label_; }
  bool lit() const { return lit_; }
  QSize sizeHint() const override {
    const QFontMetricsF fm(kToggleLabel.font());
    const int icon = icon_ ? int(kToggleIconSize + kToggleIconGap) : 0;
    // Rounded up so that a fraction of a pixel can't cut the label: a text 41.3 px wide counts as
    // 42, plus the padding on both sides and the icon's room. paintEvent() takes off the same
    // amounts, so the two must change together.
    return QSize(int(std::ceil(fm.horizontalAdvance(label_))) + 2 * kTogglePad + icon, kToggleHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hovered() ? AppColors::border() : AppColors::hairline(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kToggleRadius, kToggleRadius);
    const QColor ink = lit_ ? AppColors::textSecondary() : AppColors::textTertiary();
    QRectF text = QRectF(rect()).adjusted(kTogglePad, 0, -kTogglePad, 0);
    if (icon_) {
      paintIcon(p, icon_, QRectF(text.left(), (height() - kToggleIconSize) / 2.0, kToggleIconSize, kToggleIconSize),
                kToggleIconSize, ink);
      // The label is centred in what is left beside the icon, not in the whole pill.
      text.setLeft(text.left() + kToggleIconSize + kToggleIconGap);
    }
    p.setFont(kToggleLabel.font());
    p.setPen(ink);
    p.drawText(text, Qt::AlignCenter, label_);
  }

 private:
  QString label_;
  char32_t icon_ = 0;
  bool lit_ = false;
};

// The transcript's live dot: success on an even revision, muted on an odd one, turning between them.
class LiveDot : public QWidget {
 public:
  explicit LiveDot(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(kPulseDotSize, kPulseDotSize);
    anim_.setDuration(kPulseDotMs);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  void setRevision(int revision) {
    // Only the parity of the revision matters: 4 gives 0.0 and 5 gives 1.0, while going from 4 to
    // 6 leaves the target as it is and returns below.
    const double target = revision % 2 == 0 ? 0.0 : 1.0;
    if (target == target_) return;
    target_ = target;
    anim_.stop();
    anim_.setStartValue(value());
    anim_.setEndValue(target);
    anim_.start();
  }
  // Position between the two colours: 0 is success, 1 is muted. With no animation running it is
  // the target itself.
  double value() const {
    return anim_.state() == QAbstractAnimation::Running ? anim_.currentValue().toDouble() : target_;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor a = AppColors::success(), b = AppColors::textMuted();
    const double t = value();
    // Each channel is mixed on its own: with red at 0.2 in one colour and 0.6 in the other, a t of
    // 0.25 gives 0.3.
    QColor c = QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(rect());
  }

 private:
  QVariantAnimation anim_;
  double target_ = 0;
};

// Minutes and seconds, each padded to two digits, with no hours part: 75 s gives 01:15, 3725 s
// gives 62:05 and 6000 s gives 100:00. A negative span, as after the clock is set back, counts as
// 00:00.
QString formatElapsed(std::chrono::seconds elapsed) {
  const long long total = std::max<long long>(0, elapsed.count());
  return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

// The dependencies of the running program. The window manager and the database are looked up at
// each call, not held from here on.
PhoneSessionPage::Deps PhoneSessionPage::Deps::real() {
  Deps d;
  d.scheduler = HudScheduler::real();
  d.windowManager = [] { return mainWindowManager(); };
  d.database = [] { return currentDatabase(); };
  d.syncOnFinish = [](Session s, bool upload) { return syncFinishedSession(std::move(s), upload); };
  d.makeLlm = [] { return std::make_unique<answers::LlmService>(); };
  // Without an AuthState both account fields keep their defaults.
  if (AuthState* auth = AuthState::instance()) {
    d.account = auth;
    d.accountToken = AccountReaders::signedIn().proxyToken;
  }
  d.showNotice = [](QWidget* context, QString title, QString message) {
    return showNoticeDialog(context, std::move(title), std::move(message));
  };
  // Walks up the page's ancestors to the MyApp that holds it and shows its root. If there is none,
  // the page's own route is popped, and with no route either nothing happens.
  d.goRoot = [](QWidget* page) {
    for (QWidget* w = page->parentWidget(); w; w = w->parentWidget()) {
      if (auto* app = qobject_cast<MyApp*>(w)) {
        app->showRoot();
        return;
      }
    }
    if (Route* route = Route::of(page)) route->pop();
  };
  return d;
}

// The live page is made through a registered factory, so this has to run before a phone page is
// asked for. The factory returns a page with no parent.
void registerPhoneSessionPage() {
  setPhoneSessionPageFactory([](LivePageArgs args) -> QWidget* {
    return new PhoneSessionPage(std::move(args), PhoneSessionPage::Deps::real());
  });
}

// args_ and deps_ are moved into first and core_ is then built from the members, not from the
// emptied parameters; that holds only while both are declared ahead of core_. The widgets must
// exist before the core and the pipeline start, because their callbacks write into them.
PhoneSessionPage::PhoneSessionPage(LivePageArgs args, Deps deps, QWidget* parent)
    : QWidget(parent),
      args_(std::move(args)),
      deps_(std::move(deps)),
      core_(args_, LiveSessionCore::Deps::of(deps_), {.singleMicrophone = true, .endWatchFailed = "Call end watch failed: "},
            lcPhone()) {
  setObjectName(QStringLiteral("phoneSessionPage"));
  // Falls back to the real service when no factory is given, so llm_ isn't left null for want of
  // one.
  llm_ = deps_.makeLlm ? deps_.makeLlm() : std::make_unique<answers::LlmService>();
  setFocusPolicy(Qt::StrongFocus);
  build();
  // One focus scope: Enter asks whichever of the page's controls holds the focus, before that
  // control sees the key.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), this);
    // Active while the focus is on the page or on one of its children, which is why showEvent()
    // takes the focus.
    enter->setContext(Qt::WidgetWithChildrenShortcut);
    connect(enter, &QShortcut::activated, this, [this] {
      // Enter goes past the ask button and its disabled state, so the exit is tested here as well.
      if (!core_.exiting()) engine::spawn(ask(), "ask");
    });
  }

  core_.start(this);
  engine::spawn(startPipeline(), "phone transcript");
  core_.startSessionEndWatch();
  // Each timer fires into elapsedTimerFired(), which arms the next. The watch is tested before the
  // member call, since a timer may come due when the page is gone.
  elapsedTimer_ = deps_.scheduler->startTimer(1000, [this, alive = core_.watch()] {
    if (alive) elapsedTimerFired();
  });
  // First fill of the widgets, and the point where the footer buttons get their handlers.
  refresh();
}

PhoneSessionPage::~PhoneSessionPage() { dispose(); }

void PhoneSessionPage::elapsedTimerFired() {
  if (disposed_) return;
  // Worked out afresh from the start time rather than counted up, so late or missed ticks add no
  // drift: if a tick comes after 3 s instead of 1, the display simply moves on by 3.
  elapsed_ = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::milliseconds(core_.startedAt().msecsTo(engine::wallNow())));
  refreshTopBar();
  // The new id replaces the spent one, so that dispose() cancels the timer that is really pending.
  elapsedTimer_ = deps_.scheduler->startTimer(1000, [this, alive = core_.watch()] {
    if (alive) elapsedTimerFired();
  });
}

// ---- the pipeline --------------------------------------------------------------------------------

QCoro::Task<void> PhoneSessionPage::startPipeline() {
  // Taken before anything can fail, because both the error callback and the catch block need it to
  // tell whether the page still stands.
  auto alive = core_.watch();
  try {
    core_.listenTranscript(
        answers::unwrapCore(args_.handle->startMicOnly()),
        [this, alive](std::exception_ptr error) {
          // Logged ahead of the watch test, so a failure that arrives after the page has gone
          // still reaches the log.
          engine::logFailure("Phone ASR error: ", error);
          if (!alive) return;
          // Once set, the warning takes the live dot's place in the transcript header, with this
          // text as its tooltip.
          pipelineError_ = answers::failureText(error);
          refresh();
        });
    qCInfo(lcPhone) << "phone pipeline started";
  } catch (...) {
    engine::logFailure("Failed to start phone pipeline: ", std::current_exception());
    if (alive) {
      pipelineError_ = answers::failureText(std::current_exception());
      refresh();
    }
  }
  co_return;
}

// The bump rebuilds the transcript and flips the live dot; the scroll is asked for afterwards so
// that it reaches the end of the new content.
void PhoneSessionPage::transcriptChanged() {
  bumpRevision();
  scrollToBottom();
}

QCoro::Task<void> PhoneSessionPage::tellSessionEnded() {
  // With no notice function supplied, the end of the call passes without a dialog.
  if (!deps_.showNotice) co_return;
  auto telling = deps_.showNotice(this, QString::fromUtf8(kCallEndedTitle), QString::fromUtf8(kCallEndedMessage));
  co_await std::move(telling);
}

// ---- answers -------------------------------------------------------------------------------------

QCoro::Task<void> PhoneSessionPage::ask() {
  if (disposed_ || core_.exiting()) co_return;
  // Tested before takeUnsent(), so a press during an answer is refused without touching the text
  // still waiting to be asked about.
  if (answering_) {
    showNotice(QString::fromUtf8(kNoticeStillAnswering));
    co_return;
  }
  const QString unsent = live().takeUnsent();
  // Text made up only of whitespace counts as nothing new, so no turn is added and no request is
  // sent.
  if (unsent.trimmed().isEmpty()) {
    showNotice(QString::fromUtf8(kNoticeNothingNew));
    co_return;
  }
  auto node = std::make_shared<TranscriptNode>(unsent, ResponseMode::answer);
  node->createdAt = engine::wallNow();
  // Set before the first await, so a second press or Enter meets it while this answer is still
  // streaming.
  answering_ = true;
  // The node is shared from here on: the stream writes into it and refreshAnswer() reads it as the
  // last turn.
  core_.turns().append(node);
  refresh();
  qCInfo(lcPhone) << "answer asked" << core_.turns().size();
  auto streaming = stream(node);
  co_await std::move(streaming);
}

QCoro::Task<void> PhoneSessionPage::retry(std::shared_ptr<TranscriptNode> node) {
  // Asks again with the same node, so the turn keeps its question and its place and no second turn
  // is appended.
  if (answering_ || disposed_ || !node) co_return;
  answering_ = true;
  // Both fields have to change before the refresh: with no text yet, a cleared error and
  // generating set move the view from the failure to the progress bar.
  node->error.reset();
  node->generating = true;
  refresh();
  auto streaming = stream(node);
  co_await std::move(streaming);
}

QCoro::Task<void> PhoneSessionPage::stream(std::shared_ptr<TranscriptNode> node) {
  // Shared by ask() and retry(), which set answering_ beforehand. The node is held by value, so it
  // lasts for the whole coroutine whatever becomes of the turn list.
  auto alive = core_.watch();
  std::exception_ptr failure;
  try {
    // history_ holds only the turns that finished earlier, and the current question is passed on
    // its own beside it.
    engine::Stream<QString> answer =
        llm_->streamResponse(*args_.config, history_, ResponseMode::answer, node->question);
    LiveSessionCore::AnswerPublishing publishing;
    // Runs for each published piece of the answer, and refreshes only the answer box, since the
    // transcript and the footer don't change with it.
    publishing.published = [this] {
      ++answerPublishes_;
      refreshAnswer();
    };
    auto reading = core_.readAnswer(std::move(answer), node, std::move(publishing));
    std::optional<QString> text = co_await std::move(reading);
    // The page may have been destroyed during the await, so the watch is read before any member.
    if (!alive || !text) co_return;
  } catch (...) {
    // Kept for the code below, so that the failure path reads in order outside the handler.
    failure = std::current_exception();
  }
  if (failure) {
    engine::logFailure("Phone answer failed: ", failure);
    // Logging needs nothing from the page; everything after this line does.
    if (!alive) co_return;
    node->generating = false;
    // The history is left alone on this path, so a failed turn is not sent as context with later
    // questions. If some text had arrived before the failure, refreshAnswer() goes on showing that
    // text.
    node->error = answers::failureText(failure);
    answering_ = false;
    refresh();
    co_return;
  }
  node->generating = false;
  answering_ = false;
  refresh();
  // Added only after success, and so exactly once per finished answer, also when it took a retry
  // to get it.
  history_ += node->toContextString();
  qCInfo(lcPhone) << "answer finished" << node->answer.value_or(QString()).size() << "chars";
  // Comes after the node is marked as finished and the history is extended, so the checkpoint sees
  // the turn complete.
  core_.checkpoint();
}

void PhoneSessionPage::bumpRevision() {
  ++revision_;
  refreshTranscript();
}

void PhoneSessionPage::scrollToBottom() {
  QPointer<QScrollArea> scroll = transcriptScroll_;
  // The transcript has just been rebuilt, and the scroll bar's maximum is right only once the new
  // column is laid out; hence the wait for a frame. The callback holds a guarded pointer, as the
  // scroll area may be deleted in the meantime.
  deps_.scheduler->afterFrame([scroll] {
    if (scroll) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  });
}

// ---- ending --------------------------------------------------------------------------------------

QCoro::Task<void> PhoneSessionPage::saveAndExit() {
  auto alive = core_.watch();
  // If beginExit() refuses, nothing is stopped or saved. Both end buttons lead here, so this test
  // keeps a second press from starting another save.
  if (disposed_ || !core_.beginExit()) co_return;
  // The audio stops before the save, so the transcript isn't growing while it is being written.
  if (args_.handle) args_.handle->stop();
  auto saving = saveSession();
  const bool saved = co_await std::move(saving);
  // The save may outlast the page, so nothing is touched after the await unless the watch holds.
  if (!alive) co_return;
  if (!saved) {
    // The call stays on screen with the failure and its retry; nothing is dropped.
    core_.cancelExit();
    co_return;
  }
  qCInfo(lcPhone) << "call left";
  // Last step, since leaving may take this page down.
  if (deps_.goRoot) deps_.goRoot(this);
}

void PhoneSessionPage::beforeCloseSave() {
  // The audio stops before the record is taken, so nothing heard after it goes unsaved.
  if (!core_.exiting() && args_.handle) args_.handle->stop();
}

// May run more than once: the destructor calls it too, and the flag makes a later call do nothing.
// The flag is set first, so that a refresh or a timer set off by the steps below finds the page
// already closed.
void PhoneSessionPage::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (elapsedTimer_) deps_.scheduler->cancelTimer(*elapsedTimer_);
  elapsedTimer_.reset();
  core_.dispose();
  if (args_.handle) args_.handle->stop();
}

// ---- views ---------------------------------------------------------------------------------------

void PhoneSessionPage::build() {
  // Top bar.
  auto* bar = new QWidget();
  // Makes the widgets once. State-dependent text, visibility and most handlers are left to the
  // refresh methods, and the margins that depend on the window's width to placeContent().
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(kTopBarMargins);
  row->setSpacing(0);
  row->addWidget(new IconTile(Icons::phone), 0, Qt::AlignVCenter);
  row->addSpacing(kTitleGap);
  title_ = new TextView({}, kTitle.withColor(AppColors::textPrimary()));
  title_->setSingleLine(true);
  row->addWidget(title_, 0, Qt::AlignVCenter);
  row->addSpacing(kLiveGap);
  row->addWidget(new Dot(kLiveDotSize, AppColors::success()), 0, Qt::AlignVCenter);
  row->addSpacing(kLiveLabelGap);
  row->addWidget(new TextView(QStringLiteral("Live"), kStatus.withColor(AppColors::textSecondary())), 0,
                 Qt::AlignVCenter);
  row->addSpacing(kElapsedGap);
  elapsedText_ = new TextView(formatElapsed(elapsed_), kStatus.withColor(AppColors::textSecondary()));
  elapsedText_->setObjectName(QStringLiteral("phoneElapsed"));
  row->addWidget(elapsedText_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  PremiumButtonProps endCall;
  endCall.label = QStringLiteral("End call");
  endCall.variant = PremiumButtonVariant::secondary;
  endCall.onPressed = [this] { engine::spawn(saveAndExit(), "end call"); };
  endCallButton_ = new PremiumButton(endCall);
  endCallButton_->setObjectName(QStringLiteral("phoneEndCall"));
  row->addWidget(endCallButton_, 0, Qt::AlignVCenter);
  // The top bar, the transcript panel and the answer area are plain children of the page with no
  // layout around them; placeContent() sets their geometry.
  topBar_ = new WindowDragArea(bar, this);
  topBar_->setFixedHeight(kTopBarHeight);

  // Transcript panel.
  transcriptPanel_ = new QWidget(this);
  auto* tcol = new QVBoxLayout(transcriptPanel_);
  tcol->setContentsMargins(0, 0, 0, 0);
  tcol->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(kTranscriptHeaderMargins);
  header->setSpacing(0);
  header->addWidget(
      new TextView(QStringLiteral("Live transcript"), kTranscriptTitle.withColor(AppColors::textPrimary())), 0,
      Qt::AlignVCenter);
  header->addStretch(1);
  auto* swap = new SwapButton([this] { swapSpeakers(); });
  swap->setObjectName(QStringLiteral("phoneSwap"));
  swap->setToolTip(QStringLiteral("Swap who is who"));
  header->addWidget(swap, 0, Qt::AlignVCenter);
  header->addSpacing(kSwapGap);
  liveDot_ = new LiveDot();
  header->addWidget(liveDot_, 0, Qt::AlignVCenter);
  // An empty widget that holds the icon's place in the header and carries its tooltip. The page's
  // own paintEvent() draws the icon there.
  warning_ = new QWidget();
  warning_->setFixedSize(kWarningSize, kWarningSize);
  header->addWidget(warning_, 0, Qt::AlignVCenter);
  tcol->addLayout(header);
  transcriptScroll_ = new ScrollColumn();
  tcol->addWidget(transcriptScroll_, 1);

  // Answer area.
  answerArea_ = new QWidget(this);
  auto* acol = new QVBoxLayout(answerArea_);
  acol->setSpacing(0);
  auto* ahead = new QHBoxLayout();
  ahead->setSpacing(0);
  ahead->addWidget(new IconTile(Icons::lightbulb), 0, Qt::AlignVCenter);
  ahead->addSpacing(kTitleGap);
  ahead->addWidget(new TextView(QStringLiteral("Suggested answer"), kAnswerTitle.withColor(AppColors::textPrimary())),
                   0, Qt::AlignVCenter);
  ahead->addStretch(1);
  generating_ = new TextView(QStringLiteral("Generating"), kGenerating.withColor(AppColors::accentBright()));
  ahead->addWidget(generating_, 0, Qt::AlignVCenter);
  lengthToggle_ = new AnswerToggle();
  lengthToggle_->setObjectName(QStringLiteral("phoneLength"));
  ahead->addWidget(lengthToggle_, 0, Qt::AlignVCenter);
  ahead->addSpacing(kToggleGap);
  formatToggle_ = new AnswerToggle();
  formatToggle_->setObjectName(QStringLiteral("phoneFormat"));
  ahead->addWidget(formatToggle_, 0, Qt::AlignVCenter);
  acol->addLayout(ahead);
  acol->addSpacing(kAnswerHeaderGap);
  answerCard_ = new CardBox();
  answerBox_ = new QVBoxLayout(answerCard_);
  acol->addWidget(answerCard_, 1);
  acol->addSpacing(kAnswerFooterGap);
  saveError_ = new InfoBar({.severity = InfoBarSeverity::error, .title = QString::fromUtf8(kSaveFailedTitle)});
  saveError_->setObjectName(QStringLiteral("phoneSaveError"));
  // The bar sits in a box that also holds the gap below it, so hiding the box removes both.
  // refreshSaveFailure() reaches the box as the bar's parent.
  auto* saveErrorBox = new QWidget();
  auto* saveErrorColumn = new QVBoxLayout(saveErrorBox);
  saveErrorColumn->setContentsMargins(0, 0, 0, kSaveErrorGap);
  saveErrorColumn->addWidget(saveError_);
  saveErrorBox->hide();
  acol->addWidget(saveErrorBox);
  noticeText_ = new TextView({}, kNotice.withColor(AppColors::textTertiary()));
  noticeText_->setObjectName(QStringLiteral("phoneNotice"));
  acol->addWidget(noticeText_);
  // The gap is a widget rather than layout spacing so that it can be hidden along with the notice.
  noticeGap_ = new QWidget();
  noticeGap_->setFixedHeight(kNoticeGap);
  acol->addWidget(noticeGap_);
  auto* foot = new QHBoxLayout();
  foot->setSpacing(kFooterGap);
  // Made without a handler; refreshFooter() sets it and takes it away as the state changes.
  askButton_ = new PremiumButton({.label = QStringLiteral("Get Answer"), .icon = Icons::lightning, .expand = true});
  askButton_->setObjectName(QStringLiteral("phoneAsk"));
  askButton_->setFixedHeight(kFooterHeight);
  foot->addWidget(askButton_, 1);
  endButton_ = new PremiumButton({.label = QStringLiteral("End"), .variant = PremiumButtonVariant::quietDanger});
  endButton_->setObjectName(QStringLiteral("phoneEnd"));
  endButton_->setFixedSize(kEndWidth, kFooterHeight);
  foot->addWidget(endButton_);
  acol->addLayout(foot);
}

int PhoneSessionPage::transcriptWidth() const {
  return width() >= kWideWindow ? kTranscriptWidthWide : kTranscriptWidth;
}

// Stacks the transcript over the answer in a narrow window and puts them side by side otherwise.
// One pixel is left free below the top bar and between the two panels, and paintEvent() draws its
// dividing lines in those gaps.
void PhoneSessionPage::placeContent() {
  const int w = width(), h = height();
  topBar_->setGeometry(0, 0, w, kTopBarHeight);
  const int top = kTopBarHeight + 1;
  stacked_ = w < kStackedBelow;
  // The casts rely on build() having given the answer area a QVBoxLayout.
  auto* acol = static_cast<QVBoxLayout*>(answerArea_->layout());
  if (stacked_) {
    const int below = top + kStackedTranscriptHeight + 1;
    transcriptPanel_->setGeometry(0, top, w, kStackedTranscriptHeight);
    // In a window smaller than the fixed parts the remainder would be negative, so it is held at
    // 0. The same goes for the sizes in the other branch.
    answerArea_->setGeometry(0, below, w, std::max(0, h - below));
    acol->setContentsMargins(kAnswerMarginsStacked);
    answerBox_->setContentsMargins(kAnswerPaddingStacked);
  } else {
    const int tw = transcriptWidth();
    transcriptPanel_->setGeometry(0, top, tw, std::max(0, h - top));
    answerArea_->setGeometry(tw + 1, top, std::max(0, w - tw - 1), std::max(0, h - top));
    acol->setContentsMargins(kAnswerMargins);
    answerBox_->setContentsMargins(kAnswerPadding);
  }
  // The dividing lines and the panel's fill belong to the page, so moving the children calls for
  // repainting the page itself.
  update();
}

void PhoneSessionPage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  placeContent();
}

void PhoneSessionPage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Enter works through a shortcut that needs the focus inside the page, so the page takes it as
  // soon as it is shown.
  setFocus(Qt::OtherFocusReason);
}

void PhoneSessionPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::canvas());
  // The panel doesn't fill its own background; the page paints it here, beneath the children.
  p.fillRect(transcriptPanel_->geometry(), AppColors::surface());
  p.fillRect(QRect(0, kTopBarHeight, width(), 1), AppColors::hairline());
  if (stacked_)
    p.fillRect(QRect(0, transcriptPanel_->geometry().bottom() + 1, width(), 1), AppColors::hairline());
  else
    p.fillRect(QRect(transcriptPanel_->geometry().right() + 1, kTopBarHeight + 1, 1, height() - kTopBarHeight - 1),
               AppColors::hairline());
  if (pipelineError_ && warning_->isVisible()) {
    // The placeholder sits inside nested widgets, so its corner is mapped to the page's
    // coordinates before the icon is drawn.
    const QRect r(warning_->mapTo(this, QPoint(0, 0)), warning_->size());
    paintIcon(p, Icons::warning, r, kWarningSize, AppColors::danger());
  }
}

void PhoneSessionPage::refresh() {
  // Late callbacks may still ask for a refresh after dispose(), and they end here.
  if (disposed_) return;
  refreshTopBar();
  refreshTranscript();
  refreshAnswerHeader();
  refreshAnswer();
  refreshSaveFailure();
  refreshFooter();
}

void PhoneSessionPage::refreshTopBar() {
  title_->setText(args_.config->title);
  elapsedText_->setText(formatElapsed(elapsed_));
}

// Rebuilds the column from all segments each time instead of patching it, so changed text, a
// swapped speaker or a finalized segment needs no handling of its own. The cost grows with the
// length of the call.
void PhoneSessionPage::refreshTranscript() {
  liveDot_->setRevision(revision_);
  liveDot_->setVisible(!pipelineError_);
  warning_->setVisible(bool(pipelineError_));
  warning_->setToolTip(pipelineError_.value_or(QString()));
  auto* body = new QWidget();
  body->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(kTranscriptMargins);
  col->setSpacing(0);
  const auto& segments = live().segments();
  if (segments.empty()) {
    col->addSpacing(kListeningGap);
    col->addWidget(
        new TextView(QStringLiteral("Listening to the call…"), kListening.withColor(AppColors::textMuted())));
  }
  for (const LiveSegment& s : segments) {
    // A segment has two looks: the candidate's is labelled YOU and indented, and any other
    // speaker's is labelled INTERVIEWER and starts at the left.
    const bool you = s.speaker == Speaker::candidate;
    auto* u = new QWidget();
    auto* ucol = new QVBoxLayout(u);
    ucol->setContentsMargins(you ? kYouIndent : 0, kUtteranceGap, 0, 0);
    ucol->setSpacing(kSpeakerGap);
    auto* labelRow = new QHBoxLayout();
    labelRow->setSpacing(kSpeakerDotGap);
    const TextStyle ls = kSpeaker.withColor(you ? AppColors::accentBright() : AppColors::danger());
    labelRow->addWidget(new TextView(you ? QStringLiteral("YOU") : QStringLiteral("INTERVIEWER"), ls));
    // A segment that isn't final yet carries a dot, and its text below is drawn muted.
    if (!s.finalized) labelRow->addWidget(new Dot(kPartialDotSize, AppColors::accent()), 0, Qt::AlignVCenter);
    labelRow->addStretch(1);
    ucol->addLayout(labelRow);
    ucol->addWidget(
        new TextView(s.text, kUtterance.withColor(s.finalized ? AppColors::textSecondary() : AppColors::textMuted())));
    col->addWidget(u);
  }
  col->addStretch(1);
  // Deleted at once, so the old column has left the layout before the new one goes in. On the
  // first call the pointer has to be null, which makes the delete do nothing.
  delete transcriptBody_;
  transcriptScroll_->column()->addWidget(body);
  transcriptBody_ = body;
  // The warning icon is painted by the page, so a change of its visibility needs a repaint here.
  update();
}

void PhoneSessionPage::refreshAnswerHeader() {
  const LaunchConfig& c = *args_.config;
  // The Generating label and the two pills share one place in the header: the label shows while an
  // answer runs, the pills when none does.
  generating_->setVisible(answering_);
  lengthToggle_->setVisible(!answering_);
  formatToggle_->setVisible(!answering_);
  const bool detailed = c.answerLength == AnswerLength::detailed;
  // Label, tooltip and colour all come from the configuration, so after a toggle changes it this
  // method must run again for the pill to follow.
  lengthToggle_->set(label(c.answerLength), detailed,
                     detailed ? QStringLiteral("Answers come back long. Click for short.")
                              : QStringLiteral("Answers come back short. Click for long."),
                     [this] { toggleAnswerLength(); });
  const bool points = c.answerFormat == AnswerFormat::points;
  formatToggle_->set(points ? QStringLiteral("Points") : QStringLiteral("Prose"), points,
                     points ? QStringLiteral("Answers come back as points. Click for paragraphs.")
                            : QStringLiteral("Answers come back as paragraphs. Click for points."),
                     [this] { toggleAnswerFormat(); }, points ? Icons::bulletList : Icons::alignLeft);
}

void PhoneSessionPage::refreshAnswer() {
  const auto& asked = core_.turns();
  std::shared_ptr<TranscriptNode> turn = asked.isEmpty() ? nullptr : asked.back();
  // An answer of only whitespace counts as no text, so the progress bar stays until something
  // readable has arrived.
  const bool hasText = turn && turn->answer && !turn->answer->trimmed().isEmpty();
  QString kind;
  // The order of the tests decides mixed cases. While generating with no text the kind is
  // progress, and the first readable text turns it into answer. An error with no text is failed,
  // but an error after partial text remains answer. A turn that ended with neither text nor error
  // falls back to idle.
  if (!turn || (!turn->generating && !hasText && !turn->error))
    kind = QStringLiteral("idle");
  else if (turn->error && !hasText)
    kind = QStringLiteral("failed");
  else if (turn->generating && !hasText)
    kind = QStringLiteral("progress");
  else
    kind = QStringLiteral("answer");

  // The content is kept while the kind stays the same, so a streaming answer doesn't lose its
  // scroll position with every piece. A failure is rebuilt each time because its message and the
  // turn its button retries may be different ones.
  if (kind != answerKind_ || kind == QLatin1String("failed")) {
    if (answerContent_) {
      answerContent_->hide();
      // Not deleted directly: pressing the retry button runs retry() up to its first await, and
      // the refresh in there gets here while that button, a child of this content, is still
      // handling the press.
      answerContent_->deleteLater();
    }
    // These all point into the content being discarded, so they are cleared before the branch
    // below sets the ones it needs.
    answerContent_ = nullptr;
    markdown_ = nullptr;
    markdownScroll_ = nullptr;
    retryButton_ = nullptr;
    answerKind_ = kind;
    auto* content = new QWidget();
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (kind == QLatin1String("idle")) {
      col->addWidget(new TextView(QString::fromUtf8(kAskIdle), kIdle.withColor(AppColors::textMuted())));
      col->addStretch(1);
    } else if (kind == QLatin1String("failed")) {
      col->addWidget(new TextView(QString::fromUtf8(kAskFailed), kFailed.withColor(AppColors::danger())));
      col->addSpacing(kFailedDetailGap);
      col->addWidget(new TextView(*turn->error, kFailedDetail.withColor(AppColors::textTertiary())));
      col->addSpacing(kRetryGap);
      // The handler holds the turn itself, so it retries the one shown even if the list changes
      // later.
      retryButton_ = new PremiumButton({.onPressed = [this, turn] { engine::spawn(retry(turn), "ask again"); },
                                        .label = QStringLiteral("Ask again"),
                                        .variant = PremiumButtonVariant::secondary});
      retryButton_->setObjectName(QStringLiteral("phoneRetry"));
      col->addWidget(retryButton_, 0, Qt::AlignLeft);
      col->addStretch(1);
    } else if (kind == QLatin1String("progress")) {
      col->addSpacing(kBarGap);
      col->addWidget(new ProgressBar(), 0, Qt::AlignLeft);
      col->addStretch(1);
    } else {
      auto* scroll = new ScrollColumn();
      markdownScroll_ = scroll;
      markdown_ = new MarkdownView(MarkdownStyle::reading);
      markdown_->setObjectName(QStringLiteral("phoneAnswer"));
      scroll->column()->addWidget(new AnswerHolder(markdown_));
      col->addWidget(markdownScroll_, 1);
    }
    answerBox_->addWidget(content);
    answerContent_ = content;
    content->show();
  }
  if (markdown_ && turn) {
    // Runs on each refresh, not just after a rebuild; this is how newly streamed text gets into
    // the kept view.
    markdown_->setMarkdown(turn->answer.value_or(QString()).trimmed());
    // The text can be selected only once it has stopped changing.
    markdown_->setSelectable(!turn->generating);
    // The parent is the AnswerHolder that took the view in above. New text changes its height, so
    // it has to be laid out again.
    if (auto* holder = static_cast<AnswerHolder*>(markdown_->parentWidget())) holder->relayout();
  }
}

void PhoneSessionPage::refreshSaveFailure() {
  const std::optional<QString>& failure = core_.saveFailure();
  saveError_->parentWidget()->setVisible(failure.has_value());
  // A failure already on show isn't rebuilt, so its retry button isn't replaced by unrelated
  // refreshes.
  if (!failure || failure == shownSaveFailure_) {
    // Forgotten once the failure clears, so that the same message coming back later is shown
    // afresh.
    if (!failure) shownSaveFailure_.reset();
    return;
  }
  shownSaveFailure_ = failure;
  auto* retry = new PremiumButton({.onPressed = [this] { core_.retrySave(); },
                                   .label = QString::fromUtf8(kSaveRetry),
                                   .variant = PremiumButtonVariant::secondary});
  retry->setObjectName(QStringLiteral("phoneSaveRetry"));
  saveError_->rebuild({.severity = InfoBarSeverity::error,
                       .title = QString::fromUtf8(kSaveFailedTitle),
                       .message = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(kSaveFailedMessage), *failure),
                       .actions = {retry}});
}

void PhoneSessionPage::refreshFooter() {
  const std::optional<QString>& notice = core_.notice();
  noticeText_->setVisible(bool(notice));
  noticeGap_->setVisible(bool(notice));
  noticeText_->setText(notice.value_or(QString()));
  // Starts from the button's present props, so the icon, the variant and the rest set in build()
  // carry over.
  PremiumButtonProps ap = askButton_->props();
  ap.label = answering_ ? QStringLiteral("Answering...") : QStringLiteral("Get Answer");
  ap.loading = answering_;
  // An empty handler while answering or exiting leaves the button with nothing to run; the next
  // refresh after that puts it back.
  ap.onPressed = answering_ || core_.exiting() ? std::function<void()>() : [this] { engine::spawn(ask(), "ask"); };
  askButton_->rebuild(ap);
  PremiumButtonProps ep = endButton_->props();
  // End stays usable while an answer is streaming; only an exit under way takes its handler off.
  ep.onPressed = core_.exiting() ? std::function<void()>() : [this] { engine::spawn(saveAndExit(), "end"); };
  endButton_->rebuild(ep);
}
