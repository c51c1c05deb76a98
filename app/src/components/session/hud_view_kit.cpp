/*
 * Supplies the drawing helpers of the display: colours at an opacity, fonts, single lines of text,
 * icon buttons and the glass background. Text goes through drawLine, which fetches an elided and
 * shaped line from a process-wide cache and only positions its glyphs in the rectangle. The glass
 * is rendered into an image at the widget's size and pixel ratio, then copied out for the exposed
 * region. Both keep the costly work out of ordinary repaints. A new opacity discards the glass
 * image, so the next paint draws it afresh.
 */
#include "components/session/hud_view_kit.h"

#include "components/session/hud_style.h"
#include "components/ui/kit_paint.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPaintEvent>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace hud {

namespace {
// Replaces the colour's own alpha instead of scaling it, so 0.5 gives 128 whatever the alpha was
// before; opacity runs from 0 to 1.
QColor atOpacity(QColor c, double opacity) {
  c.setAlpha(qRound(255 * opacity));
  return c;
}
}  // namespace

QColor white(double opacity) { return atOpacity(AppPalette::hud().overlay, opacity); }
QColor black(double opacity) { return atOpacity(hud_style::kShadow, opacity); }

QFont font(double size, int weight, double letterSpacing, bool tabular) {
  QFont f = TextStyle{.size = size, .weight = weight}.font();
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  // Qt 6.4 cannot turn OpenType features on, so tabular figures are asked but not applied.
  Q_UNUSED(tabular);
  return f;
}

QFont font(const hud_style::Font& f) { return font(f.size, f.weight, f.letterSpacing, f.tabular); }

double textWidth(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

namespace {

// A line as drawLine draws it: elided to its width and shaped, the glyphs' baseline at `ascent`.
struct ShapedLine {
  QList<QGlyphRun> runs;
  double width = 0, ascent = 0, height = 0;
};

struct LineKey {
  QString text;
  QFont font;
  // Rounding lets nearly equal widths share an entry: 100 and 100.004 both become 6400.
  qint64 width;  // in 1/64 px, as the elision depends on it
  int dpi;
  bool operator==(const LineKey&) const = default;
};
size_t qHash(const LineKey& k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font, k.width, k.dpi); }

// The display paints the same few labels every frame; each is elided and shaped once.
const ShapedLine& shapedLine(QPaintDevice* device, const QString& text, const QFont& font, double width) {
  // The returned reference lasts only until the next call, since a later insert can move the
  // entries or clear them.
  static auto* cache = new QHash<LineKey, ShapedLine>();  // kept for the process, as the icons
  LineKey key{text, font, qint64(std::llround(width * 64)), device ? device->logicalDpiY() : 0};
  if (auto it = cache->constFind(key); it != cache->constEnd()) return *it;
  const QFontMetricsF fm = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
  const QString shown = fm.elidedText(text, Qt::ElideRight, width);
  QTextLayout layout(shown, font, device);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  ShapedLine out;
  if (line.isValid()) {
    // The text is already elided, so the line gets ample room and its natural width is what
    // alignment uses.
    line.setLineWidth(1e6);
    out.width = line.naturalTextWidth();
    out.ascent = line.ascent();
    out.height = line.height();
  }
  layout.endLayout();
  out.runs = layout.glyphRuns();
  // Clearing must come before the insert, or the entry about to be returned would be destroyed
  // too.
  if (cache->size() > 1024) cache->clear();
  return *cache->insert(std::move(key), std::move(out));
}

}  // namespace

void drawLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment align) {
  const ShapedLine& line = shapedLine(p.device(), text, font, rect.width());
  double x = rect.left(), y = rect.top();
  if (align & Qt::AlignHCenter)
    x += (rect.width() - line.width) / 2;
  else if (align & Qt::AlignRight)
    x += rect.width() - line.width;
  // A line taller than the rectangle gets a negative offset here: height 20 in 16 starts 2 above
  // the top, and the clip below trims both ends.
  if (align & Qt::AlignVCenter)
    y += (rect.height() - line.height) / 2;
  else if (align & Qt::AlignBottom)
    y += rect.height() - line.height;
  p.setPen(color);
  p.setFont(font);
  // Only height is checked, as elision has already dealt with the width. The pen and font are set
  // before the save, so they stay changed for the caller either way.
  const bool clip = line.height > rect.height();
  if (clip) {
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
  }
  for (const QGlyphRun& run : line.runs) p.drawGlyphRun(QPointF(x, y), run);
  if (clip) p.restore();
}

IconButton::IconButton(const char* key, char32_t icon, Look look, std::function<void()> onPressed, QWidget* parent)
    : Pressable(parent), icon_(icon), look_(look) {
  setObjectName(QString::fromLatin1(key));
  setFixedSize(int(look.size), int(look.size));
  setOnPressed(std::move(onPressed));
  // Clicking the button leaves keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
}

void IconButton::setIcon(char32_t icon) {
  if (icon == icon_) return;
  icon_ = icon;
  update();
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool down = pressedDown();
  if (down) {
    p.setPen(Qt::NoPen);
    p.setBrush(look_.pressedColor.value_or(white(hud_style::kit::kButtonPressedFill)));
    p.drawRoundedRect(QRectF(rect()), look_.radius, look_.radius);
  }
  // The icon switches to the overlay colour only over a given pressed colour; over the faint
  // default fill it keeps its own.
  const QColor c = down && look_.pressedColor ? AppPalette::hud().overlay : look_.color;
  paintIcon(p, icon_, QRectF(rect()), look_.iconSize, c);
}

bool Glass::setOpacity(double opacity) {
  if (opacity == opacity_) return false;
  opacity_ = opacity;
  image_ = QImage();
  return true;
}

void Glass::paint(QPainter& p, const QWidget& w, const QRegion& region) {
  const qreal dpr = p.device()->devicePixelRatio();
  if (image_.isNull() || image_.devicePixelRatio() != dpr || image_.deviceIndependentSize() != QSizeF(w.size()))
    image_ = draw(w.size(), dpr);
  for (const QRect& r : region)
    // In bands: one blend of a large part would go to Qt's raster thread pool and wait on it.
    paintInBands(p, QRectF(r), [&](QPainter& q) {
      // The source rectangle is in image pixels: at ratio 2, a part at (10, 20) is read from (20,
      // 40).
      q.drawImage(QRectF(r), image_, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    });
}

QImage Glass::draw(QSize size, qreal dpr) const {
  QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  // A new QImage holds undefined pixels, and the corners outside the rounded shape are never
  // painted.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = AppPalette::hud().canvas;
  // Opacity affects the fill alone; the hairline border keeps its strength.
  fill.setAlphaF(opacity_);
  p.setPen(QPen(white(hud_style::kit::kHairline), 1));
  p.setBrush(fill);
  const QRectF rect(QPointF(0, 0), QSizeF(size));
  // The half-pixel inset keeps the 1-wide border, centred on its path, wholly inside the image.
  paintInBands(p, rect, [&](QPainter& q) { q.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_); });
  return image;
}

PanelGlass::PanelGlass(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("panelBody")); }

void PanelGlass::setOpacity(double opacity) {
  if (glass_.setOpacity(opacity)) update();
}

void PanelGlass::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  glass_.paint(p, *this, e->region());
}

}  // namespace hud
