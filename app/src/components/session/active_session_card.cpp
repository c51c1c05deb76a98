#include "components/session/active_session_card.h"

#include "components/ui/app_dialog.h"
#include "components/ui/info_bar.h"
#include "components/ui/navigator.h"
#include "isar_store.h"
#include "my_app.h"
#include "session_launcher.h"
#include "theme.h"
#include "window_manager/compositor.h"

#include <engine/task.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

// A rounded glass box of the display; its drag and tap go to the page.
class HudBox : public QWidget {
 public:
  HudBox(const char* key, QWidget* parent, double radius, QColor fill, QColor border)
      : QWidget(parent), radius_(radius), fill_(fill), border_(border) {
    setObjectName(QString::fromLatin1(key));
  }
  std::function<void(QPointF)> onDrag;
  std::function<void()> onTap;
  void setFill(QColor c) {
    fill_ = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (fill_.alpha() == 0 && border_.alpha() == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(border_.alpha() ? QPen(border_, 1) : Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }
  void mousePressEvent(QMouseEvent* e) override {
    last_ = e->globalPosition();
    moved_ = false;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!onDrag) return;
    const QPointF delta = e->globalPosition() - last_;
    last_ = e->globalPosition();
    if (delta.manhattanLength() > 0) {
      moved_ = true;
      onDrag(delta);
    }
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (!moved_ && onTap) onTap();
  }

 private:
  double radius_;
  QColor fill_, border_;
  QPointF last_;
  bool moved_ = false;
};

class HudButton : public QWidget {
 public:
  HudButton(const QString& text, QWidget* parent, QColor color = QColor(0xA1A1AA))
      : QWidget(parent), text_(text), color_(color) {
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onClick;
  void setText(const QString& t) {
    text_ = t;
    update();
  }
  const QString& text() const { return text_; }
  void setEnabledLook(bool on) {
    enabled_ = on;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, pressed_ ? 30 : 14));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    QColor c = color_;
    if (!enabled_) c.setAlphaF(0.45);
    p.setPen(c);
    p.setFont(TextStyle{}.withSize(12).withWeight(600).font());
    p.drawText(rect(), Qt::AlignCenter, text_);
  }
  void mousePressEvent(QMouseEvent*) override {
    pressed_ = true;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    pressed_ = false;
    update();
    if (rect().contains(e->position().toPoint()) && onClick) onClick();
  }

 private:
  QString text_;
  QColor color_;
  bool pressed_ = false;
  bool enabled_ = true;
};

namespace {

const QColor kGlass(0x0A, 0x0A, 0x0C);
const QColor kBorder(255, 255, 255, 56);
constexpr double kDockWidth = 280;
constexpr double kDockCollapsed = 44;
constexpr double kFooterHeight = 56;

QLabel* textLabel(QWidget* parent, double size, QColor color) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // never markup, never a resource load
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFont(TextStyle{}.withSize(size).font());
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

QScrollArea* scrollFor(QWidget* parent, QLabel* content) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  area->viewport()->setAutoFillBackground(false);
  area->setWidget(content);
  return area;
}

bool atEnd(QScrollArea* area) {
  QScrollBar* bar = area->verticalScrollBar();
  return bar->maximum() - bar->value() < kFollowThreshold;
}

QString modeLabel(ResponseMode mode) {
  switch (mode) {
    case ResponseMode::answer: return QStringLiteral("Answer");
    case ResponseMode::requirements: return QStringLiteral("Requirements");
    case ResponseMode::clarify: return QStringLiteral("Clarify");
    case ResponseMode::architect: return QStringLiteral("Architect");
  }
  return {};
}

}  // namespace

ActiveSessionCard::ActiveSessionCard(LivePageArgs args, QWidget* parent)
    : ActiveSessionCard(std::move(args), HudSession::Deps::real(), parent) {}

ActiveSessionCard::ActiveSessionCard(LivePageArgs args, HudSession::Deps deps, QWidget* parent)
    : QWidget(parent), session_(std::make_unique<HudSession>(std::move(args), std::move(deps))) {
  setObjectName(QStringLiteral("ActiveSessionCard"));
  setAttribute(Qt::WA_TranslucentBackground);
  compositor_ = window_manager::compositorRunning();
  build();
  transcriptListener_ = engine::ListenerGuard(session_->transcriptRevision(), [this] { refresh(); });
  answerListener_ = engine::ListenerGuard(session_->answerRevision(), [this] {
    if (answerLabel_) answerLabel_->setText(answerText());
  });
  clock_ = new QTimer(this);
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, [this] { refresh(); });
  clock_->start();
}

