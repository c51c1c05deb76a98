/*
 * Draws the wizard's custom controls with QPainter, taking sizes from the look constants in
 * resume_style and colours from the active palette. A control gets its data through its
 * constructor and keeps a copy, so a new state means a new widget; the preview pane is the
 * exception and is refreshed through setState. The clickable ones build on Pressable, which
 * supplies the hover state and the press callback, while cards and rows catch presses on their bin
 * button first. Painting and hit testing share the same deleteRect, so the bin has to be moved
 * there and nowhere else.
 */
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

using namespace resume_style;

// Rounds to whole pixels and never goes below 1, because QFont accepts only pixel sizes above
// zero. For example 12.5 becomes 13 and 0.3 becomes 1.
QFont uiFont(double px, int weight) {
  QFont f(QStringLiteral("Geist"));
  f.setPixelSize(std::max(1, int(std::lround(px))));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}
QFont uiFont(FontSpec spec) { return uiFont(spec.px, spec.weight); }

void drawElided(QPainter& p, const QRectF& r, const QString& text, const QFont& f, const QColor& c,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  p.setFont(f);
  p.setPen(c);
  QFontMetricsF fm(f);
  // Cuts the text to the width of the rectangle with a trailing ellipsis, measured with the same
  // font that draws it.
  p.drawText(r, int(align), fm.elidedText(text, Qt::ElideRight, r.width()));
}

