// The real program in a system-design round on a private X display with a compositor (its size
// comes from the test's registration): the diagram the answer draws must be readable where it
// opens, and a click on it and one on the panel must each reach what is drawn at that point.
#include "hud_program_fixture.h"
#include "program_process.h"
#include "picture_probes.h"
#include "platform_permissions.h"
#include "spoken_audio.h"
#include "test_loop.h"
#include "window_below.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using testing_support::brightest;
using testing_support::clickAt;
using testing_support::speakUntilHeard;
using testing_support::spin;
using testing_support::waitUntil;
using testing_support::xdotool;

namespace {

struct DiagramBoxes {
  QRect window;
  std::vector<QRect> nodes;
  bool above = false;
};

// The latest "diagram boxes" line that has its nodes.
std::optional<DiagramBoxes> diagramBoxes(const QByteArray& log) {
  const QRegularExpression line(QStringLiteral("diagram boxes (diagramWindow=[^\\n]*node=[^\\n]*) above (true|false)"));
  std::optional<DiagramBoxes> out;
  for (auto it = line.globalMatch(QString::fromUtf8(log)); it.hasNext();) {
    const auto m = it.next();
    DiagramBoxes b;
    b.above = m.captured(2) == QLatin1String("true");
    static const QRegularExpression rect(QStringLiteral("(\\w+)=(-?\\d+),(-?\\d+),(\\d+),(\\d+)"));
    for (auto r = rect.globalMatch(m.captured(1)); r.hasNext();) {
      const auto h = r.next();
      const int x = h.captured(2).toInt(), y = h.captured(3).toInt(), w = h.captured(4).toInt(),
                hgt = h.captured(5).toInt();
      if (h.captured(1) == QLatin1String("diagramWindow"))
        b.window = QRect(x, y, w, hgt);
      else  // a node's centre and size
        b.nodes.push_back(QRect(x - w / 2, y - hgt / 2, w, hgt));
    }
    out = b;
  }
  return out;
}

class DiagramWindowProgramTest : public HudProgramTest {
 protected:
  QImage shoot(const QString& name) {
    const QString dir = testing_support::artifactsDir() + "/hud_views";
    QDir().mkpath(dir);
    const QString size = QStringLiteral("%1x%2").arg(x.screenSize().width()).arg(x.screenSize().height());
    const QString file = QStringLiteral("%1/diagram_window_%2_%3.png").arg(dir, size, name);
    QProcess::execute("import", {"-window", "root", file});
    return QImage(file).convertToFormat(QImage::Format_RGB32);
  }
};

TEST_F(DiagramWindowProgramTest, TheDiagramIsReadableWhereItOpensAndClicksReachWhatIsDrawn) {
  startAndSignIn({{"VANTRELLE_DEV_SESSION_TYPE", "systemDesign"}});
  ASSERT_FALSE(HasFatalFailure());
  const QRect header = program->box("hudHeader");
  const QRect answerArea = program->box("hudAnswer");
  const QRect footer = program->box("hudFooter");
  ASSERT_FALSE(header.isEmpty() || answerArea.isEmpty() || footer.isEmpty()) << program->log.constData();
  // The panel spans the pill's top to the footer's bottom, as wide as the footer.
  const QRect panel(footer.left(), header.top(), footer.width(), footer.bottom() - header.top());

  const int heard = program->count("final turn Interviewer");
  ASSERT_TRUE(speakUntilHeard("vsink", "how would you design a news feed", [&] {
    return program->count("final turn Interviewer") > heard;
  })) << program->readLog().constData();
  xdotool({"key", "alt+a"});
  ASSERT_TRUE(program->waitFor("answer finished", 60000)) << program->readLog().constData();
  std::optional<DiagramBoxes> boxes;
  ASSERT_TRUE(waitUntil([&] { return (boxes = diagramBoxes(program->readLog())).has_value(); }, 10000))
      << program->log.constData();
  spin(1500);
  boxes = diagramBoxes(program->readLog());
  ASSERT_TRUE(boxes && !boxes->nodes.empty());
  EXPECT_TRUE(boxes->above) << "the diagram window opened under the shell";

  // Every node's label is drawn at full contrast: nothing of the panel lies over it.
  const QImage opened = shoot("opened");
  ASSERT_FALSE(opened.isNull());
  std::optional<QRect> overlapping;  // a node that lies over the panel
  for (const QRect& node : boxes->nodes) {
    EXPECT_GT(brightest(opened, node), 200) << "node at " << node.x() << "," << node.y() << " is faint";
    if (panel.contains(node.center())) overlapping = node;
  }
  // The work area has no room beside the shell here, so the diagram lies partly over the panel.
  ASSERT_TRUE(boxes->window.intersects(panel));

  // A click on a node selects it, also where the node lies over the panel.
  const QRect target = overlapping.value_or(boxes->nodes.front());
  const int pressesBefore = below.presses;
  const int selections = program->count("diagram selection");
  clickAt(target.center());
  ASSERT_TRUE(waitUntil([&] { return program->count("diagram selection") > selections; }, 5000))
      << "the click on the diagram did not reach it\n"
      << program->readLog().constData();
  EXPECT_EQ(program->count("diagram above shell false"), 0);

  // A click on the panel beside the diagram reaches the panel, which then lies over the diagram.
  std::optional<QPoint> onPanel;
  for (int y = panel.top() + 80; y < panel.bottom() - 120 && !onPanel; y += 16)
    for (int px = panel.left() + 40; px < panel.right() - 40; px += 16)
      if (!boxes->window.adjusted(-8, -8, 8, 8).contains(QPoint(px, y))) {
        onPanel = QPoint(px, y);
        break;
      }
  ASSERT_TRUE(onPanel.has_value()) << "no part of the panel is free of the diagram";
  clickAt(*onPanel);
  ASSERT_TRUE(program->waitFor("diagram above shell false", 5000)) << program->readLog().constData();
  EXPECT_EQ(below.presses, pressesBefore) << "a click on the display went through to the window below";
  spin(600);
  if (overlapping) {
    const QImage under = shoot("under_the_panel");
    EXPECT_GT(testing_support::changedShare(opened, under, *overlapping), 0.5)
        << "the panel did not come over the diagram";
  }

  // A click on the part of the diagram outside the panel brings it back on top.
  std::optional<QPoint> outside;
  for (int y = boxes->window.top() + 12; y < boxes->window.top() + 36 && !outside; y += 4)
    for (int dx = 20; dx < boxes->window.width() - 20; dx += 10) {
      const QPoint p(boxes->window.left() + dx, y);
      if (!panel.adjusted(-2, -2, 2, 2).contains(p)) {
        outside = p;
        break;
      }
    }
  if (!outside) {
    for (int y = boxes->window.top() + 44; y < boxes->window.bottom() - 20 && !outside; y += 20)
      for (int dx = 20; dx < boxes->window.width() - 20; dx += 20) {
        const QPoint p(boxes->window.left() + dx, y);
        if (!panel.adjusted(-2, -2, 2, 2).contains(p)) {
          outside = p;
          break;
        }
      }
  }
  ASSERT_TRUE(outside.has_value()) << "the diagram lies wholly over the panel";
  clickAt(*outside);
  ASSERT_TRUE(waitUntil([&] { return program->count("diagram above shell true") >= 2; }, 5000))
      << program->readLog().constData();
  EXPECT_EQ(below.presses, pressesBefore);
  spin(600);
  const QImage raised = shoot("raised_again");
  // The selected node stands out again (the others are dimmed by the selection).
  EXPECT_GT(brightest(raised, target), 200);
  if (overlapping) {
    EXPECT_GT(brightest(raised, *overlapping), 200);
  }

  clickAt(program->box("hudEnd").center());
  ASSERT_TRUE(program->waitFor("window restored", 15000)) << program->readLog().constData();
  x.close(*window);
  ASSERT_TRUE(program->process.waitForFinished(15000)) << program->readLog().constData();
}

}  // namespace
