#include "diagram/mermaid.h"
#include "diagram/text_metrics.h"
#include "fixtures.h"
#include "test_painter.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

using namespace core::diagram;

namespace {

TEST(DiagramPictures, FixturesPaintToPictures) {
  for (const char* name : diagram_test::kFixtures) {
    SCOPED_TRACE(name);
    const DiagramLayout layout = parseMermaid(diagram_test::fixture(name));
    const QString path = diagram_test::savePicture(layout, QFileInfo(QString::fromUtf8(name)).baseName());
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), std::ceil(layout.width * 2));
  }
}

}  // namespace