// Wraps to at most `lines` lines, the last one cut with an ellipsis.
void drawWrapped(QPainter& p, const QRectF& r, const QString& text, const QFont& f, const QColor& c, int lines,
                 double lineHeight) {
  p.setFont(f);
  p.setPen(c);
  QFontMetricsF fm(f);
  // Splits on spaces and drops empty parts, so runs of spaces collapse to one and an empty text
  // draws nothing.
  QStringList words = text.split(' ', Qt::SkipEmptyParts);
  double y = r.top();
  QString line;
  // Counts the lines already drawn; the line being collected is not among them.
  int shown = 0;
  for (qsizetype i = 0; i < words.size(); ++i) {
    QString next = line.isEmpty() ? words[i] : line + ' ' + words[i];
    // A word that is wider than the rectangle is still accepted when the line is empty. Without
    // that test an empty line would be drawn before it.
    if (fm.horizontalAdvance(next) <= r.width() || line.isEmpty()) {
      line = next;
      continue;
    }
    // On the last allowed line all remaining words are joined on, so that the elision below has
    // too much text and shows an ellipsis. With lines = 2 and room for one word per line, "a b c"
    // draws "a", then collects "b c" and cuts it.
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
  // Draws the line still being collected, which is either the end of a text that fitted or the
  // overfull last line. Elision leaves a line that fits unchanged.
  if (!line.isEmpty()) {
    p.drawText(QRectF(r.left(), y, r.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(line, Qt::ElideRight, r.width()));
  }
}

QColor onAccent(const AppPalette& pal) { return onColor(pal.accent, pal); }

// The bin button that cards and rows show while the pointer is over them.
void paintDeleteButton(QPainter& p, const QRectF& r, bool hovered) {
  const AppPalette& pal = AppColors::active();
  const DeleteButtonLook& s = kDeleteButton;
  if (hovered) paintBox(p, r, s.radius, withOpacity(pal.danger, s.hoverFillOpacity), Qt::transparent, 0);
  paintIcon(p, Icons::deleteIcon, r, s.iconSize, hovered ? pal.danger : pal.textTertiary);
}

}  // namespace

// Takes the fixed chrome off the height, turns the rest into a width by the page's proportions and
// clamps it. With the numbers given in the header, 700 yields 666 * 612 / 792, about 514; heights
// under about 500 end at 360 and those above about 759 at 560.
double previewWidthFor(double height) {
  const PreviewLook& s = kPreview;
  return std::clamp((height - s.chrome) * s.pageWidth / s.pageHeight, s.minWidth, s.maxWidth);
}

// ---- BarButton --------------------------------------------------------------------------------

BarButton::BarButton(BarButtonProps props, QWidget* parent) : Pressable(parent), props_(std::move(props)) {
  hoverTween().setDuration(kBarButton.hoverMs);
  setOnPressed(props_.onPressed);
  refreshInteractivity();
  spin_.setSpinning(props_.busy);
}

// Must add up the same parts that paintEvent lays out. A busy button reserves the icon slot even
// without a leading icon, since the spinner goes there, so a button such as "Save PDF" grows while
// it works. Rounding up keeps the label from losing a fraction of a pixel.
QSize BarButton::sizeHint() const {
  const BarButtonLook& s = kBarButton;
  QFontMetricsF fm(uiFont(s.label));
  double w = (props_.primary ? s.padPrimary : s.padPlain) * 2 + fm.horizontalAdvance(props_.label);
  if (props_.busy || props_.leadingIcon) w += s.iconSize + s.iconGap;
  if (props_.trailingIcon) w += s.iconGap + s.iconSize;
  return {int(std::ceil(w)), s.height};
}

void BarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  const BarButtonLook& s = kBarButton;
  bool enabled = isEnabled() && !props_.busy;
  // A disabled or busy button ignores the hover tween, so it stays in its resting colours even if
  // the pointer is over it.
  double h = enabled ? hoverTween().value() : 0;
  QColor content;
  if (props_.primary) {
    QColor fill = enabled ? mixColor(pal.accent, pal.accentBright, h) : withOpacity(pal.accent, s.disabledOpacity);
    paintBox(p, QRectF(rect()), s.radius, fill, Qt::transparent, 0);
    content = onAccent(pal);
  } else {
    // A plain button has no background at rest; the fill fades in with the tween from fully
    // transparent.
    if (h > 0) paintBox(p, QRectF(rect()), s.radius, withOpacity(pal.surfaceHigh, h), Qt::transparent, 0);
    content = mixColor(pal.textSecondary, pal.textPrimary, h);
  }
  double x = props_.primary ? s.padPrimary : s.padPlain;
  double cy = height() / 2.0;
  const QRectF icon(x, cy - s.iconSize / 2, s.iconSize, s.iconSize);
  // The spinner takes the place of the leading icon, in the same square, so the label starts at
  // the same x in both cases.
  if (props_.busy) {
    paintSpinner(p, icon, s.spinnerStroke, content, spin_.phase());
    x += s.iconSize + s.iconGap;
  } else if (props_.leadingIcon) {
    paintIcon(p, props_.leadingIcon, icon, s.iconSize, content);
    x += s.iconSize + s.iconGap;
  }
  QFont f = uiFont(s.label);
  double tw = QFontMetricsF(f).horizontalAdvance(props_.label);
  p.setFont(f);
  p.setPen(content);
  // One extra pixel of width absorbs rounding between the measured and the drawn text.
  p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, props_.label);
  x += tw;
  if (props_.trailingIcon)
    paintIcon(p, props_.trailingIcon, QRectF(x + s.iconGap, cy - s.iconSize / 2, s.iconSize, s.iconSize), s.iconSize,
              content);
}

// ---- StepDot ----------------------------------------------------------------------------------

StepDot::StepDot(int number, QString label, bool current, bool done, std::function<void()> onTap, QWidget* parent)
    : Pressable(parent), number_(number), label_(std::move(label)), current_(current), done_(done) {
  setOnPressed(std::move(onTap));
}

// Measures with the weight that paintEvent uses for the same state, as the current step's label
// has its own weight and therefore its own width.
QSize StepDot::sizeHint() const {
  const StepDotLook& s = kStepDot;
  QFontMetricsF fm(uiFont(s.labelPx, current_ ? s.currentWeight : s.weight));
  return {int(std::ceil(s.circle + s.labelGap + fm.horizontalAdvance(label_))) + 1, s.height};
}

void StepDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  const StepDotLook& s = kStepDot;
  // The ring is smaller than its slot by the inset on both sides. A pen is centred on the outline,
  // so half of the stroke lies outside the ellipse and needs this room.
  const double ring = s.circle - 2 * s.circleInset;
  QRectF circle(s.circleInset, (height() - s.circle) / 2.0 + s.circleInset, ring, ring);
  if (current_) {
    p.setBrush(withOpacity(pal.accent, s.currentFillOpacity));
  } else {
    p.setBrush(Qt::NoBrush);
  }
  p.setPen(QPen(current_ || done_ ? pal.accent : pal.border, current_ ? s.currentBorderWidth : s.borderWidth));
  p.drawEllipse(circle);
  // A finished step shows a check mark instead of its number; the accent ring is shared by
  // finished and current steps, while the tinted fill marks the current one alone.
  if (done_) {
    paintIcon(p, Icons::checkMark, circle, s.checkSize, pal.accent);
  } else {
    p.setFont(uiFont(s.number));
    p.setPen(current_ ? pal.accent : pal.textTertiary);
    p.drawText(circle, Qt::AlignCenter, QString::number(number_));
  }
  QColor labelColor = current_ ? pal.textPrimary : (hovered() ? pal.textSecondary : pal.textTertiary);
  p.setFont(uiFont(s.labelPx, current_ ? s.currentWeight : s.weight));
  p.setPen(labelColor);
  p.drawText(QRectF(s.labelLeft, 0, width() - s.labelLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// ---- ResumeCard -------------------------------------------------------------------------------

ResumeCard::ResumeCard(CachedResume resume, bool selected, std::function<void()> onTap, std::function<void()> onDelete,
                       QWidget* parent)
    : Pressable(parent), resume_(std::move(resume)), selected_(selected), onDelete_(std::move(onDelete)) {
  setFixedSize(kCard.width, kCard.height);
  hoverTween().setDuration(kCard.hoverMs);
  // A card without full text still shows its delete button, so it stays enabled; its tap is empty.
  setOnPressed(usable() ? std::move(onTap) : [] {});
  // The card stays enabled for its bin button, so the cursor is what tells the user that tapping
  // an unusable card does nothing.
  setPointingHand(usable());
  setAttribute(Qt::WA_Hover);
}

bool ResumeCard::usable() const { return resume_.fullText.has_value(); }

// Picks the first case that applies: no full text asks for a new upload, a missing date gives
// "Ready", and otherwise the date is shown, as in "Added Mar 7".
QString ResumeCard::subtitle() const {
  if (!usable()) return QStringLiteral("Added before tailoring existed. Upload it again to use it.");
  if (!resume_.createdAt) return QStringLiteral("Ready");
  return QStringLiteral("Added ") + resume_text::dateText(*resume_.createdAt);
}

// The square in the top right corner, one pad from both edges. It holds the bin while the pointer
// is over the card and the selection mark otherwise.
QRectF ResumeCard::deleteRect() const {
  const double d = kDeleteButton.size;
  return QRectF(width() - kCard.pad - d, kCard.pad, d, d);
}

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

// A press on the bin acts at once and does not reach Pressable, so deleting a card cannot also
// select it. Without a delete callback the press is handled as a normal one.
void ResumeCard::mousePressEvent(QMouseEvent* e) {
  if (pointerOver_ && deleteRect().contains(e->position()) && onDelete_) {
    // Calls a local copy, so that the function and what it captured stay alive even if the call
    // leads to the destruction of this card.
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
  const CardLook& s = kCard;
  // Insets the box by half the thickest border so that the stroke stays inside the widget; a
  // border of 2 gives an inset of 1. The selected width is used for both states, which keeps the
  // box from shifting when the selection changes.
  const double edge = s.selectedBorderWidth / 2;
  QRectF box = QRectF(rect()).adjusted(edge, edge, -edge, -edge);
  QColor fill = selected_ ? withOpacity(pal.accent, s.selectedFillOpacity)
                          : (usable() ? mixColor(pal.surface, pal.surfaceHigh, hoverTween().value()) : pal.surface);
  paintBox(p, box, s.radius, fill, selected_ ? pal.accent : pal.hairline,
           selected_ ? s.selectedBorderWidth : s.borderWidth);
  // Fades the tile and the texts of an unusable card but not its box, which is already painted.
  // The opacity goes back to 1 below so that the bin button is drawn at full strength.
  p.setOpacity(usable() ? 1.0 : s.unusableOpacity);
  QRectF tile(s.pad, s.pad, s.tileWidth, s.tileHeight);
  paintBox(p, tile, s.tileRadius, pal.canvas, pal.hairline, s.borderWidth);
  paintIcon(p, Icons::document, tile, s.tileIconSize, selected_ ? pal.accent : pal.textSecondary);
  double textLeft = s.pad + s.tileWidth + s.textGap;
  // The text stops short of the bin button even when the button is hidden, so the title is not cut
  // differently as the pointer enters.
  double textRight = width() - s.pad - kDeleteButton.size - s.deleteGap;
  drawElided(p, QRectF(textLeft, s.pad, textRight - textLeft, s.titleHeight), resume_.fileName, uiFont(s.title),
             pal.textPrimary);
  drawWrapped(p, QRectF(textLeft, s.pad + s.titleHeight + s.lineGap, textRight - textLeft, s.subtitleHeight),
              subtitle(), uiFont(s.subtitle), pal.textSecondary, s.subtitleLines, s.subtitle.px * s.subtitleLineHeight);
  p.setOpacity(1.0);
  if (pointerOver_) {
    // The highlight comes from the cursor position at the moment of painting, converted from
    // screen to widget coordinates.
    paintDeleteButton(p, deleteRect(), deleteRect().contains(mapFromGlobal(QCursor::pos())));
  } else if (selected_) {
    paintIcon(p, Icons::completedSolid, deleteRect(), s.selectedMarkSize, pal.accent);
  }
}

// ---- UploadCard -------------------------------------------------------------------------------

UploadCard::UploadCard(bool busy, std::function<void()> onTap, QWidget* parent) : Pressable(parent), busy_(busy) {
  setFixedSize(kCard.width, kCard.height);
  setOnPressed(std::move(onTap));
  refreshInteractivity();
  spin_.setSpinning(busy_);
}

void UploadCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  const CardLook& s = kCard;
  const double edge = s.borderWidth / 2;
  QRectF box = QRectF(rect()).adjusted(edge, edge, -edge, -edge);
  paintBox(p, box, s.radius, hovered() ? pal.surfaceHigh : pal.canvas, pal.border, s.borderWidth);
  // The slot spans the whole card height, which centres the plus sign or the spinner vertically.
  QRectF slot(s.pad, 0, s.tileWidth, height());
  if (busy_) {
    paintSpinner(p, spinnerRect(slot.center(), s.uploadSpinnerSize), s.uploadSpinnerStroke, pal.accent, spin_.phase());
  } else {
    paintIcon(p, Icons::add, slot, s.uploadIconSize, pal.textSecondary);
  }
  double left = s.pad + s.tileWidth + s.textGap;
  drawElided(p, QRectF(left, s.uploadTextTop, width() - left - s.pad, s.titleHeight),
             busy_ ? QStringLiteral("Reading your resume") : QStringLiteral("Upload a resume"), uiFont(s.title),
             pal.textPrimary);
  drawElided(p, QRectF(left, s.uploadTextTop + s.titleHeight + s.lineGap, width() - left - s.pad, s.uploadHintHeight),
             QStringLiteral("PDF, DOCX or TXT, up to 5 MB"), uiFont(s.subtitle), pal.textSecondary);
}

// ---- RecentRow --------------------------------------------------------------------------------

RecentRow::RecentRow(TailoredResume tailored, QString title, std::function<void()> onOpen,
                     std::function<void()> onDelete, QWidget* parent)
    : Pressable(parent), tailored_(std::move(tailored)), title_(std::move(title)), onDelete_(std::move(onDelete)) {
  // Only the height is fixed; the width follows the layout, and the rectangles are computed from
  // width() at paint time.
  setFixedHeight(kRecentRow.height);
  hoverTween().setDuration(kRecentRow.hoverMs);
  setOnPressed(std::move(onOpen));
  // Makes Qt repaint the row when the pointer enters or leaves. The handlers below only set
  // pointerOver_ and request no repaint themselves.
  setAttribute(Qt::WA_Hover);
}

// Sits to the left of the chevron's resting place and is centred vertically. The hover nudge of
// the chevron is left out, so the click target does not move.
QRectF RecentRow::deleteRect() const {
  const RecentRowLook& s = kRecentRow;
  const double d = kDeleteButton.size;
  return QRectF(width() - s.chevronMargin - s.chevronSize - s.deleteGap - d, (height() - d) / 2.0, d, d);
}

void RecentRow::enterEvent(QEnterEvent* e) {
  pointerOver_ = true;
  Pressable::enterEvent(e);
}

void RecentRow::leaveEvent(QEvent* e) {
  pointerOver_ = false;
  Pressable::leaveEvent(e);
}

// As on the cards, the bin is checked before Pressable sees the event; otherwise deleting a row
// would also open it.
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
  const RecentRowLook& s = kRecentRow;
  double h = hoverTween().value();
  p.fillRect(rect(), mixColor(pal.surface, pal.surfaceHigh, h));
  QRectF badge(s.pad, (height() - s.badgeHeight) / 2.0, s.badgeWidth, s.badgeHeight);
  paintBox(p, badge, s.badgeRadius, pal.canvas, pal.hairline, 1);
  if (tailored_.createdAt) {
    QDate d = tailored_.createdAt->date();
    p.setFont(uiFont(s.month));
    p.setPen(pal.textTertiary);
    // QDate counts months from 1, so March (3) reads index 2. The names are fixed English text and
    // do not follow the locale.
    p.drawText(QRectF(badge.left(), badge.top() + s.monthTop, badge.width(), s.monthHeight), Qt::AlignCenter,
               kMonths[d.month() - 1]);
    p.setFont(uiFont(s.day));
    p.setPen(pal.textPrimary);
    p.drawText(QRectF(badge.left(), badge.top() + s.dayTop, badge.width(), s.dayHeight), Qt::AlignCenter,
               QString::number(d.day()));
  } else {
    paintIcon(p, Icons::document, badge, s.badgeIconSize, pal.textTertiary);
  }
  double left = badge.right() + s.pad;
  // The right limit for the texts is derived from the bin button, which keeps them clear of it
  // whether or not it is showing.
  double right = deleteRect().left() - s.textGap;
  drawElided(p, QRectF(left, s.titleTop, right - left, s.titleHeight), title_, uiFont(s.title), pal.textPrimary);
  paintIcon(p, Icons::document, QRectF(left, s.sourceIconTop, s.sourceIconWidth, s.sourceIconHeight), s.sourceIconWidth,
            pal.textSecondary);
  drawElided(p, QRectF(left + s.sourceIndent, s.sourceTop, right - left - s.sourceIndent, s.sourceHeight),
             QStringLiteral("From ") + tailored_.sourceFileName, uiFont(s.source), pal.textSecondary);
  if (pointerOver_) paintDeleteButton(p, deleteRect(), deleteRect().contains(mapFromGlobal(QCursor::pos())));
  // The chevron slides by the nudge distance along with the hover tween, and its colour switches
  // once the tween is past the middle.
  QRectF chevron(width() - s.chevronMargin - s.chevronSize + s.chevronNudge * h, (height() - s.chevronSize) / 2.0,
                 s.chevronSize, s.chevronSize);
  paintIcon(p, Icons::chevronRight, chevron, s.chevronSize, h > 0.5 ? pal.textSecondary : pal.textTertiary);
}

// ---- ResumePreviewPane ------------------------------------------------------------------------

ResumePreviewPane::ResumePreviewPane(QWidget* parent) : QWidget(parent) {}

// Brings the pane in line with the flow and may be called often: a picture with the same bytes is
// not decoded again. No picture at all clears the pane.
void ResumePreviewPane::setState(const std::optional<QByteArray>& png, int pageCount, const QStringList& dropped,
                                 bool busy, const std::optional<QString>& error) {
  if (png && (!shownPng_ || *shownPng_ != *png)) {
    // The previous picture stays until the new one has decoded.
    QImage next = QImage::fromData(*png, "PNG");
    // Image and bytes are replaced together, so shownPng_ always describes image_. Data that does
    // not decode changes neither, and the same data would be tried again on the next call.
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
  const PreviewLook& s = kPreview;
  // The note is measured first because the page box gets only the height that it leaves. The
  // measured height is scaled from the font's line height to that of the design.
  double noteH = 0;
  QFont noteFont = uiFont(s.note);
  if (!note_.isEmpty()) {
    QFontMetricsF fm(noteFont);
    QRectF bound =
        fm.boundingRect(QRectF(0, 0, width(), s.noteMeasureHeight), Qt::AlignHCenter | Qt::TextWordWrap, note_);
    noteH = s.noteGap + bound.height() * s.noteLineHeight / s.fontLineHeight;
  }
  double availH = std::max(0.0, height() - noteH - s.bottomRoom);
  // The width is limited by the room at the sides or by the available height, whichever is
  // tighter, and the height is then derived from it so the page keeps its shape. For a 612 by 792
  // page, a width of 306 gives a height of 396.
  double boxW = std::min(double(width()) - s.sideRoom, availH * s.pageWidth / s.pageHeight);
  double boxH = boxW * s.pageHeight / s.pageWidth;
  QRectF box((width() - boxW) / 2.0, s.top, boxW, boxH);
  paintBoxShadow(p, box, s.radius, s.shadowOffset, s.shadowBlur, kPaperShadow);
  QPainterPath clip;
  clip.addRoundedRect(box, s.radius, s.radius);
  // The rounded clip applies to the paper and the picture only; restoring the painter lifts it
  // before the outline and the spinner are drawn.
  p.save();
  p.setClipPath(clip);
  p.fillRect(box, kPaper);
  if (!image_.isNull()) {
    // This s is the scaled picture size and hides the look constants inside the block. The picture
    // keeps its own proportions and is centred, so paper shows at the sides if they differ from
    // the box.
    QSizeF s = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatio);
    QRectF target(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height());
    p.drawImage(target, image_);
  }
  p.restore();
  p.setPen(QPen(pal.hairline, 1));
  p.setBrush(Qt::NoBrush);
  // Moving in by half a pixel puts the one pixel pen on pixel centres, which gives a sharp line
  // inside the box.
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), s.radius, s.radius);
  // The spinner lies over the top right corner of the page, so the previous picture stays visible
  // while a new one is made.
  if (busy_)
    paintSpinner(
        p,
        QRectF(box.right() - s.spinnerInset - s.spinnerSize, box.top() + s.spinnerInset, s.spinnerSize, s.spinnerSize),
        s.spinnerStroke, pal.accent, spin_.phase());
  if (!note_.isEmpty()) {
    p.setFont(noteFont);
    p.setPen(noteIsError_ ? pal.danger : pal.textSecondary);
    p.drawText(QRectF(0, box.bottom() + s.noteGap, width(), noteH), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               note_);
  }
}