ActiveSessionCard::~ActiveSessionCard() {
  transcriptListener_ = engine::ListenerGuard();
  answerListener_ = engine::ListenerGuard();
  session_->dispose();
}

void ActiveSessionCard::showEvent(QShowEvent*) {
  if (started_) return;
  started_ = true;
  session_->initState(this);
  refresh();
}

void ActiveSessionCard::build() {
  shell_ = new QWidget(this);
  shell_->setAttribute(Qt::WA_TranslucentBackground);

  header_ = new HudBox("hudHeader", shell_, 23, kGlass, kBorder);
  header_->onDrag = [this](QPointF d) { session_->handleDrag(d); };
  header_->onTap = [this] {
    if (session_->geometry().compact) session_->toggleCompact();
  };
  auto* name = textLabel(header_, 12.5, QColor(0xF4F4F5));
  name->setText(QStringLiteral("Vantrelle"));
  name->setWordWrap(false);
  name->setGeometry(42, 14, 90, 18);
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  elapsed_ = textLabel(header_, 11, QColor(0xA1A1AA));
  elapsed_->setWordWrap(false);
  elapsed_->setGeometry(140, 15, 60, 16);
  elapsed_->setAttribute(Qt::WA_TransparentForMouseEvents);
  collapse_ = new HudButton(QStringLiteral("\u2303"), header_);
  collapse_->setObjectName(QStringLiteral("hudCollapse"));
  collapse_->onClick = [this] { session_->toggleCompact(); };
  end_ = new HudButton(QStringLiteral("End"), header_, QColor(0xF43F5E));
  end_->setObjectName(QStringLiteral("hudEnd"));
  end_->onClick = [this] { engine::spawn(session_->saveSessionAndExit(), "end session"); };

  panel_ = new HudBox("panelBody", shell_, 18, kGlass, kBorder);
  transcript_ = new HudBox("hudTranscript", panel_, 0, QColor(0, 0, 0, 0), QColor(0, 0, 0, 0));
  transcriptLabel_ = textLabel(nullptr, 12.5, QColor(0xD4D4D8));
  transcriptScroll_ = scrollFor(transcript_, transcriptLabel_);
  transcriptToggle_ = new HudButton(QStringLiteral("\u2039"), panel_);
  transcriptToggle_->setObjectName(QStringLiteral("hudTranscriptToggle"));
  transcriptToggle_->onClick = [this] { session_->toggleTranscript(); };
  answer_ = new HudBox("hudAnswer", panel_, 0, QColor(0, 0, 0, 0), QColor(0, 0, 0, 0));
  answerLabel_ = textLabel(nullptr, 13.5, QColor(0xF4F4F5));
  answerScroll_ = scrollFor(answer_, answerLabel_);
  notice_ = new HudBox("hudNotice", panel_, 10, QColor(255, 255, 255, 13), QColor(255, 255, 255, 20));
  noticeLabel_ = textLabel(notice_, 12.5, QColor(0xA1A1AA));
  error_ = new InfoBar({.severity = InfoBarSeverity::error, .title = QStringLiteral("Audio input notice"),
                        .onClose = [this] { session_->clearAudioError(); }, .palette = &AppPalette::hud()},
                       panel_);
  error_->setObjectName(QStringLiteral("hudError"));
  screenshots_ = new HudBox("hudScreenshots", panel_, 10, QColor(255, 255, 255, 10), QColor(0, 0, 0, 0));
  screenshotsLabel_ = textLabel(screenshots_, 12, QColor(0xA1A1AA));
  screenshotsLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  screenshots_->onTap = [this] { session_->removeScreenshot(static_cast<int>(session_->queuedImages().size()) - 1); };
  footer_ = new HudBox("hudFooter", panel_, 0, QColor(0, 0, 0, 0), QColor(0, 0, 0, 0));
  ask_ = new HudButton(QStringLiteral("Answer"), footer_, QColor(0xF4F4F5));
  ask_->setObjectName(QStringLiteral("hudAsk"));
  ask_->onClick = [this] { engine::spawn(session_->executeRequest(ResponseMode::answer), "answer"); };
  shot_ = new HudButton(QStringLiteral("Screenshot"), footer_);
  shot_->setObjectName(QStringLiteral("hudScreenshot"));
  shot_->onClick = [this] { engine::spawn(session_->captureScreenshot(), "screenshot"); };
  format_ = new HudButton(QString(), footer_);
  format_->onClick = [this] { session_->toggleAnswerFormat(); };
  length_ = new HudButton(QString(), footer_);
  length_->onClick = [this] { session_->toggleAnswerLength(); };
  grip_ = new HudBox("hudResizeGrip", panel_, 0, QColor(0, 0, 0, 0), QColor(0, 0, 0, 0));
  grip_->onDrag = [this](QPointF d) { session_->handleResize(d); };

  if (!compositor_) {
    compositorNotice_ = new InfoBar(
        {.severity = InfoBarSeverity::warning,
         .title = QStringLiteral("No compositor is running"),
         .message = QStringLiteral("The heads-up display cannot be see-through without a compositing manager. "
                                   "Start one (for example xcompmgr or picom) and the display turns transparent."),
         .palette = &AppPalette::hud()},
        this);
    compositorNotice_->setObjectName(QStringLiteral("hudCompositorNotice"));
  }
  shell_->hide();
}

