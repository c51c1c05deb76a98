// The core's real layouts of the kept samples, drawn in the panel over a light and a dark desktop,
// written to the artefacts folder to be looked at, and probed where each node must show.
#include "components/session/diagram_controller.h"
#include "components/session/diagram_panel.h"
#include "components/session/diagram_viewer.h"

#include "diagram_fixture.h"
#include "picture_probes.h"

#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QThreadPool>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using diagram_view_test::sample;
using testing_support::brightest;
using testing_support::changedShare;

struct PanelPicture {
  QImage image;
  std::vector<QRect> nodes;  // each node's box in the picture
};

PanelPicture panelPicture(DiagramController& controller, QColor desktop, std::optional<int> tapAt = {}) {
  QWidget host;
  host.resize(1440, 900);
  DiagramPanel panel(
      {.controller = &controller, .onRedraw = [] {}, .areaSize = QSizeF(1440, 900), .onGeometryChanged = {}}, &host);
  DiagramViewer* v = panel.viewer();
  if (tapAt) {
    const auto& n = controller.layout()->nodes[*tapAt];
    const QPointF at = v->fitOrigin() + QPointF(n.x + n.width / 2, n.y + n.height / 2) * v->fitScale();
    QMouseEvent press(QEvent::MouseButtonPress, at, v->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, v->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(v, &press);
    QCoreApplication::sendEvent(v, &release);
  }
  EXPECT_TRUE(testing_support::waitUntil([&] { return v->sharp(); })) << "the picture was not made";
  QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(desktop);
  {
    QPainter p(&image);
    // A busy desktop behind the translucent panel.
    for (int i = 0; i < 12; ++i)
      p.fillRect(QRect(i * 130, 0, 60, 900),
                 desktop.lightness() > 128 ? QColor(0xDD, 0xE3, 0xEA) : QColor(0x22, 0x25, 0x2B));
  }
  host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const QRect crop = panel.boxRect().toAlignedRect().adjusted(-40, -30, 40, 50) & image.rect();
  PanelPicture picture{image.copy(crop), {}};
  if (controller.layout())
    for (const auto& n : controller.layout()->nodes) {
      const QRectF inViewer(v->fitOrigin() + QPointF(n.x, n.y) * v->fitScale(),
                            QSizeF(n.width, n.height) * v->fitScale());
      picture.nodes.push_back(inViewer.toAlignedRect().translated(v->mapTo(&host, QPoint(0, 0)) - crop.topLeft()));
    }
  return picture;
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
  const Case cases[] = {
      {"architecture.mmd", "flowchart", 3}, {"shop_classes.mmd", "class", 1}, {"checkout_sequence.mmd", "sequence", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DiagramController controller;
    controller.showSource(sample(QString::fromLatin1(c.file)));
    testing_support::runTask(controller.settled());
    ASSERT_EQ(controller.status(), DiagramStatus::ready) << controller.error().value_or(QString()).toStdString();
    const QColor darkDesktop(0x16, 0x18, 0x1C);
    for (const auto& [mode, desktop] : {std::pair{"light", QColor(0xF5, 0xF6, 0xF8)}, std::pair{"dark", darkDesktop}}) {
      const PanelPicture plain = panelPicture(controller, desktop);
      ASSERT_FALSE(plain.image.isNull());
      EXPECT_TRUE(plain.image.save(dir.filePath(QStringLiteral("%1_%2.png").arg(c.name, mode))));
      // Every node lies inside the picture with its label drawn in its box.
      ASSERT_EQ(plain.nodes.size(), controller.layout()->nodes.size());
      for (std::size_t i = 0; i < plain.nodes.size(); ++i) {
        EXPECT_TRUE(plain.image.rect().contains(plain.nodes[i])) << mode << " node " << i;
        if (QString(mode) == "dark") {
          EXPECT_GT(brightest(plain.image, plain.nodes[i]), 150) << "node " << i << " shows no label";
        }
      }
    }
    // A tap selects the node under it: its box is drawn otherwise than without the selection.
    const PanelPicture plain = panelPicture(controller, darkDesktop);
    const PanelPicture selected = panelPicture(controller, darkDesktop, c.tap);
    EXPECT_TRUE(selected.image.save(dir.filePath(QStringLiteral("%1_selected.png").arg(c.name))));
    ASSERT_EQ(selected.image.size(), plain.image.size());
    EXPECT_GT(changedShare(plain.image, selected.image, selected.nodes[size_t(*c.tap)].adjusted(-3, -3, 3, 3)), 0.02);
  }
}

TEST(DiagramPictures, GeneratingAndFailedStates) {
  diagram_view_test::initCore();
  QDir dir(testing_support::artifactsDir() + QStringLiteral("/diagram_view"));
  dir.mkpath(QStringLiteral("."));
  DiagramController controller;
  controller.beginGenerating();
  EXPECT_TRUE(panelPicture(controller, QColor(0x16, 0x18, 0x1C))
                  .image.save(dir.filePath(QStringLiteral("panel_generating.png"))));
  controller.showSource(QStringLiteral("flowchart TD\n  api[API] --> db[(DB)]\n  api -=> cache\n  subgraph\n"));
  testing_support::runTask(controller.settled());
  if (controller.status() == DiagramStatus::ready) {
    controller.showSource(QStringLiteral("pie title Pets\n  \"Dogs\" : 386"));
    testing_support::runTask(controller.settled());
  }
  ASSERT_EQ(controller.status(), DiagramStatus::failed);
  EXPECT_TRUE(
      panelPicture(controller, QColor(0xF5, 0xF6, 0xF8)).image.save(dir.filePath(QStringLiteral("panel_failed.png"))));
}

QImage viewerFrame(DiagramViewer* v) {
  QImage image(v->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  v->render(&image);
  return image;
}

// The frame once the picture for the view has been made.
QImage sharpFrame(DiagramViewer* v) {
  EXPECT_TRUE(testing_support::waitUntil([&] { return v->sharp(); })) << "the picture was not made";
  return viewerFrame(v);
}

void wheel(DiagramViewer* v, int steps) {
  const QPointF at = QRectF(v->rect()).center();
  QWheelEvent e(at, v->mapToGlobal(at), QPoint(), QPoint(0, steps), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  QCoreApplication::sendEvent(v, &e);
}

void mouse(DiagramViewer* v, QEvent::Type type, QPointF at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, at, v->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                Qt::NoModifier);
  QCoreApplication::sendEvent(v, &e);
}

// While a zoom or pan runs the diagram comes from its cached picture, not drawn anew at the new
// scale; once the gesture settles it is drawn exactly as a view set at rest is.
TEST(DiagramPictures, GesturesDrawTheCachedPictureAndSettleSharp) {
  diagram_view_test::initCore();
  DiagramController controller;
  controller.showSource(sample(QStringLiteral("architecture.mmd")));
  testing_support::runTask(controller.settled());
  ASSERT_EQ(controller.status(), DiagramStatus::ready);
  DiagramPanel::Options options;
  options.controller = &controller;
  options.areaSize = QSizeF(1440, 900);
  DiagramPanel panel(options), reference(options);
  DiagramViewer* v = panel.viewer();
  const QImage before = sharpFrame(v);
  auto sharpAt = [&](const QTransform& view) {
    reference.viewer()->setViewTransform(view);
    return sharpFrame(reference.viewer());
  };
  const QRect all = before.rect();

  // A zoom in small steps, the way a wheel or touchpad sends it.
  for (int i = 0; i < 4; ++i) wheel(v, 40);
  ASSERT_TRUE(v->gestureRunning());
  const QImage zooming = viewerFrame(v);
  const QImage sharpZoomed = sharpAt(v->viewTransform());
  EXPECT_GT(changedShare(before, zooming, all), 0.01) << "the view did not follow the zoom";
  EXPECT_GT(changedShare(sharpZoomed, zooming, all), 0.001) << "the zoom steps were drawn anew";
  ASSERT_TRUE(testing_support::waitUntil([&] { return !v->gestureRunning(); }));
  EXPECT_TRUE(sharpFrame(v) == sharpZoomed) << "the settled zoom is not drawn sharp";
  QDir dir(testing_support::artifactsDir() + QStringLiteral("/diagram_view"));
  dir.mkpath(QStringLiteral("."));
  zooming.save(dir.filePath(QStringLiteral("gesture_zooming.png")));
  sharpZoomed.save(dir.filePath(QStringLiteral("gesture_settled.png")));

  // Zoomed in as far as it goes the whole picture would be too large to keep sharp: a pan draws a
  // smaller one enlarged, and the release draws the view sharp at once.
  for (int i = 0; i < 40; ++i) wheel(v, 120);
  ASSERT_TRUE(testing_support::waitUntil([&] { return !v->gestureRunning(); }));
  const QPointF c = QRectF(v->rect()).center();
  mouse(v, QEvent::MouseButtonPress, c);
  mouse(v, QEvent::MouseMove, c + QPointF(30, 20));
  mouse(v, QEvent::MouseMove, c + QPointF(60, 40));
  ASSERT_TRUE(v->gestureRunning());
  const QImage panning = viewerFrame(v);
  panning.save(dir.filePath(QStringLiteral("gesture_panning_zoomed_in.png")));
  const QImage sharpPanned = sharpAt(v->viewTransform());
  EXPECT_GT(changedShare(sharpPanned, panning, all), 0.001) << "the pan steps were drawn anew";
  mouse(v, QEvent::MouseButtonRelease, c + QPointF(60, 40));
  EXPECT_FALSE(v->gestureRunning());
  EXPECT_TRUE(viewerFrame(v) == sharpPanned) << "the released pan is not drawn sharp";
}

// Pictures are made on a worker and land later. One made for a diagram replaced meanwhile is never
// shown; a zoom that settles while the last settle's picture is on its way ends sharp at its own
// scale; a viewer gone before its picture lands is left alone.
TEST(DiagramPictures, PicturesLandOnlyForTheViewTheyWereMadeFor) {
  const QSize size(860, 500);
  // The same size, so both are drawn at the same scale: only the contents tell their pictures apart.
  const auto first = std::make_shared<const native::DiagramLayout>(diagram_view_test::graph(5, {{0, 1}, {1, 2}}));
  const auto second = std::make_shared<const native::DiagramLayout>(diagram_view_test::graph(5, {{0, 4}, {2, 3}}));
  DiagramViewer reference;
  reference.resize(size);

  DiagramViewer v;
  v.resize(size);
  v.setDiagram(first, std::nullopt);
  v.setDiagram(second, std::nullopt);  // before the first one's picture lands
  reference.setDiagram(second, std::nullopt);
  EXPECT_TRUE(sharpFrame(&v) == sharpFrame(&reference)) << "the replaced diagram's picture was shown";
  testing_support::spin(50);
  EXPECT_TRUE(viewerFrame(&v) == sharpFrame(&reference)) << "a late picture replaced the current one";

  // Two zooms, the second settling before the first one's picture landed.
  wheel(&v, 40);
  v.setViewTransform(v.viewTransform());
  wheel(&v, 90);
  v.setViewTransform(v.viewTransform());
  EXPECT_FALSE(v.sharp());
  reference.setViewTransform(v.viewTransform());
  EXPECT_TRUE(sharpFrame(&v) == sharpFrame(&reference)) << "the second zoom was not drawn sharp";

  {
    DiagramViewer gone;
    gone.resize(size);
    gone.setDiagram(second, std::nullopt);
    ASSERT_FALSE(gone.sharp());
  }
  QThreadPool::globalInstance()->waitForDone();
  testing_support::spin(50);
}

}  // namespace
