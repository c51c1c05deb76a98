/*
 * Builds the widgets of the heads-up display once and then copies the session's state into them
 * whenever it changes. Input runs the other way: callbacks of the child widgets call the
 * HudSession, which owns the state, and the card draws from it again. Transcript, answer and
 * diagram changes have narrow listeners, while refresh() updates everything and places it through
 * layoutBoxes(). Until the geometry is attached nothing is drawn, so the listeners test that
 * before touching widgets. hotBoxes() reports the rectangles that take the pointer, which is why
 * changes of size or visibility end in scheduleHotRectSync().
 */
#include "components/session/active_session_card.h"

#include "components/session/answer_pages.h"
#include "components/session/answer_rail.h"
#include "components/session/current_answer_view.h"
#include "components/session/diagram_panel.h"
#include "components/session/diagram_viewer.h"
#include "components/session/hud_view_kit.h"
#include "components/session/screenshot_attachment_strip.h"
#include "components/session/session_footer.h"
#include "components/session/transcript_dock.h"
#include "components/ui/app_dialog.h"
#include "components/ui/info_bar.h"
#include "components/ui/kit_paint.h"
#include "components/ui/navigator.h"
#include "components/ui/premium_button.h"
#include "fonts_icons.h"
#include "object_store.h"
#include "my_app.h"
#include "session_launcher.h"
#include "theme.h"
#include "window_manager/compositor.h"

#include <build_config.h>

#include <engine/clock.h>
#include <engine/lifetime.h>
#include <engine/task.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace hud;

// A transient notice: information icon and text in a faint rounded box.
class HudNoticeBar : public QWidget {
 public:
  explicit HudNoticeBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hudNotice"));
    // The height is one row plus its padding and does not depend on the text, so a long notice
    // cannot push the rows below it down.
    setFixedHeight(hud_style::panel::kNoticePadV + hud_style::panel::kNoticeRow + hud_style::panel::kNoticePadV);
  }
  void setText(const QString& text) {
    text_ = text;
    update();
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    namespace style = hud_style::panel;
    p.setPen(QPen(white(style::kNoticeBorder), 1));
    p.setBrush(white(style::kNoticeFill));
    // A one-pixel outline is centred on its path, so the half-pixel inset keeps it whole inside
    // the widget and sharp. A bar of 200 by 36 draws its box from (0.5, 0.5) to (199.5, 35.5).
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style::kNoticeRadius, style::kNoticeRadius);
    const double icon = style::kNoticeIcon;
    paintIcon(p, Icons::info, QRectF(style::kNoticePadH, (height() - icon) / 2.0, icon, icon), icon,
              AppPalette::hud().textTertiary);
    // The side padding is taken twice, once in textLeft and once from the width, so the text ends
    // as far from the right edge as the icon starts from the left.
    const double textLeft = style::kNoticePadH + icon + style::kNoticeIconGap;
    drawLine(p, QRectF(textLeft, 0, width() - textLeft - style::kNoticePadH, height()), text_, hud::font(style::kNotice),
             AppPalette::hud().textSecondary);
  }

 private:
  QString text_;
};

// The grip at the panel's bottom-left corner: a drag on it resizes the panel.
class HudResizeGrip : public QWidget {
 public:
  explicit HudResizeGrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hudResizeGrip"));
    setFixedSize(hud_style::panel::kGrip, hud_style::panel::kGrip);
  }
  std::function<void(QPointF)> onResize;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppPalette::hud().textMuted, hud_style::panel::kGripStroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const double h = height();
    // Three parallel strokes across the bottom-left corner, each longer than the one before. With
    // a height of 18, d = 4 runs from (2, 14) to (4, 16) and d = 14 from (2, 4) to (14, 16).
    for (double d : {4.0, 9.0, 14.0}) p.drawLine(QPointF(2, h - d), QPointF(d, h - 2));
  }
  void mousePressEvent(QMouseEvent* e) override { last_ = e->globalPosition(); }
  // Mouse tracking is off, so moves arrive while a button is held, after the press has set last_.
  // Global positions are compared because the grip itself moves as the panel resizes, which would
  // shift local ones under a still pointer. Each call reports the step since the last one: 100,
  // 103, 107 gives 3 and then 4.
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPointF delta = e->globalPosition() - last_;
    last_ = e->globalPosition();
    if (delta.manhattanLength() > 0 && onResize) onResize(delta);
  }

 private:
  QPointF last_;
};

namespace {

// Children that belong to a padded row: the widget inside left/right/bottom margins.
QWidget* inset(QWidget* parent, QWidget* child, int side, int bottom) {
  // The margins belong to the wrapper, so refresh() shows or hides the wrapper through
  // parentWidget() and not the child. Hiding the child alone would leave an empty strip as high as
  // the bottom margin.
  auto* wrap = new QWidget(parent);
  auto* l = new QVBoxLayout(wrap);
  l->setContentsMargins(side, 0, side, bottom);
  l->setSpacing(0);
  child->setParent(wrap);
  l->addWidget(child);
  return wrap;
}

// Tells whether the reader is near enough to the bottom to be carried along with new text. The
// comparison is strict: with a threshold of 40, a view 39 pixels above the end follows and one 40
// above it does not.
bool atEnd(QScrollArea* area) {
  QScrollBar* bar = area->verticalScrollBar();
  return bar->maximum() - bar->value() < kFollowThreshold;
}

}  // namespace