QWidget* ActiveSessionCard::box(const char* key) const {
  return findChild<QWidget*>(QString::fromLatin1(key));
}

void ActiveSessionCard::resizeEvent(QResizeEvent*) { refresh(); }

void ActiveSessionCard::paintEvent(QPaintEvent*) {
  // Without a compositor the transparent overlay would show black: a plain backdrop says why.
  if (compositor_ || !session_->geometry().attached()) return;
  QPainter p(this);
  p.fillRect(rect(), QColor(0x18, 0x18, 0x1B));
}

QString ActiveSessionCard::transcriptText() {
  QStringList lines;
  for (const LiveSegment& s : session_->live().segments()) {
    const QString text = s.text.trimmed();
    if (text.isEmpty()) continue;
    lines << label(s.speaker) + QStringLiteral(": ") + text;
  }
  return lines.isEmpty() ? QStringLiteral("Listening\u2026") : lines.join(QStringLiteral("\n\n"));
}

QString ActiveSessionCard::answerText() {
  // A retried answer streams on its own page, also when that page is not the last one.
  std::shared_ptr<TranscriptNode> node = session_->visibleTurn();
  if (!node) return QStringLiteral("Ask when the interviewer has asked something.");
  if (node->error) return node->answer.value_or(QString()) + QStringLiteral("\n\n") + *node->error;
  const QString text = node->answer.value_or(QString());
  return text.isEmpty() && node->generating ? QStringLiteral("Thinking\u2026") : text;
}

void ActiveSessionCard::refresh() {
  const HudGeometry& g = session_->geometry();
  if (!g.attached()) {
    shell_->hide();
    return;
  }
  const double opacity = session_->opacity();
  QColor glass = kGlass;
  glass.setAlphaF(opacity);
  header_->setFill(glass);
  panel_->setFill(glass);
  const qint64 secs = session_->startedAt().secsTo(session_->scheduler().now());
  elapsed_->setText(QStringLiteral("%1:%2").arg(std::max<qint64>(secs, 0) / 60, 2, 10, QChar('0')).arg(std::max<qint64>(secs, 0) % 60, 2, 10, QChar('0')));
  collapse_->setText(g.compact ? QStringLiteral("\u2304") : QStringLiteral("\u2303"));
  transcriptLabel_->setText(transcriptText());
  answerLabel_->setText(answerText());
  if (session_->notice()) noticeLabel_->setText(*session_->notice());
  if (session_->audioError() && session_->audioError() != shownError_) {
    shownError_ = session_->audioError();
    std::vector<QWidget*> actions;
    if (shownError_->contains(QLatin1String("System Settings"))) {
      auto* open = new HudButton(QStringLiteral("Open System Settings"), nullptr, QColor(0xF4F4F5));
      open->setFixedSize(160, 30);
      open->onClick = [this] { session_->openMicrophoneSettings(); };
      actions.push_back(open);
    }
    error_->rebuild({.severity = InfoBarSeverity::error, .title = QStringLiteral("Audio input notice"),
                     .message = *shownError_, .actions = actions, .onClose = [this] { session_->clearAudioError(); },
                     .palette = &AppPalette::hud()});
  }
  if (!session_->audioError()) shownError_.reset();
  screenshotsLabel_->setText(QStringLiteral("%1 screenshot(s) queued").arg(session_->queuedImages().size()));
  const LaunchConfig& c = session_->config();
  format_->setText(label(c.answerFormat));
  length_->setText(label(c.answerLength));
  ask_->setText(session_->busy() && session_->inFlight() ? modeLabel(*session_->inFlight()) + QStringLiteral("\u2026")
                                                         : QStringLiteral("Answer"));
  ask_->setEnabledLook(!session_->busy());
  layoutBoxes();
  shell_->show();
  update();
  session_->scheduleHotRectSync();
  if (!boxesLogged_) {
    boxesLogged_ = true;
    QPointer<ActiveSessionCard> self(this);
    session_->scheduler().afterFrame([self] {
      if (self) self->logBoxes();
    });
  }
}

