// The transcript tab of a 2,000-line session with 100 screenshots: opening it to the first
// painted rows, scrolling it from top to bottom one frame at a time, and a search keystroke to
// repaint; each against painting the same rows' plain text only, measured in the same run. Each
// measured step includes the events the loop would handle before the frame is painted.
#include "bench_stats.h"
#include "components/post_sessions/transcript_panel.h"
#include "components/ui/lazy_list.h"
#include "fonts_icons.h"
#include "model/enums.h"
#include "theme.h"

#include <test_loop.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

using testing_support::spin;

namespace {

using bench_support::median;
double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

std::shared_ptr<const std::vector<SpeakerNode>> session() {
  QImage shot(1280, 800, QImage::Format_RGB32);
  shot.fill(QColor(30, 60, 90));
  QPainter(&shot).fillRect(100, 100, 600, 300, QColor(200, 180, 40));
  QByteArray png;
  QBuffer b(&png);
  b.open(QIODevice::WriteOnly);
  shot.save(&b, "PNG");
  auto nodes = std::make_shared<std::vector<SpeakerNode>>();
  const QDateTime start = QDateTime::currentDateTime().addSecs(-7200);
  for (int i = 0; i < 2000; ++i) {
    SpeakerNode n;
    n.speaker = i % 3 == 0 ? Speaker::interviewer : i % 3 == 1 ? Speaker::candidate : Speaker::ai;
    QString text = QStringLiteral("Line %1: we would put a read-through cache in front of the ledger service").arg(i);
    for (int k = 0; k < i % 4; ++k)
      text += QStringLiteral(" and keep the p99 latency under budget while the write path stays simple");
    n.text = text;
    n.timestamp = start.addSecs(3 * i);
    if (i % 20 == 0) n.images = std::vector<ImageAttachment>{{png}};
    nodes->push_back(std::move(n));
  }
  return nodes;
}

// The baseline: the rows' texts in view, painted as plain text at the same width and line height.
double paintPlain(const std::vector<SpeakerNode>& nodes, int first, QImage& target) {
  QElapsedTimer t;
  t.start();
  QPainter p(&target);
  p.fillRect(target.rect(), Qt::white);
  p.setFont(TextStyle{13.5}.font());
  int y = 0;
  for (size_t i = size_t(first); i < nodes.size() && y < target.height(); ++i) {
    const QRect r(110, y, target.width() - 140, target.height());
    const QRect used = p.boundingRect(r, Qt::TextWordWrap, *nodes[i].text);
    p.drawText(r, Qt::TextWordWrap, *nodes[i].text);
    y += used.height() + 40;
  }
  p.end();
  return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  registerAppFonts();
  AppColors::setActive(AppPalette::light());
  const auto nodes = session();
  const QSize size(1240, 640);
  QImage frame(size, QImage::Format_ARGB32_Premultiplied);

  std::vector<double> base;
  for (int i = 0; i < 30; ++i) base.push_back(paintPlain(*nodes, (i * 67) % 1900, frame));
  const double baseline = median(base);

  std::vector<double> open, scroll, keystroke;
  for (int round = 0; round < 5; ++round) {
    QWidget host;
    host.resize(size);
    QElapsedTimer t;
    t.start();
    auto* panel = new TranscriptPanel(TranscriptPanelProps{nodes}, &host);
    panel->resize(size);
    host.show();
    QCoreApplication::processEvents();
    host.repaint();
    open.push_back(t.nsecsElapsed() / 1e6);
    spin(50);
    // Top to bottom, one viewport-eighth per frame, each frame laid out and painted.
    LazyList* list = panel->list();
    const int step = list->viewport()->height() / 8;
    for (int off = 0; off <= list->maximumOffset(); off += step) {
      t.restart();
      list->verticalScrollBar()->setValue(off);
      QCoreApplication::processEvents();
      host.repaint();
      scroll.push_back(t.nsecsElapsed() / 1e6);
    }
    list->verticalScrollBar()->setValue(0);
    const QStringList queries{"l", "la", "lat", "late", "laten", "latency", "latency u", ""};
    for (const QString& q : queries) {
      t.restart();
      panel->rebuild(TranscriptPanelProps{nullptr, q});
      QCoreApplication::processEvents();
      host.repaint();
      keystroke.push_back(t.nsecsElapsed() / 1e6);
    }
  }
  auto line = [&](const char* label, double ours, const char* limit) {
    std::printf("%-52s %9.2f ms vs %7.2f ms (ratio %.1f; limit %s)\n", label, ours, baseline, ours / baseline, limit);
  };
  std::printf("\nbaseline: the same rows' plain text painted, median %.2f ms per view\n", baseline);
  line("transcript tab to first painted rows (median)", median(open), "150 ms");
  line("scroll frame, top to bottom (worst)", maximum(scroll), "16 ms");
  line("scroll frame, top to bottom (median)", median(scroll), "16 ms");
  line("search keystroke to repaint (median)", median(keystroke), "30 ms");
  line("search keystroke to repaint (worst)", maximum(keystroke), "30 ms");
  return 0;
}