ActiveSessionCard::ActiveSessionCard(LivePageArgs args, QWidget* parent)
    : ActiveSessionCard(std::move(args), HudSession::Deps::real(), parent) {}

// The session is made first because build() wires callbacks to it, and the listeners come after
// build() because they update its widgets. The session is not started here: that waits for the
// first showEvent().
ActiveSessionCard::ActiveSessionCard(LivePageArgs args, HudSession::Deps deps, QWidget* parent)
    : QWidget(parent), session_(std::make_unique<HudSession>(std::move(args), std::move(deps))) {
  setObjectName(QStringLiteral("ActiveSessionCard"));
  setAttribute(Qt::WA_TranslucentBackground);
  // Stock parts inside the display (selection, scroll bars, tooltips) take the display's palette.
  buildHudTheme().applyTo(this);
  // Must be read before build(), which creates the compositor notice when this is false.
  compositor_ = window_manager::compositorRunning();
  build();
  // Presses anywhere in the diagram window or the shell decide which of the two is drawn on top.
  qApp->installEventFilter(this);
  // New transcript text rebuilds the dock and the footer only; an answer chunk its page only.
  transcriptListener_ = engine::ListenerGuard(session_->transcriptRevision(), [this] {
    if (!session_->geometry().attached()) return;
    refreshTranscript();
    refreshFooter();
    // The dock and the footer may have changed size, so the rectangles that take the pointer are
    // measured again.
    session_->scheduleHotRectSync();
  });
  answerListener_ = engine::ListenerGuard(session_->answerRevision(), [this] {
    if (!session_->geometry().attached()) return;
    // While an answer streams in, its own page is all that changes. With no streaming node the
    // list of turns may have changed as well, so the pages and the rail are set again.
    if (auto node = session_->streamingNode())
      pages_->refreshTurn(node, session_->busy());
    else
      refreshAnswer();
  });
  diagramListener_ = engine::ListenerGuard(session_->diagram(), [this] {
    if (!session_->geometry().attached()) return;
    refreshDiagram();
    // Whether the header offers to reopen the diagram depends on the diagram being closed with a
    // layout at hand, so it follows this listener too.
    refreshHeader();
    refreshFooter();
  });
  // The pill gets a function and not a value, so each reading takes the session's current start
  // time and the clock as they then are.
  pill_->followClock([this] { return session_->startedAt().msecsTo(engine::wallNow()); });
  // The phone's audio health and the queued pictures come from the session as they change.
  connect(session_.get(), &HudSession::phoneAudioChanged, this, [this] {
    // When the session does not show phone audio, the last status is kept as it is.
    if (session_->showsPhoneAudio())
      setPhoneAudioStatus(PhoneAudioStatus{session_->phoneAudioText(), session_->phoneAudioColor()});
  });
  connect(session_.get(), &HudSession::queuedImagesChanged, this, [this] {
    if (!session_->geometry().attached()) return;
    strip_->setImages(session_->queuedImages());
    session_->scheduleHotRectSync();
  });
}

ActiveSessionCard::~ActiveSessionCard() {
  qApp->removeEventFilter(this);
  // The listeners go before dispose(), so that a change notified while the session shuts down
  // cannot call into a card that is being destroyed.
  transcriptListener_ = engine::ListenerGuard();
  answerListener_ = engine::ListenerGuard();
  diagramListener_ = engine::ListenerGuard();
  session_->dispose();
  // The diagram window listens to the session's controller, which goes with the session.
  delete diagramPanel_;
  diagramPanel_ = nullptr;
}

// Show events come again each time the window is hidden and shown, so started_ lets the first one
// alone start the session.
void ActiveSessionCard::showEvent(QShowEvent*) {
  if (started_) return;
  started_ = true;
  session_->initState(this);
  refresh();
}

