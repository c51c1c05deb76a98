/*
 * Lays out and paints plain text, with an optional line limit that ends in an ellipsis. The work
 * passes through stages that are kept for reuse: laidOut breaks the text into line ranges for a
 * width, shapedFor turns the ranges for the current width into positioned glyph runs, and
 * paintText draws those runs, either directly or through picture_. Changes to text, style, line
 * limit or alignment drop the stages they affect and raise revision_, which is part of the key of
 * the kept picture.
 */
#include "components/ui/text_view.h"

#include "components/ui/kit_accessibility.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

TextView::TextView(QString text, TextStyle style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)), font_(style_.font()) {
  installKitAccessibility();
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  QSizePolicy sp = sizePolicy();
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TextView::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  forgetLayouts();
  updateGeometry();
  update();
}

void TextView::setStyle(const TextStyle& style) {
  style_ = style;
  font_ = style_.font();
  forgetLayouts();
  updateGeometry();
  update();
}

void TextView::setMaxLines(int lines) {
  // Zero means no limit, and a negative count is taken as zero.
  maxLines_ = std::max(0, lines);
  forgetLayouts();
  updateGeometry();
  update();
}

void TextView::setAlignment(Qt::Alignment horizontal) {
  if (horizontal == align_) return;
  align_ = horizontal;
  // Line breaks do not depend on alignment, so laid_ stays and only the positioned glyphs go.
  shaped_ = {};
  ++revision_;
  update();
}

void TextView::setKeepsPicture(bool keeps) {
  keepsPicture_ = keeps;
  if (!keeps) picture_.clear();
}

void TextView::forgetLayouts() {
  laid_.clear();
  shaped_ = {};
  ++revision_;
}

// The reference points into laid_, so it holds only until a later call adds an entry or the list
// is cleared.
const TextView::Laid& TextView::laidOut(double width) const {
  for (const Laid& l : laid_)
    if (l.width == width) return l;
  constexpr std::size_t kKept = 4;
  // The entry added longest ago goes first, even if it was used lately.
  if (laid_.size() == kKept) laid_.erase(laid_.begin());
  Laid l{width, {}, false};
  l.lines = layoutLines(width, &l.cut);
  laid_.push_back(std::move(l));
  return laid_.back();
}

double TextView::lineBox() const { return style_.size * style_.effectiveLineHeight(); }

std::vector<TextView::Line> TextView::layoutLines(double width, bool* cut) const {
  std::vector<Line> lines;
  *cut = false;
  const QFont& font = font_;
  // One paragraph per explicit line break, wrapped at word boundaries to the width.
  const QStringList paragraphs = text_.split(QLatin1Char('\n'));
  int offset = 0;
  for (const QString& para : paragraphs) {
    if (maxLines_ > 0 && int(lines.size()) >= maxLines_) {
      *cut = true;
      break;
    }
    if (para.isEmpty()) {
      lines.push_back({offset, 0, 0});
    } else {
      QTextLayout layout(para, font);
      QTextOption opt;
      opt.setWrapMode(maxLines_ == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout.setTextOption(opt);
      layout.beginLayout();
      for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Width 0 means no limit, which sizeHint uses to get the natural width of each line.
        line.setLineWidth(width > 0 ? width : 1e6);
        if (maxLines_ > 0 && int(lines.size()) >= maxLines_) {
          *cut = true;
          break;
        }
        lines.push_back({offset + line.textStart(), line.textLength(), line.naturalTextWidth()});
      }
      layout.endLayout();
      // A single line is not wrapped, so text that is too long shows only in its measured width;
      // half a pixel is allowed for rounding.
      if (maxLines_ == 1 && width > 0 && !lines.empty() && lines.back().width > width + 0.5) *cut = true;
    }
    // The + 1 counts the line break that split removed: for "ab", a break and "cd", the second
    // paragraph starts at 3. Line offsets thus stay valid in text_.
    offset += int(para.size()) + 1;
  }
  return lines;
}

int TextView::lineCount(int width) const { return int(laidOut(width).lines.size()); }

