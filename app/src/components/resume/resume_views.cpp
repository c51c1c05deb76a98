#include "components/resume/resume_views.h"

#include "components/resume/resume_style.h"
#include "components/resume/resume_text.h"
#include "components/ui/kit_paint.h"
#include "fonts_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QFont uiFont(double px, int weight = 400) {
  QFont f(QStringLiteral("Geist"));
  f.setPixelSize(std::max(1, int(std::lround(px))));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

void drawElided(QPainter& p, const QRectF& r, const QString& text, const QFont& f, const QColor& c,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  p.setFont(f);
  p.setPen(c);
  QFontMetricsF fm(f);
  p.drawText(r, int(align), fm.elidedText(text, Qt::ElideRight, r.width()));
}

// Wraps to at most `lines` lines, the last one cut with an ellipsis.
void drawWrapped(QPainter& p, const QRectF& r, const QString& text, const QFont& f, const QColor& c, int lines,
                 double lineHeight) {
  p.setFont(f);
  p.setPen(c);
  QFontMetricsF fm(f);
  QStringList words = text.split(' ', Qt::SkipEmptyParts);
  double y = r.top();
  QString line;
  int shown = 0;
  for (qsizetype i = 0; i < words.size(); ++i) {
    QString next = line.isEmpty() ? words[i] : line + ' ' + words[i];
    if (fm.horizontalAdvance(next) <= r.width() || line.isEmpty()) {
      line = next;
      continue;
    }
    if (shown == lines - 1) {
      QStringList rest = words.mid(i);
      line += ' ' + rest.join(' ');
      break;
    }
    p.drawText(QRectF(r.left(), y, r.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += lineHeight;
    ++shown;
    line = words[i];
  }
  if (!line.isEmpty()) {
    p.drawText(QRectF(r.left(), y, r.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(line, Qt::ElideRight, r.width()));
  }
}

QColor onAccent(const AppPalette& pal) { return onColor(pal.accent, pal); }

// The 22 px bin button that cards and rows show while the pointer is over them.
void paintDeleteButton(QPainter& p, const QRectF& r, bool hovered) {
  const AppPalette& pal = AppColors::active();
  if (hovered) paintBox(p, r, 6, withOpacity(pal.danger, 0.12), Qt::transparent, 0);
  paintIcon(p, Icons::deleteIcon, r, 11, hovered ? pal.danger : pal.textTertiary);
}

}  // namespace

double previewWidthFor(double height) { return std::clamp((height - 34) * 612.0 / 792.0, 360.0, 560.0); }

// ---- BarButton --------------------------------------------------------------------------------

BarButton::BarButton(BarButtonProps props, QWidget* parent) : Pressable(parent), props_(std::move(props)) {
  hoverTween().setDuration(140);
  setOnPressed(props_.onPressed);
  refreshInteractivity();
  spin_.setSpinning(props_.busy);
}

QSize BarButton::sizeHint() const {
  QFontMetricsF fm(uiFont(12.5, 600));
  double w = (props_.primary ? 14 : 8) * 2 + fm.horizontalAdvance(props_.label);
  if (props_.busy || props_.leadingIcon) w += 12 + 7;
  if (props_.trailingIcon) w += 7 + 12;
  return {int(std::ceil(w)), 30};
}

void BarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  bool enabled = isEnabled() && !props_.busy;
  double h = enabled ? hoverTween().value() : 0;
  QColor content;
  if (props_.primary) {
    QColor fill = enabled ? mixColor(pal.accent, pal.accentBright, h) : withOpacity(pal.accent, 0.35);
    paintBox(p, QRectF(rect()), 8, fill, Qt::transparent, 0);
    content = onAccent(pal);
  } else {
    if (h > 0) paintBox(p, QRectF(rect()), 8, withOpacity(pal.surfaceHigh, h), Qt::transparent, 0);
    content = mixColor(pal.textSecondary, pal.textPrimary, h);
  }
  double x = props_.primary ? 14 : 8;
  double cy = height() / 2.0;
  if (props_.busy) {
    paintSpinner(p, QRectF(x, cy - 6, 12, 12), 1.6, content, spin_.phase());
    x += 12 + 7;
  } else if (props_.leadingIcon) {
    paintIcon(p, props_.leadingIcon, QRectF(x, cy - 6, 12, 12), 12, content);
    x += 12 + 7;
  }
  QFont f = uiFont(12.5, 600);
  double tw = QFontMetricsF(f).horizontalAdvance(props_.label);
  p.setFont(f);
  p.setPen(content);
  p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, props_.label);
  x += tw;
  if (props_.trailingIcon) paintIcon(p, props_.trailingIcon, QRectF(x + 7, cy - 6, 12, 12), 12, content);
}

