// Lines, reviews and diagram layouts built by hand for the session review panes.
#pragma once

#include "components/post_sessions/transcript_panel.h"
#include "fonts_icons.h"
#include "model/session.h"
#include "picture_probes.h"
#include "test_loop.h"
#include "theme.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTimeZone>
#include <QWidget>

#include <stdexcept>

namespace review_test {

using testing_support::spin;
using testing_support::waitUntil;

// The fixed UTC date gives tests the same moments whatever the time zone of the machine.
inline QDateTime utc(int h, int m, int s, int ms = 0) {
  return QDateTime(QDate(2026, 5, 1), QTime(h, m, s, ms), QTimeZone::utc());
}

// Text left as nullopt stays distinct from an empty string, and a line built without a moment has
// no time stamp for evidence or focus to compare.
inline SpeakerNode line(Speaker speaker, std::optional<QString> text, std::optional<QDateTime> at = std::nullopt,
                        std::optional<QString> diagram = std::nullopt) {
  SpeakerNode n;
  n.speaker = speaker;
  n.text = std::move(text);
  n.timestamp = std::move(at);
  n.diagramSource = std::move(diagram);
  return n;
}

// A small flowchart laid out by hand, for any source except those starting with "bad".
inline native::DiagramLayout handLayout(const QString& source) {
  // The prefix gives tests a source whose layout fails by exception; the match is case-sensitive.
  if (source.startsWith(QStringLiteral("bad"))) throw std::runtime_error("cannot lay this out");
  native::DiagramLayout l;
  l.kind = native::DiagramKind::flowchart;
  std::vector<native::DiagramNode> nodes;
  std::vector<native::DiagramEdge> edges;
  for (int i = 0; i < 3; ++i) {
    native::DiagramNode n;
    n.label = QStringLiteral("Node %1").arg(i);
    // Left edges fall at 20, 160 and 300; with a width of 110 that leaves gaps of 30 and ends at
    // 410, inside the layout width of 460.
    n.x = 20 + 140.0 * i;
    n.y = 30;
    n.width = 110;
    n.height = 44;
    nodes.push_back(n);
  }
  for (std::uint32_t i = 0; i + 1 < 3; ++i) {
    native::DiagramEdge e;
    e.from = i;
    e.to = i + 1;
    // Each edge spans one gap at half node height, 30 + 44 / 2 = 52: the first runs from x 130 to
    // 160.
    e.points = {{130.0 + 140 * i, 52}, {160.0 + 140 * i, 52}};
    edges.push_back(e);
  }
  l.nodes = std::move(nodes);
  l.edges = std::move(edges);
  l.width = 460;
  l.height = 110;
  return l;
}

using testing_support::pngOf;

inline void savePicture(QWidget* w, const QString& name) {
  // Saving does not create missing directories, so the folder has to exist first.
  QDir().mkpath(testing_support::artifactsDir());
  w->grab().save(QDir(testing_support::artifactsDir()).filePath(name));
}

class ReviewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAppFonts();
    AppColors::setActive(AppPalette::light());
    setTranscriptDiagramLayout(handLayout);
  }
  void TearDown() override {
    // Replaces handLayout so that it does not stay installed after the test.
    setTranscriptDiagramLayout({});
    AppColors::setActive(AppPalette::light());
  }
};

}  // namespace review_test
