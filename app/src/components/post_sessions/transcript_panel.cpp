/*
 * Shows a recorded transcript as a lazily built list of rows under a search box, a filter picker
 * and the session's time span. Typed text goes out through the query callback, and a rebuild with
 * the new query recomputes the matches; the filter then narrows those to the lines the list builds
 * rows from. Rows share one cache of decoded pictures and laid-out diagrams, which is replaced
 * whenever the nodes are. A focus time picks one line, which is tinted and scrolled to in two
 * timed steps after the rows are set.
 */
#include "components/post_sessions/transcript_panel.h"

#include "components/post_sessions/history_style.h"
#include "components/post_sessions/history_widgets.h"
#include "components/session/diagram_painting.h"
#include "components/session/diagram_viewer.h"
#include "components/session/hud_style.h"
#include "components/ui/lazy_list.h"
#include "components/ui/lightbox.h"
#include "components/ui/link_button.h"
#include "components/ui/painted_box.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/scroll_to_top_overlay.h"
#include "components/ui/segmented_picker.h"
#include "components/ui/selectable_text.h"
#include "components/ui/text_view.h"
#include "components/ui/wrap_box.h"
#include "fonts_icons.h"
#include "model/enums.h"
#include "native/api.h"
#include "theme.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLocale>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

Q_LOGGING_CATEGORY(lcTranscript, "vantrelle.history", QtWarningMsg)