// Lays out the fixed widget tree: the shell holds the pill and the panel, and the panel stacks the
// main row, the two error bars, the notice, the screenshot strip and the footer. Shell, pill,
// panel and grip are in no layout; layoutBoxes() places them from the geometry. The diagram window
// is not made here but on demand in refreshDiagram().
void ActiveSessionCard::build() {
  shell_ = new QWidget(this);
  shell_->setObjectName(QStringLiteral("hudShell"));
  shell_->setAttribute(Qt::WA_TranslucentBackground);

  pill_ = new HudPill(shell_);
  pill_->onDrag = [this](QPointF d) { session_->handleDrag(d); };
  pill_->onTap = [this] {
    // A tap expands a compact pill and does nothing on a full one, which has its own button for
    // going compact.
    if (session_->geometry().compact) toggleCompact();
  };
  pill_->onSwap = [this] { session_->swapSpeakers(); };
  pill_->onReopenDiagram = [this] { reopenDiagram(); };
  pill_->onToggleCompact = [this] { toggleCompact(); };
  // Ending a session is a task that can wait on a save or a dialog, so it is spawned and the
  // callback returns at once.
  pill_->onEnd = [this] { engine::spawn(session_->saveSessionAndExit(), "end session"); };

  panel_ = new PanelGlass(shell_);
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* mainRow = new QWidget(panel_);
  auto* row = new QHBoxLayout(mainRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  dock_ = new TranscriptDock(mainRow);
  dock_->onToggle = [this] { session_->toggleTranscript(); };
  auto* divider = new QWidget(mainRow);
  divider->setFixedWidth(1);
  // A plain child widget does not paint its palette's window colour by itself; without this the
  // divider would stay invisible.
  divider->setAutoFillBackground(true);
  QPalette dp = divider->palette();
  dp.setColor(QPalette::Window, white(hud_style::panel::kDividerOpacity));
  divider->setPalette(dp);
  pages_ = new AnswerPages(mainRow);
  // Page changes inside the pages widget come back through here, so the session's visible index
  // follows them. A choice on the rail takes the other path, showTurn(), which sets the index
  // first and then moves the pages.
  pages_->onPageChanged = [this](int page) { handleTurnChanged(page); };
  pages_->onRetry = [this](std::shared_ptr<TranscriptNode> node) {
    engine::spawn(session_->retryTurn(std::move(node)), "retry answer");
  };
  rail_ = new AnswerRail(mainRow);
  rail_->onSelect = [this](int index, bool animate) { showTurn(index, animate); };
  row->addWidget(dock_);
  row->addWidget(divider);
  // The stretch gives the answer pages all the width that the dock, divider and rail leave over.
  row->addWidget(pages_, 1);
  row->addWidget(rail_);
  column->addWidget(mainRow, 1);

  // Starts without a message; refresh() rebuilds it with the text and any button once the session
  // reports an audio error.
  error_ = new InfoBar({.severity = InfoBarSeverity::error,
                        .title = QStringLiteral("Audio input notice"),
                        .onClose = [this] { session_->clearAudioError(); },
                        .palette = &AppPalette::hud()},
                       panel_);
  error_->setObjectName(QStringLiteral("hudError"));
  column->addWidget(inset(panel_, error_, hud_style::panel::kBarSide, hud_style::panel::kBarBelow));
  // Has no onClose, unlike the audio bar, so dismissing it cannot clear the failure. It goes when
  // the session's saveFailure() is empty again.
  saveError_ = new InfoBar({.severity = InfoBarSeverity::error,
                            .title = QString::fromUtf8(kSaveFailedTitle),
                            .palette = &AppPalette::hud()},
                           panel_);
  saveError_->setObjectName(QStringLiteral("hudSaveError"));
  column->addWidget(inset(panel_, saveError_, hud_style::panel::kBarSide, hud_style::panel::kBarBelow));
  notice_ = new HudNoticeBar(panel_);
  column->addWidget(inset(panel_, notice_, hud_style::panel::kBarSide, hud_style::panel::kBarBelow));
  strip_ = new ScreenshotAttachmentStrip(panel_);
  strip_->onRemove = [this](int index) { session_->removeScreenshot(index); };
  column->addWidget(strip_);
  footer_ = new SessionFooter(panel_);
  footer_->onAsk = [this](ResponseMode mode) { engine::spawn(session_->executeRequest(mode), "answer"); };
  footer_->onScreenshot = [this] { engine::spawn(session_->captureScreenshot(), "screenshot"); };
  footer_->onToggleFormat = [this] { session_->toggleAnswerFormat(); };
  footer_->onToggleLength = [this] { session_->toggleAnswerLength(); };
  column->addWidget(footer_);

  // Not added to the column, since it lies over the panel's corner and must take no row of its
  // own.
  grip_ = new HudResizeGrip(panel_);
  grip_->onResize = [this](QPointF d) { session_->handleResize(d); };

  panelIn_ = new QVariantAnimation(this);
  panelIn_->setDuration(hud_style::panel::kPanelMs);
  panelIn_->setEasingCurve(QEasingCurve::OutCubic);
  panelIn_->setStartValue(0.0);
  panelIn_->setEndValue(1.0);
  connect(panelIn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    // Worked through for a panel 500 high, a slide of 0.02 and a resting place of 60: t = 0 puts
    // the top at 50, t = 0.5 at 55 and t = 1 at 60.
    const double t = v.toDouble();
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel_->graphicsEffect())) effect->setOpacity(t);
    // Slides down from 2 % of its height above its place.
    panel_->move(0, int(std::lround(HudGeometry::panelTop - (1 - t) * hud_style::panel::kPanelSlide * panel_->height())));
  });
  connect(panelIn_, &QVariantAnimation::finished, this, [this] {
    // Removing the effect deletes it, and the panel then paints directly again and not through an
    // offscreen picture.
    panel_->setGraphicsEffect(nullptr);
    // During the slide layoutBoxes() leaves the panel's position alone; with the animation stopped
    // it sets the full geometry.
    layoutBoxes();
    session_->scheduleHotRectSync();
  });
  // Going compact, the panel fades out in place; its boxes are gone from the hot rectangles at once.
  panelOut_ = new QVariantAnimation(this);
  panelOut_->setDuration(hud_style::panel::kPanelMs);
  panelOut_->setEasingCurve(QEasingCurve::InCubic);
  panelOut_->setStartValue(1.0);
  panelOut_->setEndValue(0.0);
  connect(panelOut_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel_->graphicsEffect())) effect->setOpacity(v.toDouble());
  });
  // By now panelOut_ is no longer running, so layoutBoxes() hides the compact panel. Until this
  // point it had kept the panel visible for the fade.
  connect(panelOut_, &QVariantAnimation::finished, this, [this] {
    panel_->setGraphicsEffect(nullptr);
    layoutBoxes();
  });

  if (!compositor_) {
    // A child of the card and not of the shell, because it is centred in the whole window and must
    // not move when the shell is dragged. With a compositor the pointer stays null, so later uses
    // test it.
    compositorNotice_ = new InfoBar(
        {.severity = InfoBarSeverity::warning,
         .title = QStringLiteral("No compositor is running"),
         .message = QStringLiteral("The heads-up display cannot be see-through without a compositing manager. "
                                   "Start one (for example xcompmgr or picom) and the display turns transparent."),
         .palette = &AppPalette::hud()},
        this);
    compositorNotice_->setObjectName(QStringLiteral("hudCompositorNotice"));
    compositorNotice_->hide();
  }
  shell_->hide();
}