int TextView::heightForWidth(int width) const {
  return int(std::ceil(std::max<size_t>(1, laidOut(width).lines.size()) * lineBox()));
}

QSize TextView::sizeHint() const {
  const auto& lines = laidOut(0).lines;
  double w = 0;
  for (const auto& l : lines) w = std::max(w, l.width);
  return QSize(int(std::ceil(w)) + 1, int(std::ceil(std::max<size_t>(1, lines.size()) * lineBox())));
}

QSize TextView::minimumSizeHint() const { return QSize(0, int(std::ceil(lineBox()))); }

void TextView::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange ||
      e->type() == QEvent::ApplicationFontChange) {
    // font_ is a copy taken from the style, so it is fetched again here, and line breaks measured
    // with the old copy are dropped.
    font_ = style_.font();
    forgetLayouts();
    updateGeometry();
  }
  QWidget::changeEvent(e);
}

const TextView::Shaped& TextView::shapedFor(const QPaintDevice* device) {
  const int dpi = device ? device->logicalDpiY() : 0;
  // Only width and resolution are compared, because changes to text, style, line limit or
  // alignment empty shaped_ instead.
  if (shaped_.width == width() && shaped_.dpi == dpi) return shaped_;
  QPaintDevice* dev = const_cast<QPaintDevice*>(device);
  const QFontMetricsF fm = dev ? QFontMetricsF(font_, dev) : QFontMetricsF(font_);
  const Laid& laid = laidOut(width());
  elided_ = laid.cut;
  const double box = lineBox();
  // The glyphs sit centred in their line box, as the extra leading is split above and below.
  const double top = (box - (fm.ascent() + fm.descent())) / 2;
  Shaped shaped{width(), dpi, {}, {}};
  // With a box of 24, ascent 14 and descent 4, top is 3, so the first baseline is at 17 and the
  // second at 41.
  for (size_t i = 0; i < laid.lines.size(); ++i) {
    const Line& line = laid.lines[i];
    QString s = text_.mid(line.start, line.length);
    if (i + 1 == laid.lines.size() && laid.cut) {
      // The last line is given all the text from its start, with breaks as spaces, so the ellipsis
      // falls where the width runs out and not at the wrap point.
      const QString rest = text_.mid(line.start).replace(QLatin1Char('\n'), QLatin1Char(' '));
      s = fm.elidedText(rest, Qt::ElideRight, width());
      // A cut after a whole paragraph still needs its mark.
      if (!s.endsWith(QChar(0x2026))) s = fm.elidedText(s + QChar(0x2026), Qt::ElideRight, width());
    } else {
      while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    }
    const double w = fm.horizontalAdvance(s);
    double x = 0;
    if (align_ & Qt::AlignHCenter)
      x = (width() - w) / 2;
    else if (align_ & Qt::AlignRight)
      x = width() - w;
    QTextLayout layout(s, font_, dev);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    // The string is already one finished line; the huge width keeps this second layout from
    // breaking it again.
    if (l.isValid()) l.setLineWidth(1e6);
    layout.endLayout();
    // Glyph positions are from the line's top, its baseline at the font's ascent.
    shaped.at.emplace_back(x, i * box + top + fm.ascent() - (l.isValid() ? l.ascent() : fm.ascent()));
    shaped.runs.push_back(layout.glyphRuns());
  }
  shaped_ = std::move(shaped);
  return shaped_;
}

void TextView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  if (!keepsPicture_) return paintText(p);
  const QColor color = style_.color.isValid() ? style_.color : AppColors::textPrimary();
  // The colour is part of the key because the default comes from AppColors and can change without
  // a setter being called here.
  picture_.paint(p, rect(), e->region(), {revision_, color.rgba()}, [this](QPainter& q) { paintText(q); });
}

void TextView::paintText(QPainter& p) {
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(style_.color.isValid() ? style_.color : AppColors::textPrimary());
  const Shaped& shaped = shapedFor(p.device());
  for (size_t i = 0; i < shaped.runs.size(); ++i)
    for (const QGlyphRun& run : shaped.runs[i]) p.drawGlyphRun(shaped.at[i], run);
}
