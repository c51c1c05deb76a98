// The images queued for the next question, as a row of rounded thumbnails under the answer, each
// with a badge over its corner that removes it. With no images it takes no space.
#pragma once

#include "components/session/hud_style.h"
#include "components/ui/kit_paint.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QScrollArea;

class ScreenshotThumbnail : public QWidget {
 public:
  static constexpr int kSize = hud_style::strip::kSize;
  static constexpr int kOverhang = hud_style::strip::kOverhang;
  static constexpr int kBadge = hud_style::strip::kBadge;
  explicit ScreenshotThumbnail(QWidget* parent);
  // Keeps the previous picture while `bytes` do not decode.
  void setImage(const QByteArray& bytes);
  bool hasPicture() const { return !picture_.isNull(); }
  std::function<void()> onRemove;
  QRect badgeRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void paintThumbnail(QPainter& p);
  QByteArray bytes_;
  QPixmap picture_;
  PaintedPicture<qint64> painted_;  // the picture with its badge, by the picture's key
};

class ScreenshotAttachmentStrip : public QWidget {
 public:
  explicit ScreenshotAttachmentStrip(QWidget* parent = nullptr);
  void setImages(const QList<QByteArray>& images);
  std::function<void(int index)> onRemove;
  int count() const { return int(thumbs_.size()); }
  ScreenshotThumbnail* thumbnail(int index) const { return thumbs_.at(size_t(index)); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QScrollArea* scroll_;
  QWidget* row_;
  std::vector<ScreenshotThumbnail*> thumbs_;
};