// Searches all depths for a child with this object name and gives null when there is none, which
// logBoxes() skips.
QWidget* ActiveSessionCard::box(const char* key) const { return findChild<QWidget*>(QString::fromLatin1(key)); }

// Keeps the status even before the window is attached; the first full refresh() then shows it. An
// equal status returns early and saves a redraw of the header.
void ActiveSessionCard::setPhoneAudioStatus(std::optional<PhoneAudioStatus> status) {
  if (status == phoneAudio_) return;
  phoneAudio_ = std::move(status);
  if (session_->geometry().attached()) refreshHeader();
}

// The shell, the panel and the notice are placed by hand, so a new size has to run through
// layoutBoxes(), and a changed work area also needs a new diagram window.
void ActiveSessionCard::resizeEvent(QResizeEvent*) { refresh(); }

void ActiveSessionCard::paintEvent(QPaintEvent*) {
  // Without a compositor the transparent overlay would show black: a plain backdrop says why.
  if (compositor_ || !session_->geometry().attached()) return;
  QPainter p(this);
  p.fillRect(rect(), AppPalette::hud().surfaceHigh);
}

void ActiveSessionCard::refreshHeader() {
  HudPill::State s;
  s.live = session_->isLive();
  s.compact = session_->geometry().compact;
  s.opacity = session_->opacity();
  // With the phone microphone in use the field is set even before any status has arrived, as an
  // empty text in the secondary colour. Otherwise it stays unset.
  if (session_->args().usePhoneMicrophone)
    s.phoneAudio = phoneAudio_.value_or(PhoneAudioStatus{QString(), AppPalette::hud().textSecondary});
  s.showSwap = session_->speakersGuessed();
  DiagramController& d = session_->diagram();
  s.showReopenDiagram = !d.isOpen() && d.layout() != nullptr;
  pill_->setState(s);
  // Takes seconds, whereas the function given to followClock() returns milliseconds.
  pill_->setElapsed(session_->startedAt().secsTo(engine::wallNow()));
}

void ActiveSessionCard::refreshTranscript() {
  dock_->setSegments(session_->live().segments());
  dock_->setCollapsed(session_->transcriptCollapsed());
}

void ActiveSessionCard::refreshAnswer() {
  const auto& turns = session_->turns();
  const int count = int(turns.size());
  // The empty case is split off because std::clamp with an upper bound of -1 and a lower one of 0
  // is undefined. With three turns, an index of 5 becomes 2.
  const int current = count == 0 ? 0 : std::clamp(session_->visibleIndex(), 0, count - 1);
  // The pages are brought up to date before showPage() below, which may be sent to one that was
  // just added.
  pages_->setTurns(turns, session_->busy());
  rail_->setTurns(turns, current);
  if (count != shownTurns_) {
    // A new page: stand on the visible turn without a swipe.
    if (shownTurns_ <= 0 || pages_->currentPage() != current) pages_->showPage(current, shownTurns_ > 0);
    shownTurns_ = count;
  } else if (!pages_->settling() && pages_->currentPage() != current) {
    // The number of turns is the same, but the session's index and the page differ. A page that is
    // still settling is left alone, so a running swipe is not cut short.
    pages_->showPage(current, false);
  }
}

void ActiveSessionCard::refreshFooter() {
  const LaunchConfig& c = session_->config();
  // hasUnsent comes from the transcript, which is why new transcript text refreshes the footer as
  // well as the dock.
  footer_->setState({.busy = session_->busy(),
                     .hasUnsent = session_->live().hasUnsent(),
                     .hasImages = !session_->queuedImages().isEmpty(),
                     .inFlight = session_->inFlight(),
                     .isSystemDesign = session_->isSystemDesign(),
                     .format = c.answerFormat,
                     .length = c.answerLength});
}

// Creates and deletes the diagram window so that it matches the controller, and can be called
// again at any time. An open diagram in an unchanged area keeps its window.
void ActiveSessionCard::refreshDiagram() {
  DiagramController& d = session_->diagram();
  const QSizeF area = session_->geometry().workAreaSize;
  const bool wanted = d.isOpen() && !d.disposed();
  // The panel is given its area when it is made, so a changed work area needs a new one. Going
  // from 1920 by 1080 to 1920 by 1040 deletes it here and builds it again below, in the same call.
  if (diagramPanel_ && (!wanted || area != diagramArea_)) {
    delete diagramPanel_;
    diagramPanel_ = nullptr;
  }
  if (wanted && !diagramPanel_) {
    DiagramPanel::Options o;
    o.controller = &d;
    // Redrawing is offered for system design sessions alone; otherwise the option stays empty.
    if (session_->isSystemDesign()) o.onRedraw = [this] { engine::spawn(session_->redrawArchitecture(), "redraw"); };
    o.areaSize = area;
    o.opacity = session_->opacity();
    o.onGeometryChanged = [this] { session_->scheduleHotRectSync(); };
    o.shell = session_->geometry().shellRect();
    diagramPanel_ = new DiagramPanel(std::move(o), this);
    diagramPanel_->setGeometry(0, 0, int(area.width()), int(area.height()));
    diagramPanel_->show();
    diagramArea_ = area;
    setDiagramAbove(true);
  }
  // Cleared with the window, so that the next one to open counts as a change of order and is
  // logged by setDiagramAbove().
  if (!diagramPanel_) diagramAbove_ = false;
  session_->scheduleHotRectSync();
  // The card may be destroyed before the frame comes. The QPointer is null by then and the
  // callback does nothing; the other afterFrame() calls here guard themselves in the same way.
  QPointer<ActiveSessionCard> self(this);
  session_->scheduler().afterFrame([self] {
    if (self) self->logDiagram();
  });
}

