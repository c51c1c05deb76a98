#include "components/ui/text_view.h"

#include "components/ui/kit_accessibility.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

TextView::TextView(QString text, TextStyle style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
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
  forgetLayouts();
  updateGeometry();
  update();
}

void TextView::setMaxLines(int lines) {
  maxLines_ = std::max(0, lines);
  forgetLayouts();
  updateGeometry();
  update();
}

void TextView::setAlignment(Qt::Alignment horizontal) {
  align_ = horizontal;
  update();
}

void TextView::forgetLayouts() { laid_.clear(); }

const TextView::Laid& TextView::laidOut(double width) const {
  for (const Laid& l : laid_)
    if (l.width == width) return l;
  constexpr std::size_t kKept = 4;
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
  const QFont font = style_.font();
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
        line.setLineWidth(width > 0 ? width : 1e6);
        if (maxLines_ > 0 && int(lines.size()) >= maxLines_) {
          *cut = true;
          break;
        }
        lines.push_back({offset + line.textStart(), line.textLength(), line.naturalTextWidth()});
      }
      layout.endLayout();
      if (maxLines_ == 1 && width > 0 && !lines.empty() && lines.back().width > width + 0.5) *cut = true;
    }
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
    forgetLayouts();
    updateGeometry();
  }
  QWidget::changeEvent(e);
}

void TextView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QFont font = style_.font();
  p.setFont(font);
  p.setPen(style_.color.isValid() ? style_.color : AppColors::textPrimary());
  const QFontMetricsF fm(font);
  const Laid& laid = laidOut(width());
  const bool cut = laid.cut;
  const std::vector<Line> lines = laid.lines;
  elided_ = cut;
  const double box = lineBox();
  // The glyphs sit centred in their line box, as the extra leading is split above and below.
  const double baselineOffset = (box - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
  for (size_t i = 0; i < lines.size(); ++i) {
    QString s = text_.mid(lines[i].start, lines[i].length);
    const bool last = i + 1 == lines.size();
    if (last && cut) {
      const QString rest = text_.mid(lines[i].start).replace(QLatin1Char('\n'), QLatin1Char(' '));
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
    p.drawText(QPointF(x, i * box + baselineOffset), s);
  }
}
