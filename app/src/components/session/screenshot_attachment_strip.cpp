/*
 * Shows the queued images as a row of thumbnails in a scroll area without bars, and reports a
 * click on a badge as the index of its image. setImages() adds or deletes thumbnail widgets at the
 * end of the row, gives each its bytes and lays them out from the left. A thumbnail decodes, crops
 * and rounds its picture when its bytes change, and paints from that result.
 */
#include "components/session/screenshot_attachment_strip.h"

#include "components/session/hud_view_kit.h"
#include "fonts_icons.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

using namespace hud;

namespace {
constexpr int kGap = hud_style::strip::kGap;
constexpr int kSide = hud_style::strip::kSide;
constexpr int kBelow = hud_style::strip::kBelow;
constexpr double kRadius = hud_style::strip::kRadius;
}  // namespace

ScreenshotThumbnail::ScreenshotThumbnail(QWidget* parent) : QWidget(parent) {
  // The badge reaches 6 outside the picture's top-right corner; the widget holds it whole.
  setFixedSize(kSize + kOverhang, kSize + kOverhang);
}

void ScreenshotThumbnail::setImage(const QByteArray& bytes) {
  if (bytes == bytes_) return;
  // Kept even when the decode below fails, so the same unreadable bytes are not tried again on the
  // next call.
  bytes_ = bytes;
  QImage image;
  if (!image.loadFromData(bytes)) return;
  const qreal dpr = devicePixelRatioF();
  const int side = qRound(kSize * dpr);
  // Expanding makes the shorter side fit, and the copy then cuts out the middle: with a side of
  // 100, a 1600 x 800 image becomes 200 x 100 and loses 50 on the left and on the right.
  image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
  // Cut to its rounded corners once here: a rounded clip on every paint costs more than the picture.
  QImage rounded(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, which would show in the corners outside the path.
  rounded.fill(Qt::transparent);
  {
    QPainter p(&rounded);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(0, 0, side, side), kRadius * dpr, kRadius * dpr);
    p.fillPath(corners, QBrush(image));
  }
  picture_ = QPixmap::fromImage(rounded);
  picture_.setDevicePixelRatio(dpr);
  update();
}

// Used for painting and for the hit test, so the whole square around the round badge can be
// clicked.
QRect ScreenshotThumbnail::badgeRect() const { return {kSize + kOverhang - kBadge, 0, kBadge, kBadge}; }

void ScreenshotThumbnail::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  painted_.paint(p, rect(), e->region(), picture_.cacheKey(), [this](QPainter& q) { paintThumbnail(q); });
}

void ScreenshotThumbnail::paintThumbnail(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF pic(0, kOverhang, kSize, kSize);
  if (picture_.isNull()) {
    QPainterPath clip;
    clip.addRoundedRect(pic, kRadius, kRadius);
    p.fillPath(clip, white(hud_style::strip::kEmptyFill));
  } else {
    p.drawPixmap(pic.toRect(), picture_);
  }
  const QRectF badge(badgeRect());
  p.setPen(Qt::NoPen);
  p.setBrush(AppPalette::hud().canvas);
  p.drawEllipse(badge);
  paintIcon(p, Icons::close, badge, hud_style::strip::kCross, AppPalette::hud().textSecondary);
}

// An accepted press does not go on to the parent, and its release comes back to this widget.
void ScreenshotThumbnail::mousePressEvent(QMouseEvent* e) { e->accept(); }

void ScreenshotThumbnail::mouseReleaseEvent(QMouseEvent* e) {
  if (badgeRect().contains(e->position().toPoint()) && onRemove) onRemove();
}

ScreenshotAttachmentStrip::ScreenshotAttachmentStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hudScreenshots"));
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row_ = new QWidget;
  scroll_->setWidget(row_);
  // setWidget() switches the row's background fill on, so it can only be switched off after that
  // call.
  row_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  hide();
}

QSize ScreenshotAttachmentStrip::sizeHint() const {
  if (thumbs_.empty()) return {0, 0};
  return {600, ScreenshotThumbnail::kOverhang + ScreenshotThumbnail::kSize + kBelow};
}

void ScreenshotAttachmentStrip::setImages(const QList<QByteArray>& images) {
  while (int(thumbs_.size()) > images.size()) {
    delete thumbs_.back();
    thumbs_.pop_back();
  }
  while (int(thumbs_.size()) < images.size()) {
    auto* t = new ScreenshotThumbnail(row_);
    // The index stays right because widgets come and go only at the end. When image 1 of four is
    // removed, the last widget is deleted and the others take over the remaining bytes.
    const int index = int(thumbs_.size());
    t->onRemove = [this, index] {
      if (onRemove) onRemove(index);
    };
    thumbs_.push_back(t);
    // A child added to a parent that is already visible stays hidden until it is shown.
    t->show();
  }
  int x = 0;
  for (int i = 0; i < images.size(); ++i) {
    thumbs_[size_t(i)]->setImage(images[i]);
    thumbs_[size_t(i)]->move(x, 0);
    x += ScreenshotThumbnail::kSize + kGap;
  }
  const int h = ScreenshotThumbnail::kOverhang + ScreenshotThumbnail::kSize;
  // The scroll area does not size the row itself. x is one gap past the last picture, so the gap
  // comes off and room for the last badge goes on; max() guards the empty row.
  row_->resize(std::max(0, x - kGap + ScreenshotThumbnail::kOverhang), h);
  setFixedHeight(images.isEmpty() ? 0 : h + kBelow);
  setVisible(!images.isEmpty());
  scroll_->setGeometry(kSide, 0, std::max(0, width() - 2 * kSide), h);
  updateGeometry();
}

void ScreenshotAttachmentStrip::resizeEvent(QResizeEvent*) {
  scroll_->setGeometry(kSide, 0, std::max(0, width() - 2 * kSide),
                       ScreenshotThumbnail::kOverhang + ScreenshotThumbnail::kSize);
}