namespace {

// Keeps the replacement layout function in a static built on first use; while it is empty,
// diagrams go to the native Mermaid parser.
TranscriptDiagramLayout& diagramLayoutFn() {
  static TranscriptDiagramLayout fn;
  return fn;
}

using namespace history_style;

// Converts to local time and formats with the English locale whatever the system's language: 14:05
// local gives 2:05 PM.
QString clockText(const QDateTime& at) {
  return QLocale(QLocale::English).toString(at.toLocalTime().time(), QStringLiteral("h:mm AP"));
}

// The picture drawn into a box of `box` at its own proportions, centred.
QRectF fitted(QSizeF natural, QRectF box) {
  if (natural.isEmpty()) return box;
  // The smaller ratio keeps both sides inside: 400 by 100 in a 100 by 100 box gives 0.25, so 100
  // by 25 with its top at 37.5.
  const double s = std::min(box.width() / natural.width(), box.height() / natural.height());
  const QSizeF shown = natural * s;
  return QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

// Draws the layout at the given scale into an image (the thumbnail's picture).
QImage renderDiagram(const DiagramLayoutPtr& layout, QSize box, qreal dpr) {
  const QSizeF natural(layout->width, layout->height);
  const QRectF target = fitted(natural, QRectF(QPointF(kDiagramThumbInset, kDiagramThumbInset),
                                               QSizeF(box) - QSizeF(2 * kDiagramThumbInset, 2 * kDiagramThumbInset)));
  QImage img((QSizeF(box) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(target.topLeft());
  // The fit keeps the proportions, so the width ratio serves both axes. A zero width falls back to
  // 1 instead of dividing by zero.
  const double s = natural.width() > 0 ? target.width() / natural.width() : 1;
  p.scale(s, s);
  diagramPainterFor(layout)->paint(p, natural);
  return img;
}

// An attached picture as a pressable thumbnail. It takes its small image from the shared cache or
// decodes it on a worker thread, and keeps the encoded bytes so that the lightbox can show full
// resolution.
class ImageThumbnail : public Pressable {
 public:
  ImageThumbnail(QByteArray bytes, quint64 key, std::shared_ptr<TranscriptCaches> caches)
      : bytes_(std::move(bytes)), key_(key), caches_(std::move(caches)) {
    setFixedSize(kImageThumb);
    setObjectName(QStringLiteral("imageThumbnail"));
    setAccessibleName(QStringLiteral("Image"));
    setOnPressed([this] { openLightbox(); });
    auto it = caches_->images.constFind(key_);
    if (it != caches_->images.constEnd()) {
      picture_ = *it;
    } else {
      // Decoded off the UI thread; the box stays as it is until the picture arrives.
      auto* watcher = new QFutureWatcher<QImage>(this);
      // The watcher delivers this on the UI thread, so the worker never touches the cache. If the
      // thumbnail is destroyed first, the watcher goes with it, nothing is cached and a later
      // thumbnail decodes again. A failed decode is cached as a null image and not retried.
      connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        picture_ = watcher->result();
        caches_->images.insert(key_, picture_);
        watcher->deleteLater();
        update();
      });
      // The worker gets copies of the bytes and the pixel ratio, because the widget may be gone
      // before it finishes.
      const QByteArray data = bytes_;
      const qreal dpr = devicePixelRatioF();
      watcher->setFuture(QtConcurrent::run([data, dpr] {
        QBuffer buffer;
        buffer.setData(data);
        QImageReader reader(&buffer);
        const QSize full = reader.size();
        if (full.isValid()) {
          const QSizeF want = QSizeF(kImageThumb) * dpr * kThumbDecodeScale;
          // The larger ratio makes the result cover the box: a wanted 200 by 200 from a 1000 by
          // 500 picture gives 0.4, so 400 by 200. Smaller pictures are not enlarged, and one whose
          // size cannot be read in advance is decoded unscaled.
          const double s = std::max(want.width() / full.width(), want.height() / full.height());
          if (s < 1) reader.setScaledSize((QSizeF(full) * s).toSize());
        }
        return reader.read();
      }));
    }
  }
  bool decoded() const { return !picture_.isNull(); }
  // The wrap box lays its items out by their size hints.
  QSize sizeHint() const override { return kImageThumb; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kThumbRadius, kThumbRadius);
    p.save();
    p.setClipPath(clip);
    p.fillRect(rect(), withOpacity(AppColors::overlay(), kThumbFillOpacity));
    if (!picture_.isNull()) {
      // Cropped to fill the box.
      const QSizeF img = picture_.size();
      // The larger ratio fills the box and the surplus is cut evenly: a 400 by 200 picture in a
      // 100 by 100 box gives 0.5, so the middle 200 by 200 is drawn, starting 100 in from the
      // left.
      const double s = std::max(width() / img.width(), height() / img.height());
      const QSizeF src(width() / s, height() / s);
      p.drawImage(QRectF(rect()), picture_,
                  QRectF(QPointF((img.width() - src.width()) / 2, (img.height() - src.height()) / 2), src));
    }
    // Restoring drops the clip, which would otherwise cut off the outer half of the border's
    // stroke.
    p.restore();
    p.setPen(QPen(hovered() ? withOpacity(AppColors::accent(), kThumbHoverOpacity)
                            : withOpacity(AppColors::overlay(), kThumbBorderOpacity),
                  kThumbBorderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
  }

 private:
  void openLightbox();
  QByteArray bytes_;
  quint64 key_;
  std::shared_ptr<TranscriptCaches> caches_;
  QImage picture_;
};

// The picture inside the lightbox. It stretches to the widget's size, so that size has to carry
// the right proportions.
class LightboxImage : public QWidget {
 public:
  explicit LightboxImage(QImage image) : image_(std::move(image)) { setObjectName(QStringLiteral("lightboxImage")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kLightboxRadius, kLightboxRadius);
    p.setClipPath(clip);
    p.drawImage(QRectF(rect()), image_);
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }  // a click on the picture does nothing

 private:
  QImage image_;
};

void ImageThumbnail::openLightbox() {
  // Decodes the stored bytes again, as the thumbnail's image may have been scaled down. This runs
  // on the UI thread, and bytes that cannot be decoded open nothing.
  QImage full = QImage::fromData(bytes_);
  if (full.isNull()) return;
  const QSizeF natural = full.size();
  LightboxRoute::show(this, LightboxProps{new LightboxImage(std::move(full)), natural, true});
}

// The diagram inside the lightbox: a painted rounded frame with the viewer inset in it. Presses
// that reach the frame are accepted, so they do not pass on to the parent widget.
class DiagramBox : public QWidget {
 public:
  explicit DiagramBox(DiagramLayoutPtr layout) {
    setObjectName(QStringLiteral("lightboxDiagram"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(kLightboxInset, kLightboxInset, kLightboxInset, kLightboxInset);
    viewer_ = new DiagramViewer;
    viewer_->setDiagram(std::move(layout), std::nullopt);
    l->addWidget(viewer_);
  }
  DiagramViewer* viewer() const { return viewer_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hud_style::kDiagramPanelBorder, kLightboxBorderWidth));
    p.setBrush(AppPalette::hud().canvas);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kLightboxRadius, kLightboxRadius);
  }
  void resizeEvent(QResizeEvent*) override {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(viewer_->rect()), kLightboxRadius - kLightboxInset, kLightboxRadius - kLightboxInset);
    viewer_->setClip(clip);
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }

 private:
  DiagramViewer* viewer_;
};

// A diagram's prerendered picture as a pressable thumbnail that opens the viewer. It holds a copy
// of the cache entry, so later insertions cannot disturb it. The layout must not be null, since a
// press reads its size.
class DiagramThumbnail : public Pressable {
 public:
  explicit DiagramThumbnail(const TranscriptCaches::Diagram& diagram) : diagram_(diagram) {
    setObjectName(QStringLiteral("diagramThumbnail"));
    setAccessibleName(QStringLiteral("Diagram"));
    setFixedSize(kDiagramThumb);
    setOnPressed([this] {
      const QSizeF natural(diagram_.layout->width + 2 * DiagramViewer::kPadding,
                           diagram_.layout->height + 2 * DiagramViewer::kPadding);
      LightboxRoute::show(this, LightboxProps{new DiagramBox(diagram_.layout), natural, false, true});
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(AppPalette::hud().canvas);
    p.drawRoundedRect(r, kThumbRadius, kThumbRadius);
    p.drawImage(QPointF(0, 0), diagram_.thumbnail);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(hovered() ? withOpacity(AppColors::accent(), kThumbHoverOpacity) : hud_style::kDiagramPanelBorder,
                  kThumbBorderWidth));
    p.drawRoundedRect(r, kThumbRadius, kThumbRadius);
  }

 private:
  TranscriptCaches::Diagram diagram_;
};

}  // namespace

void setTranscriptDiagramLayout(TranscriptDiagramLayout layout) { diagramLayoutFn() = std::move(layout); }

// Looks a source up by its full text and lays it out on the first request. A failure is stored
// too, with a null layout, so it is tried once per cache and callers must check the layout.
const TranscriptCaches::Diagram& TranscriptCaches::diagram(const QString& source) {
  auto it = diagrams.find(source);
  if (it != diagrams.end()) return *it;
  Diagram d;
  ++layoutCalls;
  try {
    native::DiagramLayout laid = diagramLayoutFn() ? diagramLayoutFn()(source) : native::parseMermaid(source);
    d.layout = std::make_shared<const native::DiagramLayout>(std::move(laid));
    // Rendering sits inside the try as well, so an exception while drawing also leaves the entry
    // without a layout.
    d.thumbnail = renderDiagram(d.layout, kDiagramThumb, qApp ? qApp->devicePixelRatio() : 1.0);
  } catch (...) {
    d.layout.reset();  // a source that cannot be laid out shows no thumbnail
  }
  return *diagrams.insert(source, d);
}

// --- Row ---------------------------------------------------------------------------------------

TranscriptMessage::TranscriptMessage(const SpeakerNode& node, int index, bool showDiagram, bool isEvidence,
                                     bool isFocused, std::shared_ptr<TranscriptCaches> caches, QWidget* parent)
    : QWidget(parent),
      index_(index),
      ai_(node.speaker == Speaker::ai),
      isEvidence_(isEvidence),
      isFocused_(isFocused),
      focusTween_(new Tween(this, kRowFocusMs)) {
  setObjectName(QStringLiteral("transcriptRow"));
  // Jumps rather than animates, so a row built while its line is focused appears already tinted.
  focusTween_->jumpTo(isFocused ? 1 : 0);
  const AppPalette& pal = AppColors::active();
  auto* row = new QHBoxLayout(this);
  // The left margin reserves the time column, so the text starts at the same x at which the
  // speaker's name is painted.
  row->setContentsMargins(kRowPadH + kTimeWidth, kRowPadV, kRowPadH, kRowPadV);
  row->setSpacing(0);
  // Time, speaker and chips are painted by the row itself: they never change once built.
  timeText_ = node.timestamp ? clockText(*node.timestamp) : QStringLiteral("-");
  switch (node.speaker) {
    case Speaker::interviewer:
      speakerText_ = QStringLiteral("INTERVIEWER"), speakerColor_ = pal.danger;
      break;
    case Speaker::candidate:
      speakerText_ = QStringLiteral("YOU"), speakerColor_ = pal.accentBright;
      break;
    case Speaker::ai:
      speakerText_ = QStringLiteral("VANTRELLE"), speakerColor_ = pal.textPrimary;
      break;
  }
  if (ai_)
    chips_.push_back({QStringLiteral("SUGGESTED"), pal.accentBright, withOpacity(pal.accent, kSuggestedChipOpacity)});
  if (isEvidence)
    chips_.push_back({QStringLiteral("EVIDENCE"), pal.danger, withOpacity(pal.danger, kEvidenceChipOpacity)});
  auto* col = new QVBoxLayout;
  col->setSpacing(kRowSpacing);
  auto* head = new QHBoxLayout;
  head->setSpacing(kRowHeadSpacing);
  head->addStretch(1);
  // Copy takes the text as recorded, while the row shows what lineTextForReading returns, so the
  // two can differ.
  const QString text = node.text.value_or(QString());
  copy_ = new LinkButton(LinkButtonProps{0, QStringLiteral("Copy"), kCopySize, kCopyWeight, pal.textTertiary,
                                         pal.textPrimary, [text] { QGuiApplication::clipboard()->setText(text); }});
  copy_->setObjectName(QStringLiteral("rowCopy"));
  // On suggested lines the button stays visible; on the others it is faded out until the pointer
  // enters the row.
  if (!ai_) {
    copy_->fadeTo(0);
  }
  copy_->setFixedHeight(kCopyHeight);
  head->addWidget(copy_);
  col->addLayout(head);
  text_ = new SelectableText(lineTextForReading(text), kRowText.withColor(pal.textPrimary));
  text_->setObjectName(QStringLiteral("rowText"));
  col->addWidget(text_);
  if (node.images) {
    auto* wrap = new WrapBox(kAttachmentGap, kAttachmentGap);
    for (size_t i = 0; i < node.images->size(); ++i) {
      const ImageAttachment& a = (*node.images)[i];
      if (!a.bytes || a.bytes->isEmpty()) continue;
      // The key joins the line's place in the whole transcript with the picture's place in the
      // line, so filtering does not change it: line index 3, picture index 2 gives 3 * 65536 + 2 =
      // 196610. Keys repeat between transcripts, which is why new nodes need a new cache.
      auto* thumb = new ImageThumbnail(*a.bytes, (quint64(index) << 16) | quint64(i), caches);
      images_.push_back(thumb);
      wrap->addItem(thumb);
    }
    // Without pictures the box was never put in a layout and has no parent, so it has to be
    // deleted here.
    if (images_.empty())
      delete wrap;
    else
      col->addWidget(wrap);
  }
  if (showDiagram && node.diagramSource) {
    const TranscriptCaches::Diagram& d = caches->diagram(*node.diagramSource);
    if (d.layout) {
      diagram_ = new DiagramThumbnail(d);
      col->addWidget(diagram_, 0, Qt::AlignLeft);
    }
  }
  row->addLayout(col, 1);
}

void TranscriptMessage::setFocused(bool on) {
  if (isFocused_ == on) return;
  isFocused_ = on;
  focusTween_->animateTo(on ? 1 : 0);
}

QColor TranscriptMessage::background() const {
  const AppPalette& pal = AppColors::active();
  // Ordinary rows rest on the accent at zero opacity rather than on transparent black, so the
  // blend does not pass through a darker tint.
  const QColor rest = ai_ ? withOpacity(pal.accent, kAiRowOpacity) : withOpacity(pal.accent, 0);
  const QColor focus = withOpacity(pal.accent, kFocusRowOpacity);
  const double t = focusTween_->value();
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  QColor c;
  c.setRgbF(float(mix(rest.redF(), focus.redF())), float(mix(rest.greenF(), focus.greenF())),
            float(mix(rest.blueF(), focus.blueF())), float(mix(rest.alphaF(), focus.alphaF())));
  return c;
}

void TranscriptMessage::enterEvent(QEnterEvent*) {
  hovered_ = true;
  if (!ai_) copy_->fadeTo(1);
}

void TranscriptMessage::leaveEvent(QEvent*) {
  hovered_ = false;
  if (!ai_) copy_->fadeTo(0);
}

// Paints from back to front: fill, focus bar, bottom hairline, then the head text and chips. The
// Copy button and the line's text are child widgets and lie above all of it.
void TranscriptMessage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppPalette& pal = AppColors::active();
  p.fillRect(rect(), background());
  const double t = focusTween_->value();
  if (t > 0) p.fillRect(QRectF(0, 0, kFocusBarWidth, height()), withOpacity(pal.accentBright, t));
  p.fillRect(QRectF(0, height() - 1, width(), 1), pal.hairline);
  static const QFont timeFont = kRowTime.font();
  static const QFont nameFont = kRowSpeaker.font();
  static const QFont chipFont = kRowChip.font();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF head(kRowPadH, kRowPadV, width() - 2 * kRowPadH, kRowHeadHeight);
  p.setFont(timeFont);
  p.setPen(pal.textTertiary);
  p.drawText(QRectF(head.left(), head.top(), kTimeWidth, head.height()), Qt::AlignLeft | Qt::AlignVCenter, timeText_);
  p.setFont(nameFont);
  p.setPen(speakerColor_);
  double x = head.left() + kTimeWidth;
  p.drawText(QRectF(x, head.top(), kSpeakerWidth, head.height()), Qt::AlignLeft | Qt::AlignVCenter, speakerText_);
  // The first chip starts after the measured name, not after the name's fixed box, so the gap is
  // the same for short and long names. Each chip then moves x on by its own width plus the gap.
  x += QFontMetricsF(nameFont).horizontalAdvance(speakerText_) + kChipGap;
  p.setFont(chipFont);
  for (const RowChip& c : chips_) {
    const double w = QFontMetricsF(chipFont).horizontalAdvance(c.text) + kChipPadH;
    const QRectF r(x, head.top() + kChipDrop, w, kChipHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(c.fill);
    p.drawRoundedRect(r, kChipRadius, kChipRadius);
    p.setPen(c.color);
    p.drawText(r, Qt::AlignCenter, c.text);
    x += w + kChipGap;
  }
}

// --- Panel -------------------------------------------------------------------------------------

TranscriptPanel::TranscriptPanel(TranscriptPanelProps props, QWidget* parent)
    : QWidget(parent), props_(std::move(props)), searchText_(props_.query) {
  // A missing list becomes an empty one, so both are handled as a transcript with no lines.
  if (!props_.nodes) props_.nodes = std::make_shared<const std::vector<SpeakerNode>>();
  setObjectName(QStringLiteral("transcriptPanel"));
  const AppPalette& pal = AppColors::active();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* header = new PaintedBox(PaintedBoxProps{pal.canvas});
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(kPanelHeadMargins);
  hl->setSpacing(kPanelHeadSpacing);
  PremiumTextBoxProps sp;
  sp.controller = &searchText_;
  sp.placeholder = QStringLiteral("Search transcript...");
  sp.maxLines = 1;
  sp.placeholderColor = pal.textSecondary;
  auto* glyph = new QWidget;
  auto* gl = new QHBoxLayout(glyph);
  gl->setContentsMargins(0, 0, 0, 0);
  gl->addWidget(new IconView(Icons::search, kSearchGlyphSize, pal.textSecondary));
  sp.prefix = glyph;
  sp.padding = kPanelSearchPadding;
  // The callback is looked up at each change, so one passed by a later rebuild takes effect. No
  // search runs here: the matches change when the owner rebuilds the panel with the new query.
  sp.onChanged = [this](const QString& text) {
    if (props_.onQueryChanged) props_.onQueryChanged(text);
  };
  search_ = new PremiumTextBox(sp);
  search_->setFixedSize(kPanelSearchSize);
  hl->addWidget(search_);
  picker_ = new SegmentedPicker<TranscriptFilter>(SegmentedPickerProps<TranscriptFilter>{});
  hl->addWidget(picker_, 0, Qt::AlignVCenter);
  hl->addStretch(1);
  span_ = new TextView(QString(), kPanelSpan.withColor(pal.textSecondary));
  span_->setSingleLine(true);
  span_->setObjectName(QStringLiteral("transcriptSpan"));
  hl->addWidget(span_, 0, Qt::AlignVCenter);
  col->addWidget(header);
  auto* line = new PaintedBox(PaintedBoxProps{pal.hairline});
  line->setFixedHeight(1);
  col->addWidget(line);

  auto* bodyHost = new QWidget;
  body_ = new QStackedLayout(bodyHost);
  empty_ = new TextView(QString(), kPanelEmpty.withColor(pal.textSecondary));
  empty_->setAlignment(Qt::AlignHCenter);
  empty_->setObjectName(QStringLiteral("transcriptEmpty"));
  auto* emptyHost = new QWidget;
  auto* el = new QVBoxLayout(emptyHost);
  el->addStretch(1);
  el->addWidget(empty_);
  el->addStretch(2);
  // The message has to be added first: refreshRows and emptyText rely on it being page 0 and the
  // list page 1.
  body_->addWidget(emptyHost);
  listHolder_ = new QWidget;
  auto* ll = new QVBoxLayout(listHolder_);
  ll->setContentsMargins(0, 0, 0, 0);
  list_ = new LazyList;
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ll->addWidget(list_);
  toTop_ = new ScrollToTopOverlay(
      ScrollToTopOverlayProps{list_->verticalScrollBar(), kToTopShownFrom, kToTopInset, kToTopInset}, listHolder_);
  body_->addWidget(listHolder_);
  col->addWidget(bodyHost, 1);

  const std::vector<SpeakerNode>& n = nodes();
  // The span takes the two ends of the list, not the earliest and latest stamps, and stays hidden
  // unless both ends have one.
  if (!n.empty() && n.front().timestamp && n.back().timestamp)
    span_->setText(clockText(*n.front().timestamp) + QStringLiteral(" - ") + clockText(*n.back().timestamp));
  span_->setVisible(!span_->text().isEmpty());
  // Order matters from here: the evidence count and the matches feed refreshRows, and
  // scheduleFocus looks up rows in the list that sets.
  evidenceLines_ = evidenceCount(n, props_.evidenceTimestamps);
  matched_ = transcriptEntries(n, props_.query);
  refreshRows();
  scheduleFocus();
}

TranscriptPanel::~TranscriptPanel() {
  // The search box listens to a member of this panel, which goes before the children do.
  delete search_;
}

QWidget* TranscriptPanel::searchEditor() const { return search_->editor(); }

// Takes new props and redoes the work that depends on what changed. Nodes are compared by pointer,
// so a changed transcript has to arrive as a new list; null nodes or a missing query callback keep
// the present ones.
void TranscriptPanel::rebuild(TranscriptPanelProps props) {
  if (!props.nodes) props.nodes = props_.nodes;
  if (!props.onQueryChanged) props.onQueryChanged = props_.onQueryChanged;
  const bool nodesChanged = props.nodes != props_.nodes;
  const bool queryChanged = props.query != props_.query;
  const bool focusChanged = props.focusTime != props_.focusTime;
  const bool evidenceChanged = props.evidenceTimestamps != props_.evidenceTimestamps;
  const QString oldQuery = props_.query;
  props_ = std::move(props);
  // When the query came from typing, the box already holds it and is not written again.
  if (queryChanged && props_.query != searchText_.text()) searchText_.setText(props_.query);
  // Picture keys are positions in the transcript, so the old cache would give the new lines wrong
  // pictures. Thumbnails still alive hold the old cache by shared pointer.
  if (nodesChanged) caches_ = std::make_shared<TranscriptCaches>();
  if (nodesChanged || evidenceChanged) evidenceLines_ = evidenceCount(nodes(), props_.evidenceTimestamps);
  if (nodesChanged || queryChanged) matched_ = transcriptEntries(nodes(), props_.query);
  // A filter could hide the newly focused line, so it is reset; the search stays and may still
  // hide it.
  if (focusChanged) filter_ = TranscriptFilter::all;
  if (nodesChanged || queryChanged || evidenceChanged || focusChanged) refreshRows();
  if (focusChanged || nodesChanged) scheduleFocus();
}

void TranscriptPanel::setFilter(TranscriptFilter filter) {
  if (filter == filter_) return;
  filter_ = filter;
  refreshRows();
}

std::vector<TranscriptFilter> TranscriptPanel::offeredFilters() const {
  std::vector<TranscriptFilter> out{TranscriptFilter::all, TranscriptFilter::candidate, TranscriptFilter::interviewer};
  if (evidenceLines_ > 0) out.push_back(TranscriptFilter::evidence);
  return out;
}

// The two counts have different bases: All counts the search matches before filtering, Evidence
// counts over the whole transcript. With 40 lines, 5 matches and 3 evidence lines they read All 5
// and Evidence 3, even if no evidence line matches.
QString TranscriptPanel::filterLabel(TranscriptFilter filter) const {
  switch (filter) {
    case TranscriptFilter::all:
      return QStringLiteral("All ") + QString::number(matched_.size());
    case TranscriptFilter::candidate:
      return QStringLiteral("Your answers");
    case TranscriptFilter::interviewer:
      return QStringLiteral("Interviewer");
    case TranscriptFilter::evidence:
      return QStringLiteral("Evidence ") + QString::number(evidenceLines_);
  }
  return {};
}

void TranscriptPanel::refreshPicker() {
  SegmentedPickerProps<TranscriptFilter> pp;
  pp.options = offeredFilters();
  pp.selected = filter_;
  pp.label = [this](const TranscriptFilter& f) { return filterLabel(f); };
  pp.color = [](const TranscriptFilter& f) -> std::optional<QColor> {
    if (f == TranscriptFilter::evidence) return AppColors::danger();
    return std::nullopt;
  };
  pp.onSelected = [this](const TranscriptFilter& f) { setFilter(f); };
  // The cast holds because the constructor creates the picker with this same filter type.
  static_cast<SegmentedPicker<TranscriptFilter>*>(picker_)->rebuild(std::move(pp));
}

// Guesses a row's height from its text length and attachments without building widgets. It mirrors
// the layout in TranscriptMessage, so a change to the paddings or thumbnails there belongs here
// too.
int TranscriptPanel::estimate(int position, int width) const {
  const TranscriptEntry& e = shown_[static_cast<size_t>(position)];
  const SpeakerNode& n = nodes()[static_cast<size_t>(e.index)];
  // The floor keeps the divisor below from reaching zero or less when the width is smaller than
  // the margins.
  const int textWidth = std::max(kEstimateMinTextWidth, width - kTimeWidth - 2 * kRowPadH);
  const double chars = n.text ? n.text->trimmed().size() : 0;
  // Rounds up, with one line at least: 90 characters at 7 px each on a 300 px line are 630 / 300 =
  // 2.1, so 3 lines.
  const int lines = std::max(1, int(std::ceil(chars * kEstimateCharWidth / textWidth)));
  int h = 2 * kRowPadV + kEstimateHeadHeight + kRowSpacing + lines * kEstimateLineHeight;
  if (n.images && !n.images->empty()) h += kRowSpacing + kImageThumb.height();
  if (e.showDiagram && n.diagramSource) h += kRowSpacing + kDiagramThumb.height();
  return h;
}

void TranscriptPanel::refreshRows(bool keepOffset) {
  // Must be replaced before setRows: the row builder and the estimate look positions up in this
  // list whenever they run, so it has to agree with the row count given there.
  shown_ = filterEntries(matched_, filter_, nodes(), props_.evidenceTimestamps);
  refreshPicker();
  QString empty;
  if (nodes().empty()) {
    empty = QStringLiteral("No transcript data recorded.");
  } else if (shown_.empty()) {
    const QString q = props_.query.trimmed();
    empty = q.isEmpty() ? QStringLiteral("No transcript entries in this view.")
                        : QStringLiteral("No transcript matches \u201C") + q + QStringLiteral("\u201D.");
  }
  empty_->setText(empty);
  body_->setCurrentIndex(empty.isEmpty() ? 1 : 0);
  auto caches = caches_;
  list_->setRows(
      static_cast<int>(shown_.size()),
      [this, caches](int position) -> QWidget* {
        const TranscriptEntry& e = shown_[static_cast<size_t>(position)];
        const SpeakerNode& n = nodes()[static_cast<size_t>(e.index)];
        return new TranscriptMessage(n, e.index, e.showDiagram, isEvidenceNode(n, props_.evidenceTimestamps),
                                     focused_ == e.index, caches);
      },
      [this](int position, int width) { return estimate(position, width); }, keepOffset);
}

// Maps a place in the whole transcript to the row widget showing it. Gives null when the search or
// filter hides the line, so callers check before using the row.
TranscriptMessage* TranscriptPanel::rowFor(int lineIndex) const {
  for (size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].index == lineIndex) return static_cast<TranscriptMessage*>(list_->rowWidget(static_cast<int>(i)));
  return nullptr;
}

