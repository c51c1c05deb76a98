// The core's real layouts of the kept samples, drawn in the panel over a light and a dark desktop
// and written to the artefacts folder to be looked at (not compared with golden images).
#include "components/session/diagram_controller.h"
#include "components/session/diagram_panel.h"
#include "components/session/diagram_viewer.h"

#include "diagram_fixture.h"

#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using diagram_view_test::sample;

QImage panelPicture(DiagramController& controller, QColor desktop, std::optional<int> tapAt = {}) {
  QWidget host;
  host.resize(1440, 900);
  DiagramPanel panel({.controller = &controller, .onRedraw = [] {}, .areaSize = QSizeF(1440, 900), .onGeometryChanged = {}}, &host);
  if (tapAt) {
    const auto& n = controller.layout()->nodes[*tapAt];
    DiagramViewer* v = panel.viewer();
    const QPointF at = v->fitOrigin() + QPointF(n.x + n.width / 2, n.y + n.height / 2) * v->fitScale();
    QMouseEvent press(QEvent::MouseButtonPress, at, v->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, v->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v, &press);
    QCoreApplication::sendEvent(v, &release);
  }
  QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(desktop);
  {
    QPainter p(&image);
    // A busy desktop behind the translucent panel.
    for (int i = 0; i < 12; ++i) p.fillRect(QRect(i * 130, 0, 60, 900), desktop.lightness() > 128 ? QColor(0xDD, 0xE3, 0xEA) : QColor(0x22, 0x25, 0x2B));
  }
  host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image.copy(panel.boxRect().toAlignedRect().adjusted(-40, -30, 40, 50) & image.rect());
}

TEST(DiagramPictures, SamplesInThePanelLightAndDark) {
  diagram_view_test::initCore();
  QDir dir(testing_support::artifactsDir() + QStringLiteral("/diagram_view"));
  dir.mkpath(QStringLiteral("."));
  struct Case {
    const char* file;
    const char* name;
    std::optional<int> tap;
  };
  const Case cases[] = {{"architecture.mmd", "flowchart", 3}, {"shop_classes.mmd", "class", 1}, {"checkout_sequence.mmd", "sequence", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DiagramController controller;
    controller.showSource(sample(QString::fromLatin1(c.file)));
    ASSERT_EQ(controller.status(), DiagramStatus::ready) << controller.error().value_or(QString()).toStdString();
    for (const auto& [mode, desktop] : {std::pair{"light", QColor(0xF5, 0xF6, 0xF8)}, std::pair{"dark", QColor(0x16, 0x18, 0x1C)}}) {
      const QImage plain = panelPicture(controller, desktop);
      ASSERT_FALSE(plain.isNull());
      EXPECT_TRUE(plain.save(dir.filePath(QStringLiteral("%1_%2.png").arg(c.name, mode))));
    }
    const QImage selected = panelPicture(controller, QColor(0x16, 0x18, 0x1C), c.tap);
    EXPECT_TRUE(selected.save(dir.filePath(QStringLiteral("%1_selected.png").arg(c.name))));
  }
}

TEST(DiagramPictures, GeneratingAndFailedStates) {
  diagram_view_test::initCore();
  QDir dir(testing_support::artifactsDir() + QStringLiteral("/diagram_view"));
  dir.mkpath(QStringLiteral("."));
  DiagramController controller;
  controller.beginGenerating();
  EXPECT_TRUE(panelPicture(controller, QColor(0x16, 0x18, 0x1C)).save(dir.filePath(QStringLiteral("panel_generating.png"))));
  controller.showSource(QStringLiteral("flowchart TD\n  api[API] --> db[(DB)]\n  api -=> cache\n  subgraph\n"));
  if (controller.status() == DiagramStatus::ready) controller.showSource(QStringLiteral("pie title Pets\n  \"Dogs\" : 386"));
  ASSERT_EQ(controller.status(), DiagramStatus::failed);
  EXPECT_TRUE(panelPicture(controller, QColor(0xF5, 0xF6, 0xF8)).save(dir.filePath(QStringLiteral("panel_failed.png"))));
}

}  // namespace