// ---- StepDot ----------------------------------------------------------------------------------

StepDot::StepDot(int number, QString label, bool current, bool done, std::function<void()> onTap, QWidget* parent)
    : Pressable(parent), number_(number), label_(std::move(label)), current_(current), done_(done) {
  setOnPressed(std::move(onTap));
}

QSize StepDot::sizeHint() const {
  QFontMetricsF fm(uiFont(12.5, current_ ? 600 : 500));
  return {int(std::ceil(22 + 7 + fm.horizontalAdvance(label_))) + 1, 24};
}

void StepDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  QRectF circle(0.75, (height() - 22) / 2.0 + 0.75, 20.5, 20.5);
  if (current_) {
    p.setBrush(withOpacity(pal.accent, 0.14));
  } else {
    p.setBrush(Qt::NoBrush);
  }
  p.setPen(QPen(current_ || done_ ? pal.accent : pal.border, current_ ? 1.5 : 1));
  p.drawEllipse(circle);
  if (done_) {
    paintIcon(p, Icons::checkMark, circle, 11, pal.accent);
  } else {
    p.setFont(uiFont(11, 600));
    p.setPen(current_ ? pal.accent : pal.textTertiary);
    p.drawText(circle, Qt::AlignCenter, QString::number(number_));
  }
  QColor labelColor = current_ ? pal.textPrimary : (hovered() ? pal.textSecondary : pal.textTertiary);
  p.setFont(uiFont(12.5, current_ ? 600 : 500));
  p.setPen(labelColor);
  p.drawText(QRectF(29, 0, width() - 29, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// ---- ResumeCard -------------------------------------------------------------------------------

ResumeCard::ResumeCard(CachedResume resume, bool selected, std::function<void()> onTap, std::function<void()> onDelete,
                       QWidget* parent)
    : Pressable(parent), resume_(std::move(resume)), selected_(selected), onDelete_(std::move(onDelete)) {
  setFixedSize(292, 84);
  hoverTween().setDuration(120);
  // A card without full text still shows its delete button, so it stays enabled; its tap is empty.
  setOnPressed(usable() ? std::move(onTap) : [] {});
  setPointingHand(usable());
  setAttribute(Qt::WA_Hover);
}

bool ResumeCard::usable() const { return resume_.fullText.has_value(); }

QString ResumeCard::subtitle() const {
  if (!usable()) return QStringLiteral("Added before tailoring existed. Upload it again to use it.");
  if (!resume_.createdAt) return QStringLiteral("Ready");
  return QStringLiteral("Added ") + resume_text::dateText(*resume_.createdAt);
}

QRectF ResumeCard::deleteRect() const { return QRectF(width() - 14 - 22, 14, 22, 22); }

void ResumeCard::enterEvent(QEnterEvent* e) {
  pointerOver_ = true;
  update();
  Pressable::enterEvent(e);
}

void ResumeCard::leaveEvent(QEvent* e) {
  pointerOver_ = false;
  update();
  Pressable::leaveEvent(e);
}

void ResumeCard::mousePressEvent(QMouseEvent* e) {
  if (pointerOver_ && deleteRect().contains(e->position()) && onDelete_) {
    auto del = onDelete_;
    del();
    return;
  }
  Pressable::mousePressEvent(e);
}

void ResumeCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  QColor fill = selected_ ? withOpacity(pal.accent, 0.07)
                          : (usable() ? mixColor(pal.surface, pal.surfaceHigh, hoverTween().value()) : pal.surface);
  paintBox(p, box, 12, fill, selected_ ? pal.accent : pal.hairline, selected_ ? 1.5 : 1);
  p.setOpacity(usable() ? 1.0 : 0.55);
  QRectF tile(14, 14, 34, 40);
  paintBox(p, tile, 7, pal.canvas, pal.hairline, 1);
  paintIcon(p, Icons::document, tile, 16, selected_ ? pal.accent : pal.textSecondary);
  double textLeft = 14 + 34 + 12;
  double textRight = width() - 14 - 22 - 8;
  drawElided(p, QRectF(textLeft, 14, textRight - textLeft, 18), resume_.fileName, uiFont(13, 600), pal.textPrimary);
  drawWrapped(p, QRectF(textLeft, 14 + 18 + 4, textRight - textLeft, 32), subtitle(), uiFont(11.5), pal.textSecondary,
              2, 11.5 * 1.35);
  p.setOpacity(1.0);
  if (pointerOver_) {
    paintDeleteButton(p, deleteRect(), deleteRect().contains(mapFromGlobal(QCursor::pos())));
  } else if (selected_) {
    paintIcon(p, Icons::completedSolid, deleteRect(), 16, pal.accent);
  }
}

// ---- UploadCard -------------------------------------------------------------------------------

UploadCard::UploadCard(bool busy, std::function<void()> onTap, QWidget* parent) : Pressable(parent), busy_(busy) {
  setFixedSize(292, 84);
  setOnPressed(std::move(onTap));
  refreshInteractivity();
  spin_.setSpinning(busy_);
}

void UploadCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paintBox(p, box, 12, hovered() ? pal.surfaceHigh : pal.canvas, pal.border, 1);
  QRectF slot(14, 0, 34, height());
  if (busy_) {
    paintSpinner(p, spinnerRect(slot.center(), 16), 2, pal.accent, spin_.phase());
  } else {
    paintIcon(p, Icons::add, slot, 18, pal.textSecondary);
  }
  double left = 14 + 34 + 12;
  drawElided(p, QRectF(left, 22, width() - left - 14, 18),
             busy_ ? QStringLiteral("Reading your resume") : QStringLiteral("Upload a resume"), uiFont(13, 600),
             pal.textPrimary);
  drawElided(p, QRectF(left, 22 + 18 + 4, width() - left - 14, 16), QStringLiteral("PDF, DOCX or TXT, up to 5 MB"),
             uiFont(11.5), pal.textSecondary);
}