void ActiveSessionCard::logBoxes() {
  // Where the controls are on the screen, for whoever drives the program from outside.
  QStringList parts;
  for (const char* key : {"hudHeader", "hudCollapse", "hudEnd", "hudAsk", "hudFooter", "hudAnswer"}) {
    QWidget* w = box(key);
    if (!w || !w->isVisibleTo(window())) continue;
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    parts << QStringLiteral("%1=%2,%3,%4,%5").arg(QLatin1String(key)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  }
  qCInfo(lcHud).noquote() << "hud boxes" << parts.join(' ');
}

void ActiveSessionCard::layoutBoxes() {
  const HudGeometry& g = session_->geometry();
  const QRectF shell = g.shellRect();
  const QSizeF panelSize = g.panelSize;
  // Nothing is clipped to the shell: it is as wide as the panel even when compact.
  const double left = shell.left() - (g.compact ? (panelSize.width() - HudGeometry::pillSize.width()) / 2 : 0);
  shell_->setGeometry(QRectF(left, shell.top(), panelSize.width(), panelSize.height()).toRect());
  const int pillLeft = static_cast<int>(std::lround((panelSize.width() - HudGeometry::pillSize.width()) / 2));
  header_->setGeometry(pillLeft, 0, 420, 46);
  collapse_->setGeometry(420 - 12 - 34 - 6 - 34, 6, 34, 34);
  end_->setGeometry(420 - 12 - 44, 6, 44, 34);

  panel_->setVisible(!g.compact);
  const int w = static_cast<int>(panelSize.width());
  const int h = static_cast<int>(panelSize.height() - HudGeometry::panelTop);
  panel_->setGeometry(0, static_cast<int>(HudGeometry::panelTop), w, h);
  int bottom = h - 10;
  const int footerH = static_cast<int>(kFooterHeight);
  footer_->setGeometry(18, bottom - footerH, w - 36, footerH);
  ask_->setGeometry(footer_->width() - 140, 10, 140, 36);
  shot_->setGeometry(footer_->width() - 140 - 10 - 110, 10, 110, 36);
  format_->setGeometry(0, 10, 120, 36);
  length_->setGeometry(130, 10, 80, 36);
  bottom -= footerH + 6;
  screenshots_->setVisible(!session_->queuedImages().isEmpty());
  if (screenshots_->isVisible()) {
    screenshots_->setGeometry(18, bottom - 40, w - 36, 40);
    screenshotsLabel_->setGeometry(12, 10, screenshots_->width() - 24, 20);
    bottom -= 46;
  }
  notice_->setVisible(session_->notice().has_value());
  if (notice_->isVisible()) {
    notice_->setGeometry(18, bottom - 36, w - 36, 36);
    noticeLabel_->setGeometry(12, 8, notice_->width() - 24, 20);
    bottom -= 46;
  }
  error_->setVisible(session_->audioError().has_value());
  if (error_->isVisible()) {
    const int eh = error_->heightForWidth(w - 36);
    error_->setGeometry(18, bottom - eh, w - 36, eh);
    bottom -= eh + 10;
  }
  const int dock = static_cast<int>(session_->transcriptCollapsed() ? kDockCollapsed : kDockWidth);
  transcript_->setVisible(!session_->transcriptCollapsed());
  transcript_->setGeometry(0, 0, dock, bottom);
  transcriptScroll_->setGeometry(16, 44, dock - 24, std::max(0, bottom - 52));
  transcriptToggle_->setGeometry(dock - 36, 10, 28, 28);
  transcriptToggle_->setText(session_->transcriptCollapsed() ? QStringLiteral("\u203A") : QStringLiteral("\u2039"));
  answer_->setGeometry(dock + 1, 0, w - dock - 1, bottom);
  answerScroll_->setGeometry(24, 22, answer_->width() - 48, std::max(0, bottom - 42));
  grip_->setGeometry(0, h - 18, 18, 18);
  grip_->raise();
  if (compositorNotice_) {
    const int nw = std::min(560, width() - 40);
    const int nh = compositorNotice_->heightForWidth(nw);
    compositorNotice_->setGeometry((width() - nw) / 2, 20, nw, nh);
    compositorNotice_->raise();
  }
}

std::vector<HotBox> ActiveSessionCard::hotBoxes() {
  std::vector<HotBox> boxes;
  QWidget* top = window();
  auto add = [&](QWidget* w, HotBoxKind kind) {
    if (!w || !w->isVisibleTo(top) || w->width() <= 0 || w->height() <= 0) return;
    boxes.push_back({QRectF(QPointF(w->mapTo(top, QPoint(0, 0))), QSizeF(w->size())), kind});
  };
  // A dialog shown inside the display (the "Session ended" notice among them) must take its
  // clicks, or the exit that waits on it could never finish.
  if (Navigator* nav = Navigator::of(this)) {
    for (Route* route : nav->routes()) {
      auto* dialog = qobject_cast<DialogRoute*>(route);
      if (!dialog) continue;
      const QRect card = dialog->cardRect();
      if (card.isEmpty()) continue;
      boxes.push_back({QRectF(QPointF(dialog->mapTo(top, card.topLeft())), QSizeF(card.size())), HotBoxKind::ordinary});
    }
  }
  const HudGeometry& g = session_->geometry();
  add(header_, HotBoxKind::ordinary);
  if (!g.compact) {
    add(transcriptToggle_, HotBoxKind::ordinary);
    if (!session_->transcriptCollapsed()) add(transcript_, HotBoxKind::scroll);
    if (!session_->turns().isEmpty()) {
      std::shared_ptr<TranscriptNode> visible = session_->visibleTurn();
      add(answer_, visible && !visible->error ? HotBoxKind::answer : HotBoxKind::ordinary);
    }
    add(notice_, HotBoxKind::ordinary);
    add(error_, HotBoxKind::ordinary);
    add(screenshots_, HotBoxKind::ordinary);
    add(footer_, HotBoxKind::ordinary);
    add(grip_, HotBoxKind::ordinary);
  }
  if (compositorNotice_) add(compositorNotice_, HotBoxKind::ordinary);
  return boxes;
}

std::optional<QSizeF> ActiveSessionCard::logicalSize() {
  QWidget* top = window();
  if (!top) return std::nullopt;
  return QSizeF(top->size());
}

void ActiveSessionCard::followTranscript() {
  QPointer<QScrollArea> area = transcriptScroll_;
  session_->scheduler().afterFrame([area] {
    if (area && atEnd(area)) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  });
}

void ActiveSessionCard::followAnswer(bool) {
  QPointer<QScrollArea> area = answerScroll_;
  session_->scheduler().afterFrame([area] {
    if (area && atEnd(area)) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  });
}

void ActiveSessionCard::showTurn(int index, bool) { session_->setVisibleIndex(index); }

void ActiveSessionCard::hideForCapture(bool hidden) {
  // Under a compositor a window at opacity 0 is left out of the picture the grab reads.
  if (QWidget* top = window()) top->setWindowOpacity(hidden ? 0.0 : 1.0);
}

QCoro::Task<void> ActiveSessionCard::showSessionEnded() {
  auto dialog = showNoticeDialog(this, QString::fromUtf8(kSessionEndedTitle), QString::fromUtf8(kSessionEndedMessage),
                                 &AppPalette::hud());
  co_await std::move(dialog);
}

void ActiveSessionCard::goRoot() {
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
QCoro::Task<void> startDevelopmentSession(QPointer<QWidget> home, QString title) {
  auto waiting = engine::delay(500);
  co_await std::move(waiting);
  if (!home) co_return;
  auto config = std::make_shared<LaunchConfig>(title, InterviewType::technical);
  try {
    auto starting = startSession(home, config, currentDatabase());
    co_await std::move(starting);
    qCInfo(lcHud) << "development session started";
  } catch (...) {
    qWarning().noquote() << "Development session did not start:" << core::failureText(std::current_exception());
  }
}
}  // namespace

void maybeStartDevelopmentSession(QWidget* home) {
  static bool done = false;
  const QString title = qEnvironmentVariable("VANTRELLE_DEV_SESSION");
  if (done || title.isEmpty() || !home) return;
  done = true;
  engine::spawn(startDevelopmentSession(home, title), "development session");
}
