// The fence rule, the controller's transitions and the emphasis of a selection.
#include "components/session/diagram_controller.h"

#include "diagram_fixture.h"
#include "held_layouts.h"

#include <engine/task.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using diagram_view_test::graph;

// Pins down how a Mermaid block is cut out of an answer, how error texts are reworded, and how a
// diagram controller moves between its states. The table tests build a new controller for each
// row, bring it to a starting point, apply an operation and compare the resulting state. Where
// timing matters, layouts are held back and landed by hand, so an answer can arrive late, out of
// order or after its controller is gone; one test waits for the native core instead. The last test
// checks plain functions over a layout and needs no controller.
TEST(SplitMermaid, Table) {
  struct Case {
    const char* name;
    QString in;
    QString text;
    std::optional<QString> source;
  };
  // The leading spaces and the final line break must survive: a text without a block comes back as
  // it was, while removing a block also trims what is left.
  const QString prose = QStringLiteral("  Use a queue.\n");
  // An unclosed block is cut from the text up to its end but yields no source, so half a diagram
  // is neither prose nor drawable. Removing the blank block keeps the line breaks on both sides of
  // it, which leaves an empty line between A and B.
  const Case cases[] = {
      {"block then prose", "```mermaid\n  graph TD\n  a-->b  \n```\nThe queue absorbs bursts.",
       "The queue absorbs bursts.", "graph TD\n  a-->b"},
      {"word in any case", "Intro\n```Mermaid\ngraph TD\na-->b\n```", "Intro", "graph TD\na-->b"},
      {"upper case", "```MERMAID\ngraph LR\n```", "", "graph LR"},
      {"more words on the opening line", "```mermaid title=x\ngraph TD\n```\nok", "ok", "graph TD"},
      {"unclosed block", "Before it.\n```mermaid\ngraph TD\na-->", "Before it.", std::nullopt},
      {"unclosed block with a final line break", "Before it.\n```mermaid\ngraph TD\na-->b\n", "Before it.",
       std::nullopt},
      {"blank block is removed but gives nothing", "A\n```mermaid\n  \n\n```\nB", "A\n\nB", std::nullopt},
      {"one-line block does not match", "```mermaid graph TD a-->b```", "```mermaid graph TD a-->b```", std::nullopt},
      {"no block: unchanged, not trimmed", prose, prose, std::nullopt},
      {"a block: trimmed", "\n\n  ```mermaid\ngraph TD\n```  \n\n", "", "graph TD"},
      {"two blocks: the first counts, the second stays", "```mermaid\ngraph TD\n```\nthen\n```mermaid\ngraph LR\n```",
       "then\n```mermaid\ngraph LR\n```", "graph TD"},
      {"other fences are prose", "```python\nprint(1)\n```", "```python\nprint(1)\n```", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MermaidSplit s = splitMermaid(c.in);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.source, c.source);
  }
  // Compares addresses, not patterns: repeated calls must hand out the same object.
  EXPECT_EQ(&mermaidFence(), &mermaidFence());
}

TEST(FriendlyDiagramError, FirstMatchingRowDecides) {
  // The raw text wraps the telling words in a type name and a line number, so a row has to match
  // on part of the text.
  EXPECT_EQ(
      friendlyDiagramError("CoreException(line 1: 'hello' is not a mermaid flowchart, class or sequence diagram)"),
      "The model didn't return a diagram this time. Try again.");
  EXPECT_EQ(friendlyDiagramError("Exception: Invalid or expired session"),
            "Your session expired. Please sign in again.");
  // Both earlier rows fit this text. The diagram row wins although the session words come first in
  // the string, so the order of the rows decides, not the position of the match.
  EXPECT_EQ(friendlyDiagramError("Invalid or expired session: not a mermaid flowchart"),
            "The model didn't return a diagram this time. Try again.");
  // No row fits, so the raw text is kept whole behind a general prefix.
  EXPECT_EQ(friendlyDiagramError("CoreException(line 3: unknown arrow)"),
            "Couldn't draw the diagram: CoreException(line 3: unknown arrow)");
}