// Puts the diagram window over or under the shell. The window spans the whole work area, so when
// it is on top it is told to keep the shell's rectangle clear; underneath, an empty rectangle
// lifts that limit.
void ActiveSessionCard::setDiagramAbove(bool above) {
  if (!diagramPanel_) return;
  if (above)
    diagramPanel_->raise();
  else
    diagramPanel_->stackUnder(shell_);
  // Raising the diagram would cover the compositor notice, so the notice is put back on top each
  // time.
  if (compositorNotice_) compositorNotice_->raise();
  diagramPanel_->setKeepClear(above ? session_->geometry().shellRect() : QRectF());
  if (above != diagramAbove_) qCInfo(lcHud) << "diagram above shell" << above;
  diagramAbove_ = above;
}

// Installed on the application, so it sees the events of every object and tests the cheap
// conditions first. It consumes nothing: the press still reaches its widget after the order has
// changed.
bool ActiveSessionCard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && diagramPanel_) {
    auto* w = static_cast<QWidget*>(watched);
    // isAncestorOf() does not count a widget as its own ancestor, so the panel is compared
    // separately. Presses outside both windows leave the order as it is.
    if (w == diagramPanel_ || diagramPanel_->isAncestorOf(w))
      setDiagramAbove(true);
    else if (shell_->isAncestorOf(w))
      setDiagramAbove(false);
  }
  return QWidget::eventFilter(watched, event);
}

