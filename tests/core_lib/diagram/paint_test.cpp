/*
 * Compares the layout's text measurements with Qt's real font metrics, then paints whole diagrams
 * and checks the size of the pictures. geist() loads the face and qtWidth() measures with it;
 * qtLines() builds on both to wrap text as a painter would. The TextMeasure tests use these to
 * show that textWidth agrees with the face and that node boxes are large enough for their labels.
 * The picture test goes through savePicture and reads the result back from its path. The font
 * tests need VANTRELLE_FONT_DIR to point at the Geist files.
 */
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

QFont geist(double size, QFont::Weight weight) {
  // The static runs the loading once for the whole process, and its result is checked again on
  // each call, so a missing file fails every test that measures text.
  static const bool loaded = [] {
    const QString dir = QString::fromLocal8Bit(qgetenv("VANTRELLE_FONT_DIR"));
    bool ok = true;
    // addApplicationFont returns -1 on failure. Using &= rather than && still tries the remaining
    // weights after one has failed.
    for (const char* w : {"Medium", "SemiBold", "Bold"})
      ok &= QFontDatabase::addApplicationFont(dir + QStringLiteral("/Geist-%1.ttf").arg(w)) >= 0;
    return ok;
  }();
  EXPECT_TRUE(loaded) << "the Geist font files are missing";
  QFont f(QStringLiteral("Geist"));
  f.setPointSizeF(size * 0.75);  // 96 dpi images: logical pixels
  f.setWeight(weight);
  return f;
}

double qtWidth(const std::string& text, double size, QFont::Weight weight) {
  // Metrics depend on the resolution of the paint device. Passing an image ties them to the image
  // instead of the screen, which the conversion from pixels to points in geist() relies on.
  QImage device(1, 1, QImage::Format_ARGB32);
  return QFontMetricsF(geist(size, weight), &device).horizontalAdvance(QString::fromStdString(text));
}

// How the painters wrap a text: greedy, at spaces.
int qtLines(const std::string& text, double size, QFont::Weight weight, double maxWidth, double* widest) {
  int lines = 0;
  *widest = 0;
  for (const QString& para : QString::fromStdString(text).split('\n')) {
    QString line;
    // Dropping empty parts makes a run of spaces count as one break.
    for (const QString& word : para.split(' ', Qt::SkipEmptyParts)) {
      const QString candidate = line.isEmpty() ? word : line + ' ' + word;
      // A line is closed only if it already holds something. A single word wider than maxWidth
      // therefore gets its own line, with no empty line before it, and shows up in widest.
      if (!line.isEmpty() && qtWidth(candidate.toStdString(), size, weight) > maxWidth) {
        *widest = std::max(*widest, qtWidth(line.toStdString(), size, weight));
        ++lines;
        line = word;
      } else {
        line = candidate;
      }
    }
    *widest = std::max(*widest, qtWidth(line.toStdString(), size, weight));
    // Counts the line still open at the end of the paragraph, so even an empty paragraph takes one
    // line.
    ++lines;
  }
  return lines;
}

TEST(TextMeasure, MatchesThePaintersFace) {
  struct Case {
    double size;
    FontWeight weight;
    QFont::Weight qt;
  };
  const std::vector<std::string> texts = {
      "Load balancer",          "API gateway (v2)",      "+placeOrder(Cart cart) Order",
      "WWW mmm iii 0123456789", "Kafka: orders.created", "snake_case-and/slashes?"};
  for (const Case& c : {Case{10, FontWeight::medium, QFont::Medium}, Case{12, FontWeight::semibold, QFont::DemiBold},
                        Case{12.5, FontWeight::bold, QFont::Bold}, Case{10.5, FontWeight::medium, QFont::Medium}}) {
    for (const auto& t : texts) {
      SCOPED_TRACE(t + " at " + std::to_string(c.size));
      // Against the face's own advances (a large size, scaled down: no pixel rounding).
      const double ours = textWidth(t, c.size, c.weight), qt = qtWidth(t, c.size * 10, c.qt) / 10;
      // Kerning makes the face a little narrower than the sum of its advances, never wider.
      EXPECT_GE(ours / qt, 0.98);
      EXPECT_LE(ours / qt, 1.04);
    }
  }
}