// ---- RecentRow --------------------------------------------------------------------------------

RecentRow::RecentRow(TailoredResume tailored, QString title, std::function<void()> onOpen,
                     std::function<void()> onDelete, QWidget* parent)
    : Pressable(parent), tailored_(std::move(tailored)), title_(std::move(title)), onDelete_(std::move(onDelete)) {
  setFixedHeight(62);
  hoverTween().setDuration(120);
  setOnPressed(std::move(onOpen));
  setAttribute(Qt::WA_Hover);
}

QRectF RecentRow::deleteRect() const { return QRectF(width() - 12 - 10 - 6 - 22, (height() - 22) / 2.0, 22, 22); }

void RecentRow::enterEvent(QEnterEvent* e) {
  pointerOver_ = true;
  Pressable::enterEvent(e);
}

void RecentRow::leaveEvent(QEvent* e) {
  pointerOver_ = false;
  Pressable::leaveEvent(e);
}

void RecentRow::mousePressEvent(QMouseEvent* e) {
  if (pointerOver_ && deleteRect().contains(e->position()) && onDelete_) {
    auto del = onDelete_;
    del();
    return;
  }
  Pressable::mousePressEvent(e);
}

void RecentRow::paintEvent(QPaintEvent*) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  double h = hoverTween().value();
  p.fillRect(rect(), mixColor(pal.surface, pal.surfaceHigh, h));
  QRectF badge(14, (height() - 38) / 2.0, 36, 38);
  paintBox(p, badge, 8, pal.canvas, pal.hairline, 1);
  if (tailored_.createdAt) {
    QDate d = tailored_.createdAt->date();
    p.setFont(uiFont(9, 600));
    p.setPen(pal.textTertiary);
    p.drawText(QRectF(badge.left(), badge.top() + 4, badge.width(), 12), Qt::AlignCenter, kMonths[d.month() - 1]);
    p.setFont(uiFont(14, 600));
    p.setPen(pal.textPrimary);
    p.drawText(QRectF(badge.left(), badge.top() + 15, badge.width(), 18), Qt::AlignCenter, QString::number(d.day()));
  } else {
    paintIcon(p, Icons::document, badge, 14, pal.textTertiary);
  }
  double left = badge.right() + 14;
  double right = width() - 12 - 10 - 6 - 22 - 12;
  drawElided(p, QRectF(left, 13, right - left, 18), title_, uiFont(13, 600), pal.textPrimary);
  paintIcon(p, Icons::document, QRectF(left, 34, 11, 14), 11, pal.textSecondary);
  drawElided(p, QRectF(left + 16, 33, right - left - 16, 16), QStringLiteral("From ") + tailored_.sourceFileName,
             uiFont(11.5), pal.textSecondary);
  if (pointerOver_) paintDeleteButton(p, deleteRect(), deleteRect().contains(mapFromGlobal(QCursor::pos())));
  QRectF chevron(width() - 12 - 10 + 2.5 * h, (height() - 10) / 2.0, 10, 10);
  paintIcon(p, Icons::chevronRight, chevron, 10, h > 0.5 ? pal.textSecondary : pal.textTertiary);
}