void ActiveSessionCard::logDiagram() {
  // Where the diagram window and its nodes are on the screen, for whoever drives the program.
  if (!diagramPanel_ || !diagramPanel_->box() || !diagramPanel_->box()->isVisibleTo(window())) return;
  QWidget* b = diagramPanel_->box();
  const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
  QStringList parts{QStringLiteral("diagramWindow=%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())};
  DiagramViewer* v = diagramPanel_->viewer();
  const DiagramLayoutPtr layout = session_->diagram().layout();
  // The positions below use the fit scale and origin alone, so they hold while the viewer has no
  // pan or zoom of its own. With any other transform the nodes are left out of the log.
  if (layout && v->isVisibleTo(window()) && v->viewTransform().isIdentity()) {
    for (const native::DiagramNode& n : layout->nodes) {
      // Takes the node's centre from layout to viewer coordinates. A node at (100, 40), 80 by 20,
      // has its centre at (140, 50); with scale 0.5 and origin (20, 10) that becomes (90, 35).
      const QPointF c = v->fitOrigin() + QPointF(n.x + n.width / 2, n.y + n.height / 2) * v->fitScale();
      const QPoint g = v->mapToGlobal(c.toPoint());
      // A node is logged by its centre and size, unlike the window above, which is logged by its
      // top-left corner and size.
      parts << QStringLiteral("node=%1,%2,%3,%4")
                   .arg(g.x())
                   .arg(g.y())
                   .arg(int(n.width * v->fitScale()))
                   .arg(int(n.height * v->fitScale()));
    }
  }
  qCInfo(lcHud).noquote() << "diagram boxes" << parts.join(' ') << "above" << diagramAbove_;
}

// Pulls the whole display from the session in one pass. The order counts: contents and visibility
// first, then placement, then the hot rectangles, which are measured from the placed widgets.
void ActiveSessionCard::refresh() {
  const HudGeometry& g = session_->geometry();
  if (!g.attached()) {
    // Nothing is drawn before the window is attached to its monitor.
    shell_->hide();
    if (compositorNotice_) compositorNotice_->hide();
    return;
  }
  panel_->setOpacity(session_->opacity());
  refreshHeader();
  refreshTranscript();
  refreshAnswer();
  refreshFooter();
  refreshDiagram();
  notice_->parentWidget()->setVisible(session_->notice().has_value());
  if (session_->notice()) notice_->setText(*session_->notice());
  // Rebuilds the bar when the message differs from the one on show. This function runs often, and
  // rebuilding each time would replace the buttons while they are being used.
  if (session_->audioError() && session_->audioError() != shownError_) {
    shownError_ = session_->audioError();
    std::vector<QWidget*> actions;
    // The settings button depends on the wording of the message, so a message that no longer
    // contains this phrase loses the button.
    if (shownError_->contains(QLatin1String("System Settings"))) {
      actions.push_back(new PremiumButton({.onPressed = [this] { session_->openMicrophoneSettings(); },
                                           .label = QStringLiteral("Open System Settings"),
                                           .variant = PremiumButtonVariant::secondary,
                                           .palette = &AppPalette::hud()}));
    }
    error_->rebuild({.severity = InfoBarSeverity::error,
                     .title = QStringLiteral("Audio input notice"),
                     .message = *shownError_,
                     .actions = actions,
                     .onClose = [this] { session_->clearAudioError(); },
                     .palette = &AppPalette::hud()});
  }
  // Forgetting the text once the error is cleared lets the same message count as new when it comes
  // back.
  if (!session_->audioError()) shownError_.reset();
  error_->parentWidget()->setVisible(session_->audioError().has_value());
  // Works like the audio bar: a new failure text rebuilds the bar with a fresh retry button, and
  // an unchanged one leaves it alone.
  if (session_->saveFailure() && session_->saveFailure() != shownSaveFailure_) {
    shownSaveFailure_ = session_->saveFailure();
    auto* retry = new PremiumButton({.onPressed = [this] { session_->retrySave(); },
                                     .label = QString::fromUtf8(kSaveRetry),
                                     .variant = PremiumButtonVariant::secondary,
                                     .palette = &AppPalette::hud()});
    retry->setObjectName(QStringLiteral("hudSaveRetry"));
    saveError_->rebuild({.severity = InfoBarSeverity::error,
                         .title = QString::fromUtf8(kSaveFailedTitle),
                         .message = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(kSaveFailedMessage), *shownSaveFailure_),
                         .actions = {retry},
                         .palette = &AppPalette::hud()});
  }
  if (!session_->saveFailure()) shownSaveFailure_.reset();
  saveError_->parentWidget()->setVisible(session_->saveFailure().has_value());
  strip_->setImages(session_->queuedImages());
  // Animates on a change of mode alone, since this function also runs for many changes that leave
  // the mode as it was.
  if (g.compact != wasCompact_) {
    wasCompact_ = g.compact;
    if (g.compact) {
      // Has to start before layoutBoxes() below, which keeps a compact panel visible only while
      // the fade-out is running.
      animatePanel(false);
    } else {
      animatePanel(true);
      // Back from compact (button, tap, hot key or phone): the visible page, the transcript's end.
      QPointer<ActiveSessionCard> self(this);
      // Waits a frame so that the panel, just made visible, has its layout before a page and a
      // scroll position are set. The geometry is tested again because the session may have moved
      // on in between.
      session_->scheduler().afterFrame([self] {
        if (!self || !self->session_->geometry().attached()) return;
        if (!self->session_->turns().isEmpty()) self->pages_->showPage(self->session_->visibleIndex(), false);
        self->dock_->scrollToEnd();
      });
    }
  }
  layoutBoxes();
  shell_->show();
  if (compositorNotice_) compositorNotice_->show();
  update();
  session_->scheduleHotRectSync();
  // Positions on the screen are only known once the window manager has moved and resized the
  // window to the work area: until the setup has settled, the window may still be where the main
  // window was, or part way there.
  const std::shared_ptr<engine::OnceEvent> setup = session_->windowSetup();
  if (!boxesLogged_ && setup && setup->isSet()) {
    // Set before the frame runs, so that further refreshes in the meantime do not queue a second
    // log.
    boxesLogged_ = true;
    QPointer<ActiveSessionCard> self(this);
    session_->scheduler().afterFrame([self] {
      if (self) self->logBoxes();
    });
  }
}

// Starts the fade for one direction after stopping the other, since both set the same opacity.
// Stopping halfway does not emit finished, so the old effect can still be installed here; setting
// the new one deletes it.
void ActiveSessionCard::animatePanel(bool in) {
  (in ? panelOut_ : panelIn_)->stop();
  if (!isVisible()) return;
  auto* effect = new QGraphicsOpacityEffect(panel_);
  // Matches the first value of the animation, so the panel does not flash at the wrong opacity
  // before the first step.
  effect->setOpacity(in ? 0 : 1);
  panel_->setGraphicsEffect(effect);
  QVariantAnimation* run = in ? panelIn_ : panelOut_;
  // start() does nothing on an animation that is already running, so it is stopped first to begin
  // again from its start value.
  run->stop();
  run->start();
}

void ActiveSessionCard::toggleCompact() {
  // The pages keep their widgets while compact, so the same page and offset come back.
  session_->toggleCompact();
}

// Prefers the diagram of the turn in view to the one drawn last. If the third turn's diagram was
// drawn and the fifth turn, with its own, is visible, the fifth's is shown. A turn without one
// brings back what the controller had.
void ActiveSessionCard::reopenDiagram() {
  DiagramController& d = session_->diagram();
  std::shared_ptr<TranscriptNode> visible = session_->visibleTurn();
  if (visible && visible->diagram && visible->diagram != d.drawnSource())
    d.showSource(*visible->diagram, false);
  else
    d.reopen();
}

void ActiveSessionCard::handleTurnChanged(int page) {
  // Has to come first, because visibleTurn() below reads the index that is set here.
  session_->setVisibleIndex(page);
  DiagramController& d = session_->diagram();
  // A turn without a diagram leaves the window as it is, and so does one whose diagram is already
  // drawn. While a diagram is being generated the page change does not replace it.
  std::shared_ptr<TranscriptNode> visible = session_->visibleTurn();
  // The diagram window follows the page, unless the user dismissed it.
  if (visible && visible->diagram && visible->diagram != d.drawnSource() && d.status() != DiagramStatus::generating)
    d.showSource(*visible->diagram, true);
}

void ActiveSessionCard::logBoxes() {
  // Where the controls are on the screen, for whoever drives the program from outside.
  QStringList parts;
  for (const char* key : {"hudHeader", "hudCollapse", "hudEnd", "hudAsk", "hudFooter", "hudAnswer"}) {
    QWidget* w = box(key);
    // A missing or hidden control is left out of the line, so a reader of the log has to go by the
    // names and not by the count.
    if (!w || !w->isVisibleTo(window())) continue;
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    // Gives entries such as hudAsk=640,900,80,32: the top-left corner on the screen, then width
    // and height.
    parts << QStringLiteral("%1=%2,%3,%4,%5")
                 .arg(QLatin1String(key))
                 .arg(r.x())
                 .arg(r.y())
                 .arg(r.width())
                 .arg(r.height());
  }
  qCInfo(lcHud).noquote() << "hud boxes" << parts.join(' ');
}

// Places the shell, pill, panel, grip and notice from the session's geometry. It must run after
// each change of position, size or mode, and again when a panel animation ends.
void ActiveSessionCard::layoutBoxes() {
  const HudGeometry& g = session_->geometry();
  const QRectF shell = g.shellRect();
  const QSizeF panelSize = g.panelSize;
  // Nothing is clipped to the shell: it is as wide as the panel even when compact.
  const double left = shell.left() - (g.compact ? (panelSize.width() - HudGeometry::pillSize.width()) / 2 : 0);
  shell_->setGeometry(QRectF(left, shell.top(), panelSize.width(), panelSize.height()).toRect());
  // The pill is centred over the panel: widths of 900 and 400 put it at 250 inside the shell. When
  // compact, with the geometry's shell at 600, the shell widget itself starts at 350, so the pill
  // still lands at 600.
  const int pillLeft = static_cast<int>(std::lround((panelSize.width() - HudGeometry::pillSize.width()) / 2));
  pill_->move(pillLeft, 0);

  panel_->setVisible(!g.compact || panelOut_->state() == QAbstractAnimation::Running);
  const int w = static_cast<int>(panelSize.width());
  // The panel begins panelTop below the shell's top edge, and that strip comes off its height: 600
  // with a panelTop of 60 leaves 540.
  const int h = static_cast<int>(panelSize.height() - HudGeometry::panelTop);
  // While the panel slides in, the animation owns its position, so only the size is set. Setting
  // the full geometry would make it jump to its final place.
  if (panelIn_->state() != QAbstractAnimation::Running)
    panel_->setGeometry(0, static_cast<int>(HudGeometry::panelTop), w, h);
  else
    panel_->resize(w, h);
  grip_->move(0, h - grip_->height());
  grip_->raise();
  // The shell may have been dragged or resized, so the area that the diagram keeps clear is passed
  // on again.
  if (diagramPanel_) diagramPanel_->setKeepClear(diagramAbove_ ? g.shellRect() : QRectF());
  if (compositorNotice_) {
    namespace style = hud_style::panel;
    // A narrow window limits the notice to what the side margins leave: 400 wide with margins of
    // 24 allows at most 352. The height is asked for afterwards because it depends on that width.
    const int nw = std::min(style::kCompositorNoticeWidth, width() - 2 * style::kCompositorNoticeMargin);
    const int nh = compositorNotice_->heightForWidth(nw);
    compositorNotice_->setGeometry((width() - nw) / 2, style::kCompositorNoticeMargin, nw, nh);
    compositorNotice_->raise();
  }
}

// Collects, in coordinates of the top-level window, the rectangles that take the pointer, each
// with its kind. The diagram window and dialogs are gathered before the test for an attached
// geometry, so they count even without it.
std::vector<HotBox> ActiveSessionCard::hotBoxes() {
  std::vector<HotBox> boxes;
  QWidget* top = window();
  auto add = [&](QWidget* w, HotBoxKind kind) {
    // A widget inside a hidden wrapper is not visible to the window either, so the error bars and
    // the notice drop out here without a test of their own.
    if (!w || !w->isVisibleTo(top) || w->width() <= 0 || w->height() <= 0) return;
    boxes.push_back({QRectF(QPointF(w->mapTo(top, QPoint(0, 0))), QSizeF(w->size())), kind});
  };
  // A dialog shown inside the display (the "Session ended" notice among them) must take its
  // clicks, or the exit that waits on it could never finish.
  if (diagramPanel_ && diagramPanel_->box()) add(diagramPanel_->box(), HotBoxKind::ordinary);
  if (Navigator* nav = Navigator::of(this)) {
    for (Route* route : nav->routes()) {
      auto* dialog = qobject_cast<DialogRoute*>(route);
      if (!dialog) continue;
      // Only the card takes the pointer, not the rest of the area that the dialog's route covers.
      const QRect card = dialog->cardRect();
      if (card.isEmpty()) continue;
      boxes.push_back({QRectF(QPointF(dialog->mapTo(top, card.topLeft())), QSizeF(card.size())), HotBoxKind::ordinary});
    }
  }
  if (!session_->geometry().attached()) return boxes;
  const HudGeometry& g = session_->geometry();
  add(pill_, HotBoxKind::ordinary);
  // Visibility alone would not do here: the panel is still visible while it fades out, yet its
  // parts must stop taking the pointer as soon as the mode changes.
  if (!g.compact) {
    add(dock_->toggleButton(), HotBoxKind::ordinary);
    // A collapsed dock gives up its scroll area, while its toggle button, added above, stays
    // reachable to open it again.
    if (!session_->transcriptCollapsed()) add(dock_, HotBoxKind::scroll);
    if (!session_->turns().isEmpty()) {
      std::shared_ptr<TranscriptNode> visible = session_->visibleTurn();
      // A page that shows a failed turn counts as an ordinary box, and so does one with no visible
      // turn.
      add(pages_, visible && !visible->error ? HotBoxKind::answer : HotBoxKind::ordinary);
    }
    add(rail_, HotBoxKind::ordinary);
    add(notice_, HotBoxKind::ordinary);
    add(error_, HotBoxKind::ordinary);
    add(saveError_, HotBoxKind::ordinary);
    add(strip_, HotBoxKind::ordinary);
    add(footer_, HotBoxKind::ordinary);
    add(grip_, HotBoxKind::ordinary);
  }
  if (compositorNotice_) add(compositorNotice_, HotBoxKind::ordinary);
  return boxes;
}

std::optional<QSizeF> ActiveSessionCard::logicalSize() {
  QWidget* top = window();
  if (!top) return std::nullopt;
  // In device-independent pixels, the same unit as the rectangles from hotBoxes().
  return QSizeF(top->size());
}

void ActiveSessionCard::followTranscript() {
  QPointer<TranscriptDock> dock = dock_;
  // New text changes the scroll range only once it is laid out, so both the test and the scroll
  // wait for the frame. A reader who has scrolled up by then is left where they are.
  session_->scheduler().afterFrame([dock] {
    if (dock && dock->followsEnd()) dock->scrollToEnd();
  });
}

void ActiveSessionCard::followAnswer(bool animate) {
  // Follows the last page, which holds the newest turn, even when another page is in view.
  QPointer<QScrollArea> area = pages_->pageScroll(pages_->pageCount() - 1);
  QPointer<ActiveSessionCard> self(this);
  session_->scheduler().afterFrame([self, area, animate] {
    if (!self || !area || !atEnd(area)) return;
    QScrollBar* bar = area->verticalScrollBar();
    // A follow still under way would overwrite the position set below.
    if (self->answerFollow_) self->answerFollow_->stop();
    if (!animate || bar->value() == bar->maximum()) {
      bar->setValue(bar->maximum());
      return;
    }
    // The animation is bound to one scroll bar. A new last page has another bar, and a destroyed
    // bar leaves the target null; either way a new animation is made.
    if (!self->answerFollow_ || self->answerFollow_->targetObject() != bar) {
      delete self->answerFollow_;
      self->answerFollow_ = new QPropertyAnimation(bar, "value", self);
      self->answerFollow_->setDuration(hud_style::panel::kAnswerFollowMs);
      self->answerFollow_->setEasingCurve(QEasingCurve::OutCubic);
    }
    // Starts from where the bar is now, so text arriving during a follow extends the movement
    // without a jump. A bar at 195 on its way to 200, with the end now at 215, runs from 195 to
    // 215.
    self->answerFollow_->setStartValue(bar->value());
    self->answerFollow_->setEndValue(bar->maximum());
    self->answerFollow_->start();
  });
}

void ActiveSessionCard::showTurn(int index, bool animate) {
  session_->setVisibleIndex(index);
  // Takes the page from the session and not from index, so the two agree even if the session
  // settled on another value.
  pages_->showPage(session_->visibleIndex(), animate);
}

// Changing the opacity and not hiding the window keeps it mapped in place, so no new show event
// follows. A call with true needs one with false after it, or the display stays invisible.
void ActiveSessionCard::hideForCapture(bool hidden) {
  // Under a compositor a window at opacity 0 is left out of the picture the grab reads.
  if (QWidget* top = window()) top->setWindowOpacity(hidden ? 0.0 : 1.0);
}

QCoro::Task<void> ActiveSessionCard::showSessionEnded() {
  // The dialog opens inside this display, where hotBoxes() finds it through the Navigator. The
  // task completes when the dialog does, so a caller can wait for the user to close it.
  auto dialog = showNoticeDialog(this, QString::fromUtf8(kSessionEndedTitle), QString::fromUtf8(kSessionEndedMessage),
                                 &AppPalette::hud());
  co_await std::move(dialog);
}

void ActiveSessionCard::goRoot() {
  // Looks for the application widget among the parents. A card hosted without one falls through to
  // the end and pops its own route, if it has one.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* app = qobject_cast<MyApp*>(w)) {
      app->showRoot();
      return;
    }
  }
  if (Route* route = Route::of(this)) route->pop();
}