TEST(TextMeasure, LabelsFitTheirBoxesAsPainted) {
  const std::vector<std::string> labels = {"DB",
                                           "Load balancer",
                                           "Authentication and authorization service",
                                           "Notification fan-out worker with retries",
                                           "Supercalifragilisticexpialidocious",
                                           "Line one<br>Line two",
                                           "Zürich ÅÄÖ façade",
                                           "Kafka topic: orders.created.v1"};
  const char* shapes[][2] = {{"[", "]"}, {"(", ")"}, {"[(", ")]"}, {"{", "}"}};
  for (const auto& label : labels) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(label + " " + shape[0]);
      // The quotes keep punctuation in a label from being read as the end of the shape; the source
      // becomes, for example, a["DB"].
      const DiagramLayout l = parseMermaid("graph TD\n  a" + std::string(shape[0]) + "\"" + label + "\"" + shape[1]);
      const DiagramNode& n = l.nodes.at(0);
      double widest = 0;
      // Wraps the parsed label, in which <br> has become a newline, at the node's width less 18.
      const int lines = qtLines(n.label, 12, QFont::DemiBold, n.width - 18, &widest);
      EXPECT_LE(lines, 2) << "width " << n.width;
      // The one long word has no space to break at, so wrapping cannot bring it under the limit.
      // Its line count and height are still checked.
      if (label.find("Supercal") == std::string::npos) {
        EXPECT_LE(widest, n.width - 18);
      }
      // Two lines need at least 2 * 12 * 1.2 + 8 = 36.8.
      EXPECT_GE(n.height, lines * 12 * 1.2 + 8);
    }
  }
  const DiagramLayout c = parseMermaid(
      "classDiagram\n  class PaymentAuthorizationGateway {\n    +Map~String, List~Token~~ tokensByMerchant\n    "
      "+authorize(Money amount, Card card) Result\n  }");
  const DiagramNode& cls = c.nodes.at(0);
  // Class names and members are measured on one line each, so the box has to be as wide as the
  // longest of them.
  EXPECT_LE(qtWidth(cls.label, 12.5, QFont::Bold), cls.width - 14);
  for (const auto& m : cls.members) EXPECT_LE(qtWidth(m.text, 10.5, QFont::Medium), cls.width - 20) << m.text;
}

TEST(DiagramPictures, FixturesPaintToPictures) {
  std::vector<std::pair<QString, std::string>> pictures;
  for (const char* name : diagram_test::kFixtures)
    pictures.emplace_back(QFileInfo(QString::fromUtf8(name)).baseName(), diagram_test::fixture(name));
  // These two are not in kFixtures and have to be added by name.
  pictures.emplace_back(QStringLiteral("edge_cases"), diagram_test::fixture("edge_cases.mmd"));
  pictures.emplace_back(QStringLiteral("sloppy_model_output"), diagram_test::fixture("sloppy_model_output.mmd"));
  pictures.emplace_back(QStringLiteral("fifty_nodes_three_groups"), diagram_test::generatedFlowchart("TD", 3, 14, 8));
  pictures.emplace_back(QStringLiteral("groups_left_to_right"), diagram_test::generatedFlowchart("LR", 3, 4, 3));
  pictures.emplace_back(QStringLiteral("twelve_classes"), diagram_test::generatedClasses(12));
  for (const auto& [name, source] : pictures) {
    SCOPED_TRACE(name.toStdString());
    const DiagramLayout layout = parseMermaid(source);
    const QString path = diagram_test::savePicture(layout, name);
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The picture has two pixels per layout unit, rounded up: a width of 300.3 gives 601 pixels.
    EXPECT_EQ(image.width(), static_cast<int>(std::ceil(layout.width * 2)));
    EXPECT_EQ(image.height(), static_cast<int>(std::ceil(layout.height * 2)));
  }
}

}  // namespace