// ---- ResumePreviewPane ------------------------------------------------------------------------

ResumePreviewPane::ResumePreviewPane(QWidget* parent) : QWidget(parent) {}

void ResumePreviewPane::setState(const std::optional<QByteArray>& png, int pageCount, const QStringList& dropped,
                                 bool busy, const std::optional<QString>& error) {
  if (png && (!shownPng_ || *shownPng_ != *png)) {
    // The previous picture stays until the new one has decoded.
    QImage next = QImage::fromData(*png, "PNG");
    if (!next.isNull()) {
      image_ = next;
      shownPng_ = png;
    }
  } else if (!png) {
    image_ = {};
    shownPng_.reset();
  }
  busy_ = busy;
  spin_.setSpinning(busy_);
  auto note = resume_text::previewNote(error, pageCount, dropped);
  note_ = note ? note->first : QString();
  noteIsError_ = note ? note->second : false;
  update();
}

void ResumePreviewPane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const AppPalette& pal = AppColors::active();
  double noteH = 0;
  QFont noteFont = uiFont(11.5);
  if (!note_.isEmpty()) {
    QFontMetricsF fm(noteFont);
    QRectF bound = fm.boundingRect(QRectF(0, 0, width(), 1000), Qt::AlignHCenter | Qt::TextWordWrap, note_);
    noteH = 10 + bound.height() * 1.4 / 1.2;
  }
  double availH = std::max(0.0, height() - noteH - 40);
  double boxW = std::min(double(width()) - 20, availH * 612.0 / 792.0);
  double boxH = boxW * 792.0 / 612.0;
  QRectF box((width() - boxW) / 2.0, 4, boxW, boxH);
  paintBoxShadow(p, box, 12, 10, 28, resume_style::kPaperShadow);
  QPainterPath clip;
  clip.addRoundedRect(box, 12, 12);
  p.save();
  p.setClipPath(clip);
  p.fillRect(box, resume_style::kPaper);
  if (!image_.isNull()) {
    QSizeF s = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatio);
    QRectF target(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height());
    p.drawImage(target, image_);
  }
  p.restore();
  p.setPen(QPen(pal.hairline, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  if (busy_) paintSpinner(p, QRectF(box.right() - 12 - 14, box.top() + 12, 14, 14), 1.8, pal.accent, spin_.phase());
  if (!note_.isEmpty()) {
    p.setFont(noteFont);
    p.setPen(noteIsError_ ? pal.danger : pal.textSecondary);
    p.drawText(QRectF(0, box.bottom() + 10, width(), noteH), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, note_);
  }
}