// ---- development entry ---------------------------------------------------------------------------

namespace {
QCoro::Task<void> startDevelopmentSession(QWidget* home, QString title) {
  auto alive = engine::watch(home);
  auto waiting = engine::delay(500);
  co_await std::move(waiting);
  // The home widget may have been destroyed during the wait, and startSession() below is given its
  // pointer.
  if (!alive) co_return;
  // The type is optional: without a recognised name the session is a technical one.
  const std::optional<InterviewType> type =
      enumFromName<InterviewType>(QString::fromStdString(build_config::developmentSwitch("VANTRELLE_DEV_SESSION_TYPE")));
  auto config = std::make_shared<LaunchConfig>(title, type.value_or(InterviewType::technical));
  try {
    auto starting = startSession(home, config, currentDatabase());
    co_await std::move(starting);
    qCInfo(lcHud) << "development session started";
  } catch (...) {
    // The task was spawned with no caller to handle a failure, so it ends here as a warning and
    // the home page carries on.
    qWarning().noquote() << "Development session did not start:" << answers::failureText(std::current_exception());
  }
}
}  // namespace

void maybeStartDevelopmentSession(QWidget* home) {
  static bool done = false;
  const QString title = QString::fromStdString(build_config::developmentSwitch("VANTRELLE_DEV_SESSION"));
  if (done || title.isEmpty() || !home) return;
  // Set after the checks, so a call without a home widget does not use up the single start allowed
  // per process.
  done = true;
  engine::spawn(startDevelopmentSession(home, title), "development session");
}