QString TranscriptPanel::emptyText() const { return body_->currentIndex() == 0 ? empty_->text() : QString(); }
QString TranscriptPanel::spanText() const { return span_->text(); }

// Picks the line nearest the focus time, moves the highlight to it and schedules a scroll in two
// steps: first to an estimated place, then to the exact row.
void TranscriptPanel::scheduleFocus() {
  const std::optional<int> previous = focused_;
  focused_ = focusIndex(nodes(), props_.focusTime);
  // Rows that already exist are switched over here; rows built later read focused_ in the builder.
  if (previous != focused_) {
    if (previous)
      if (TranscriptMessage* r = rowFor(*previous)) r->setFocused(false);
    if (focused_)
      if (TranscriptMessage* r = rowFor(*focused_)) r->setFocused(true);
  }
  if (!focused_) return;
  // A new number outdates the timers of earlier calls, so quick changes of focus end at the latest
  // line.
  const int generation = ++focusGeneration_;
  QPointer<TranscriptPanel> self(this);
  // After the next frame, when the rows of the new view exist.
  QTimer::singleShot(kFocusFrameMs, this, [self, generation] {
    if (!self || generation != self->focusGeneration_ || !self->focused_ || self->list_->count() == 0) return;
    const int n = static_cast<int>(self->nodes().size());
    // The place among all lines stands in for the scroll position: index 50 of 101 lines gives 50
    // / 100 = 0.5, and a single line gives 0 instead of dividing by zero. It ignores the filter
    // and differing row heights, which the second step makes up for.
    const double fraction = n > 1 ? double(*self->focused_) / (n - 1) : 0;
    ++self->focusScrolls_;
    self->list_->layoutRows();
    self->list_->animateTo(int(self->list_->maximumOffset() * fraction), kFocusMs, QEasingCurve::OutCubic);
    // Waits for the animation's length plus a settling time, so that the second scroll does not
    // cut into the first.
    QTimer::singleShot(kFocusMs + kFocusSettleMs, self, [self, generation] {
      if (self && generation == self->focusGeneration_) self->revealFocused();
    });
  });
}

// Scrolls to the exact row of the focused line. If the search or filter hides that line, nothing
// happens and the view stays where the estimate left it.
void TranscriptPanel::revealFocused() {
  if (!focused_) return;
  for (size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].index == *focused_) {
      list_->layoutRows();
      list_->scrollToRow(static_cast<int>(i), kRevealAlignment, kRevealMs, QEasingCurve::OutCubic);
      const std::optional<QDateTime>& at = nodes()[static_cast<size_t>(*focused_)].timestamp;
      qCInfo(lcTranscript).noquote() << "transcript brings line" << *focused_ + 1 << "into view at"
                                     << (at ? clockText(*at) : QStringLiteral("-"));
      return;
    }
}

QStringList TranscriptMessage::chipTexts() const {
  QStringList out;
  for (const RowChip& c : chips_) out << c.text;
  return out;
}