// A controller whose parser lays out "graph …" sources and refuses the rest, counting notices.
struct Probe {
  DiagramController c{[](const QString& s) {
    if (!s.startsWith(QStringLiteral("graph"))) throw native::CoreException(QStringLiteral("line 1: unknown arrow"));
    return graph(3, {{0, 1}});
  }};
  int notices = 0;
  Probe() {
    // The listener writes through this, so a Probe must stay where it was constructed; a copied or
    // moved one would not receive the counts.
    c.addListener([this] { ++notices; });
  }
};

// The state wanted after the operation. Here layout only says whether there is one, and notices
// leaves out those told during the setup.
struct Expect {
  DiagramStatus status;
  bool open, dismissed, layout;
  std::optional<QString> source, error;
  int notices;
};

void check(const Probe& p, const Expect& e) {
  EXPECT_EQ(p.c.status(), e.status);
  EXPECT_EQ(p.c.isOpen(), e.open);
  EXPECT_EQ(p.c.dismissed(), e.dismissed);
  EXPECT_EQ(p.c.layout() != nullptr, e.layout);
  EXPECT_EQ(p.c.source(), e.source);
  EXPECT_EQ(p.c.error(), e.error);
  EXPECT_EQ(p.notices, e.notices);
  // The drawn source is the one behind the present layout. After a refused "pie", source() is
  // still "pie" but nothing is drawn, so drawnSource() must be empty.
  EXPECT_EQ(p.c.drawnSource(), e.layout ? e.source : std::nullopt);
}

