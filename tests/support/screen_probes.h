// Probes of a whole screen: every text the kit shows on it reads against what lies under it.
#pragma once

#include "components/ui/selectable_text.h"
#include "components/ui/text_view.h"
#include "picture_probes.h"
#include "test_loop.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWidget>

namespace testing_support {

// Saves the picture for a person to look at, under the artefacts folder.
inline void keepPicture(const QImage& picture, const QString& name) {
  const QString path = QDir(artifactsDir()).filePath(name);
  QDir().mkpath(QFileInfo(path).absolutePath());
  picture.save(path);
}

struct ShownText {
  QString text;
  QRect rect;  // in the root's coordinates
  QWidget* widget;
};

// The shown texts of `root` (painted texts, selectable texts, fields with text); hidden ones and
// empty ones are left out.
inline std::vector<ShownText> shownTexts(QWidget* root) {
  std::vector<ShownText> out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root) || w->width() < 2 || w->height() < 2) continue;
    QString text;
    if (auto* t = dynamic_cast<TextView*>(w))
      text = t->text();
    else if (auto* s = dynamic_cast<SelectableText*>(w))
      text = s->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
      text = e->echoMode() == QLineEdit::Normal ? e->text() : QString();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
      text = p->toPlainText();
    if (text.trimmed().isEmpty()) continue;
    // Only what the scroll areas and frames around it let show.
    const QRect shown = w->visibleRegion().boundingRect();
    if (shown.width() < 2 || shown.height() < 2) continue;
    const QRect r = QRect(w->mapTo(root, shown.topLeft()), shown.size()) & root->rect();
    if (!r.isEmpty()) out.push_back({text, r, w});
  }
  return out;
}

// The least contrast a text of `w` needs: `least`, except for the two colours the palettes make
// faint by design, the muted hints (2:1) and the gold of a mixed review and its chips (1.7:1 on the light palette).
inline double leastFor(QWidget* w, double least) {
  QColor c;
  if (auto* t = dynamic_cast<TextView*>(w)) c = t->style().color;
  if (auto* s = dynamic_cast<SelectableText*>(w)) c = s->style().color;
  if (c == AppColors::textMuted()) return std::min(least, 2.0);
  if (c == AppColors::gold()) return std::min(least, 1.7);
  return least;
}

// Every shown text of `root` in its picture has a contrast of at least `least` with its
// background (see leastFor). Returns how many were probed.
inline int expectTextsReadable(QWidget* root, const QImage& picture, double least = 3.0) {
  int probed = 0;
  for (const ShownText& t : shownTexts(root)) {
    EXPECT_TRUE(readable(picture, t.rect, leastFor(t.widget, least))) << "\"" << t.text.left(40).toStdString() << "\"";
    ++probed;
  }
  return probed;
}

// Every shown scroll bar of `root` that can scroll lies on the background beside it (no bright
// track of the desktop's style) and shows a thumb that stands out from it; returns how many.
inline int expectScrollBarsBlendIn(QWidget* root, const QImage& picture) {
  int probed = 0;
  for (QScrollBar* bar : root->findChildren<QScrollBar*>()) {
    if (!bar->isVisibleTo(root) || bar->maximum() <= bar->minimum() || bar->width() < 2 || bar->height() < 2) continue;
    const QRect r(bar->mapTo(root, QPoint(0, 0)), bar->size());
    const bool vertical = bar->orientation() == Qt::Vertical;
    // The thumb runs down the middle; the bar's outer edge shows its track, if it has one.
    const QRect along = vertical ? QRect(r.center().x(), r.top(), 1, r.height()) : QRect(r.left(), r.center().y(), r.width(), 1);
    const QRect edge = vertical ? QRect(r.left(), r.top(), 1, r.height()) : QRect(r.left(), r.top(), r.width(), 1);
    const QRect beside = vertical ? QRect(r.left() - 6, r.top(), 4, r.height()) : QRect(r.left(), r.top() - 6, r.width(), 4);
    const QColor track = commonColor(picture, edge), ground = commonColor(picture, beside);
    EXPECT_LT(contrastRatio(track, ground), 1.15)
        << "a scroll bar's track " << track.name().toStdString() << " on " << ground.name().toStdString();
    EXPECT_GT(inkContrast(picture, along), 1.3) << "a scroll bar without a visible thumb";
    ++probed;
  }
  return probed;
}

}  // namespace testing_support