TEST(DiagramController, Transitions) {
  using Op = std::function<void(DiagramController&)>;
  const QString g = QStringLiteral("graph TD"), bad = QStringLiteral("pie");
  const QString badText = QStringLiteral("Couldn't draw the diagram: CoreException(line 1: unknown arrow)");
  // Does nothing, so it can stand for an untouched controller as a setup and for no operation at
  // all.
  const Op fresh = [](DiagramController&) {};
  const Op generating = [](DiagramController& c) { c.beginGenerating(); };
  const Op ready = [g](DiagramController& c) { c.showSource(g); };
  const Op closedReady = [g](DiagramController& c) {
    c.showSource(g);
    c.close();
  };
  // Leaves a controller that is still generating but closed and dismissed, the state in which
  // cancelling to a previous diagram and reopening must both do nothing.
  const Op closedGenerating = [](DiagramController& c) {
    c.beginGenerating();
    c.close();
  };
  const Op failedParse = [bad](DiagramController& c) { c.showSource(bad); };
  const auto idle = DiagramStatus::idle, gen = DiagramStatus::generating, rdy = DiagramStatus::ready,
             fail = DiagramStatus::failed;
  struct Case {
    const char* name;
    Op setup, op;
    Expect want;
  };
  // A dismissal blocks only the automatic show, which then tells nobody; an explicit show clears
  // it and opens the panel. Cancelling or retiring drops the diagram but leaves the dismissal
  // standing, and beginGenerating clears both.
  const Case cases[] = {
      {"fresh", fresh, fresh, {idle, false, false, false, {}, {}, 0}},
      {"begin", fresh, generating, {gen, true, false, false, {}, {}, 1}},
      {"begin forgets the diagram and the dismissal", closedReady, generating, {gen, true, false, false, {}, {}, 1}},
      {"show", fresh, ready, {rdy, true, false, true, g, {}, 1}},
      {"show a source the core refuses keeps the source",
       fresh,
       failedParse,
       {fail, true, false, false, bad, badText, 1}},
      {"a good show replaces the failure", failedParse, ready, {rdy, true, false, true, g, {}, 1}},
      {"automatic show after close: nothing",
       closedReady,
       [g](DiagramController& c) { c.showSource(g, true); },
       {rdy, false, true, true, g, {}, 0}},
      {"explicit show after close opens again", closedReady, ready, {rdy, true, false, true, g, {}, 1}},
      {"fail keeps open, layout and source",
       ready,
       [](DiagramController& c) { c.failGenerating("Exception: boom"); },
       {fail, true, false, true, g, QStringLiteral("Couldn't draw the diagram: Exception: boom"), 1}},
      {"fail while generating",
       generating,
       [](DiagramController& c) {
         // The exception overload must reach the same wording as the string overload, here through
         // the session row.
         c.failGenerating(std::make_exception_ptr(native::CoreException("Invalid or expired session")));
       },
       {fail, true, false, false, {}, QStringLiteral("Your session expired. Please sign in again."), 1}},
      {"cancel without previous closes",
       generating,
       [](DiagramController& c) { c.cancelGenerating(std::nullopt); },
       {idle, false, false, false, {}, {}, 1}},
      {"cancel back to the previous diagram",
       generating,
       [g](DiagramController& c) { c.cancelGenerating(g); },
       {rdy, true, false, true, g, {}, 1}},
      {"cancel to previous after close: still generating",
       closedGenerating,
       [g](DiagramController& c) { c.cancelGenerating(g); },
       {gen, false, true, false, {}, {}, 0}},
      {"cancel without previous keeps the dismissal",
       closedGenerating,
       [](DiagramController& c) { c.cancelGenerating(std::nullopt); },
       {idle, false, true, false, {}, {}, 1}},
      {"retire forgets and closes, keeps the dismissal",
       closedReady,
       [](DiagramController& c) { c.retire(); },
       {idle, false, true, false, {}, {}, 1}},
      {"reopen after close", closedReady, [](DiagramController& c) { c.reopen(); }, {rdy, true, false, true, g, {}, 1}},
      {"reopen without a layout: nothing",
       closedGenerating,
       [](DiagramController& c) { c.reopen(); },
       {gen, false, true, false, {}, {}, 0}},
      {"reopen after a failed parse: nothing",
       failedParse,
       [](DiagramController& c) { c.reopen(); },
       {fail, true, false, false, bad, badText, 0}},
      {"close keeps everything else",
       ready,
       [](DiagramController& c) { c.close(); },
       {rdy, false, true, true, g, {}, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p;
    c.setup(p.c);
    // Drops the notices of the setup. closedReady alone gives two, one for the show and one for
    // the close, so without this the retire row would count 3 instead of 1.
    p.notices = 0;
    c.op(p.c);
    check(p, c.want);
  }
}

TEST(DiagramController, EachShowMakesANewLayoutObject) {
  Probe p;
  p.c.showSource("graph TD");
  const DiagramLayoutPtr first = p.c.layout();
  p.c.close();
  p.c.reopen();
  // Closing only hides the panel, so reopening must bring back the very same layout object.
  EXPECT_EQ(p.c.layout(), first);
  p.c.showSource("graph TD");
  // Compares pointers: both layouts have equal content. Painters decide on repainting by the
  // layout's identity, so a new object makes them paint again.
  EXPECT_NE(p.c.layout(), first);
}

TEST(DiagramController, NothingIsToldAfterDispose) {
  Probe p;
  // Each call below would be a legal operation on a live controller; after dispose they may still
  // be made, but must not reach the listener.
  p.c.dispose();
  EXPECT_TRUE(p.c.disposed());
  p.c.beginGenerating();
  p.c.failGenerating(QStringLiteral("x"));
  p.c.cancelGenerating(QStringLiteral("graph TD"));
  p.c.retire();
  p.c.showSource(QStringLiteral("graph TD"));
  p.c.reopen();
  p.c.close();
  EXPECT_EQ(p.notices, 0);
}

TEST(DiagramController, RealCoreLaysOutOffTheUiThreadAndFailuresBecomeFriendlyTexts) {
  diagram_view_test::initCore();
  // Without a layouter of its own the controller asks the native core, which is why the core is
  // initialised first.
  DiagramController c;
  int notices = 0;
  c.addListener([&] { ++notices; });
  // The call returns before the layout: nothing changes until the core's worker answers.
  c.showSource(QStringLiteral("hello there"));
  EXPECT_EQ(c.status(), DiagramStatus::idle);
  EXPECT_FALSE(c.isOpen());
  EXPECT_EQ(notices, 0);
  ASSERT_TRUE(testing_support::waitUntil([&] { return notices == 1; }));
  EXPECT_EQ(c.status(), DiagramStatus::failed);
  EXPECT_EQ(c.error(), QStringLiteral("The model didn't return a diagram this time. Try again."));
  c.showSource(QStringLiteral("graph TD\n  a --> b"));
  // The earlier failure stays visible while the new layout is still running.
  EXPECT_EQ(c.status(), DiagramStatus::failed);
  ASSERT_TRUE(testing_support::waitUntil([&] { return notices == 2; }));
  // Stops the test here on a failure, because the next check dereferences the layout.
  ASSERT_EQ(c.status(), DiagramStatus::ready);
  EXPECT_EQ(c.layout()->nodes.size(), 2u);
  EXPECT_TRUE(c.isOpen());
}

// Layouts that land late, out of order or after the controller moved on.
TEST(DiagramController, LateLayoutsAreDroppedOnceSomethingNewerHappened) {
  using Op = std::function<void(DiagramController&)>;
  const QString a = QStringLiteral("graph A"), b = QStringLiteral("graph B");
  const Op nothing = [](DiagramController&) {};
  struct Case {
    const char* name;
    Op before;                         // what happens while the layout of `a` runs
    std::optional<QString> landedSource;  // the source shown in the end (none: no layout)
    DiagramStatus status;
    bool open;
  };
  // In the last row the panel stays closed although the status is failed: failGenerating keeps the
  // panel as it was, and nothing had opened it yet. A running layout does not count as open.
  const Case cases[] = {
      {"lands: shown", nothing, a, DiagramStatus::ready, true},
      {"a newer source wins", [b](DiagramController& c) { c.showSource(b); }, b, DiagramStatus::ready, true},
      {"the user closed the panel", [](DiagramController& c) { c.close(); }, std::nullopt, DiagramStatus::idle, false},
      {"an architecture answer began", [](DiagramController& c) { c.beginGenerating(); }, std::nullopt,
       DiagramStatus::generating, true},
      {"the diagram was retired", [](DiagramController& c) { c.retire(); }, std::nullopt, DiagramStatus::idle, false},
      {"the generation failed", [](DiagramController& c) { c.failGenerating(QStringLiteral("x")); }, std::nullopt,
       DiagramStatus::failed, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Declared before the controller, so it is destroyed after the controller that uses its
    // layouter.
    testing_support::HeldLayouts held;
    DiagramController c(held.layouter());
    c.showSource(a);
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(c.status(), DiagramStatus::idle);
    EXPECT_FALSE(c.drawnSource());
    k.before(c);
    // Every layout lands, the oldest last: only the answer to the newest ask may count.
    for (std::size_t i = held.count(); i-- > 0;) held.land(i, graph(int(i) + 2, {}));
    EXPECT_EQ(c.drawnSource(), k.landedSource);
    EXPECT_EQ(c.status(), k.status);
    EXPECT_EQ(c.isOpen(), k.open);
    // The newest ask's layout (ask i has i + 2 nodes), not an older one.
    if (k.landedSource) {
      // The newest ask has index count - 1 and so count + 1 nodes: 2 for a single ask, 3 for two.
      EXPECT_EQ(c.layout()->nodes.size(), held.count() + 1);
    }
  }
}

// Both parameters are references that are used again after the suspension, so the controller and
// the flag must outlive the coroutine.
QCoro::Task<void> markWhenSettled(DiagramController& c, bool& settled) {
  auto settling = c.settled();
  co_await std::move(settling);
  settled = true;
}

TEST(DiagramController, OneLayoutServesTheSameSourceAskedAgainAndFailuresLandToo) {
  testing_support::HeldLayouts held;
  DiagramController c(held.layouter());
  int notices = 0;
  c.addListener([&] { ++notices; });
  c.showSource(QStringLiteral("graph A"), true);
  c.showSource(QStringLiteral("graph A"));
  // The explicit ask joins the layout already running for the automatic one instead of starting a
  // second.
  ASSERT_EQ(held.count(), 1u);
  EXPECT_TRUE(c.layingOut());
  bool settled = false;
  engine::spawn(markWhenSettled(c, settled));
  EXPECT_FALSE(settled);
  held.land(0, graph(2, {}));
  // Landing the layout resumes the waiting coroutine before land returns, so no event loop has to
  // run in between.
  EXPECT_TRUE(settled);
  // Two asks but one layout, hence a single notice.
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(c.layingOut());
  EXPECT_TRUE(c.isOpen());
  // A source the core refuses shows its failure with the source kept.
  c.showSource(QStringLiteral("pie"));
  held.refuse(1, QStringLiteral("line 1: unknown arrow"));
  EXPECT_EQ(c.status(), DiagramStatus::failed);
  EXPECT_EQ(c.source(), QStringLiteral("pie"));
  EXPECT_EQ(c.error(), QStringLiteral("Couldn't draw the diagram: CoreException(line 1: unknown arrow)"));
  EXPECT_EQ(notices, 2);
}

TEST(DiagramController, ALayoutLandingAfterDisposeOrDestructionTellsNobody) {
  testing_support::HeldLayouts held;
  {
    DiagramController disposed(held.layouter());
    int notices = 0;
    disposed.addListener([&] { ++notices; });
    disposed.showSource(QStringLiteral("graph A"));
    disposed.dispose();
    held.land(0, graph(2, {}));
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(disposed.layout());
  }
  auto gone = std::make_unique<DiagramController>(held.layouter());
  // The held layouts are numbered across both controllers, so this ask is number 1.
  gone->showSource(QStringLiteral("graph B"));
  gone.reset();
  held.land(1, graph(2, {}));  // must not touch the freed controller
}

TEST(DiagramEmphasis, NeighboursAndEmphasis) {
  // 0 -> 1, 1 -> 0 (both ways), 2 -> 0 twice, 0 -> 3, 4 alone, 3 -> 3 (self).
  const native::DiagramLayout l = graph(5, {{0, 1}, {1, 0}, {2, 0}, {2, 0}, {0, 3}, {3, 3}});
  const DiagramNeighbours n = DiagramNeighbours::of(l, 0);
  // Sets, so the doubled edge from 2 counts once, while node 1 appears on both sides because it is
  // linked both ways.
  EXPECT_EQ(n.upstream, (QSet<int>{1, 2}));
  EXPECT_EQ(n.downstream, (QSet<int>{1, 3}));
  const DiagramNeighbours self = DiagramNeighbours::of(l, 3);
  EXPECT_TRUE(self.upstream.contains(3) && self.downstream.contains(3));

  const std::optional<int> sel = validSelection(l, 0);
  // Node 1 is upstream and downstream at once; upstream takes precedence.
  const NodeEmphasis nodes[] = {NodeEmphasis::selected, NodeEmphasis::upstream, NodeEmphasis::upstream,
                                NodeEmphasis::downstream, NodeEmphasis::faded};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(nodeEmphasis(i, sel, n), nodes[i]) << i;
  // Edges go by their own direction, not by the node at the other end: 0 -> 1 is outgoing even
  // though node 1 shows as upstream.
  const EdgeEmphasis edges[] = {EdgeEmphasis::outgoing, EdgeEmphasis::incoming, EdgeEmphasis::incoming,
                                EdgeEmphasis::incoming, EdgeEmphasis::outgoing, EdgeEmphasis::faded};
  for (std::size_t i = 0; i < l.edges.size(); ++i) EXPECT_EQ(edgeEmphasis(l.edges[i], sel), edges[i]) << i;
  // A self edge of the selection is incoming.
  EXPECT_EQ(edgeEmphasis(l.edges[5], 3), EdgeEmphasis::incoming);

  // An index past the nodes is no selection at all.
  for (int bad : {5, 99, -1}) {
    const auto none = validSelection(l, bad);
    EXPECT_FALSE(none.has_value());
    // The neighbours of node 0 are still passed in, but without a selection they must have no
    // effect.
    EXPECT_EQ(nodeEmphasis(0, none, n), NodeEmphasis::plain);
    EXPECT_EQ(edgeEmphasis(l.edges[0], none), EdgeEmphasis::plain);
  }
  EXPECT_LT(drawingRank(EdgeEmphasis::faded), drawingRank(EdgeEmphasis::plain));
  EXPECT_LT(drawingRank(EdgeEmphasis::plain), drawingRank(EdgeEmphasis::incoming));
  // Equal ranks: neither direction of a highlighted edge comes before the other.
  EXPECT_EQ(drawingRank(EdgeEmphasis::incoming), drawingRank(EdgeEmphasis::outgoing));
}

}  // namespace
