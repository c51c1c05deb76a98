/*
 * Feeds mermaid text to parseMermaid and checks what was read: nodes, labels, shapes, members,
 * edges and groups, with only class heights checked among the measurements. A table of
 * parameterised cases counts the parts of whole diagrams, and the tests after it go through
 * flowchart, class and sequence syntax in turn. Edges name their ends by index into the node list,
 * so the order of nodes matters throughout. The last tests cover refused sources, whose
 * MermaidError must tell the reason, sources that are drawn in part, and sizes right at the
 * limits.
 */
#include "diagram/mermaid.h"
#include "fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace core::diagram;
using ::testing::HasSubstr;

namespace {

std::vector<std::string> labels(const DiagramLayout& l) {
  std::vector<std::string> out;
  for (const auto& n : l.nodes) out.push_back(n.label);
  return out;
}

// Returns a reference into the layout, so the layout has to outlive it.
const DiagramNode& node(const DiagramLayout& l, const std::string& label) {
  for (const auto& n : l.nodes)
    if (n.label == label) return n;
  ADD_FAILURE() << "no node " << label;
  // After a missing label is reported, callers still get a valid empty node and the test can run
  // on. It is static because a reference is returned.
  static DiagramNode none;
  return none;
}

struct CountCase {
  const char* name;
  std::string source;
  DiagramKind kind;
  std::size_t nodes, edges, groups;
};

class Counts : public ::testing::TestWithParam<CountCase> {};

// The layout's kind is checked along with the counts, since it shows which of the three parsers
// took the source.
TEST_P(Counts, NodesEdgesAndGroups) {
  const CountCase& c = GetParam();
  const DiagramLayout l = parseMermaid(c.source);
  EXPECT_EQ(l.kind, c.kind);
  EXPECT_EQ(l.nodes.size(), c.nodes);
  EXPECT_EQ(l.edges.size(), c.edges);
  EXPECT_EQ(l.groups.size(), c.groups);
}

// The cases are built when the tests are registered, so the fixture files are read before any test
// runs. The three numbers are nodes, edges and groups. "A & B --> C & D" links each left node to
// each right one, 2 * 2 = 4 edges; "~~~" adds its nodes but no edge; a group without nodes is
// dropped, while one that is never closed is kept.
INSTANTIATE_TEST_SUITE_P(
    Diagrams, Counts,
    ::testing::Values(
        CountCase{"architecture", diagram_test::fixture("architecture.mmd"), DiagramKind::flowchart, 10, 13, 2},
        CountCase{"pipeline", diagram_test::fixture("pipeline_lr.mmd"), DiagramKind::flowchart, 8, 7, 0},
        CountCase{"checkout", diagram_test::fixture("checkout_sequence.mmd"), DiagramKind::sequence, 5, 10, 0},
        CountCase{"shop", diagram_test::fixture("shop_classes.mmd"), DiagramKind::class_, 6, 5, 0},
        CountCase{"chat", diagram_test::fixture("chat_system.mmd"), DiagramKind::flowchart, 10, 10, 4},
        CountCase{"login", diagram_test::fixture("login_sequence.mmd"), DiagramKind::sequence, 4, 10, 0},
        CountCase{"library", diagram_test::fixture("library_classes.mmd"), DiagramKind::class_, 4, 3, 2},
        CountCase{"chain", "graph LR\n  A --> B --> C --> D", DiagramKind::flowchart, 4, 3, 0},
        CountCase{"ampersands", "flowchart TD\n  A & B --> C & D", DiagramKind::flowchart, 4, 4, 0},
        CountCase{"semicolons", "graph TD;A-->B;B-->C;", DiagramKind::flowchart, 3, 2, 0},
        CountCase{"semicolons after labels", "graph TD\n  A[a|b] --> B; B -->|x; y| C; C --> D", DiagramKind::flowchart,
                  4, 3, 0},
        CountCase{"invisible link", "graph TD\n  A ~~~ B", DiagramKind::flowchart, 2, 0, 0},
        CountCase{"nested groups",
                  "graph TB\n subgraph outer\n  subgraph inner [Inner]\n   a\n  end\n  b\n end\n c --> a",
                  DiagramKind::flowchart, 3, 1, 2},
        CountCase{"empty group dropped", "graph TB\n subgraph lonely\n end\n a --> b", DiagramKind::flowchart, 2, 1, 0},
        CountCase{"edge to a group", "graph TB\n subgraph svc [Services]\n  s1\n  s2\n end\n client --> svc",
                  DiagramKind::flowchart, 3, 1, 1},
        CountCase{"unclosed group", "graph TB\n subgraph g\n  a --> b", DiagramKind::flowchart, 2, 1, 1},
        CountCase{"namespaces",
                  "classDiagram\n namespace Billing {\n  class Invoice\n  class Payment\n }\n Invoice --> Payment",
                  DiagramKind::class_, 2, 1, 1},
        CountCase{"fenced", "```mermaid\ngraph TD\n  A-->B\n```", DiagramKind::flowchart, 2, 1, 0},
        CountCase{"front matter", "---\ntitle: Flow\n---\nflowchart LR\n  a --> b", DiagramKind::flowchart, 2, 1, 0},
        CountCase{"self message", "sequenceDiagram\n  A->>A: think", DiagramKind::sequence, 1, 1, 0}),
    [](const auto& info) {
      // A test name may hold only letters, digits and underscores, so "edge to a group" becomes
      // "edge_to_a_group". Case names must stay distinct after this replacement.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      // The name returned here is what a test filter has to match.
      return n;
    });

struct ShapeCase {
  std::string node;
  NodeShape shape;
  std::string label;
};

// Several mermaid shapes share one painted shape, so the table is about which shape is chosen and
// what is left of the label once the brackets are gone. "[/Lean/]" loses its slashes, but
// "[/api/users]" has no closing slash and keeps its text whole. A node without a label shows its
// id.
TEST(Flowchart, ShapesMapToTheNearestPaintedShape) {
  const std::vector<ShapeCase> cases = {
      {"A[Box]", NodeShape::rect, "Box"},
      {"A(Soft)", NodeShape::rounded, "Soft"},
      {"A([Stadium])", NodeShape::rounded, "Stadium"},
      {"A((Circle))", NodeShape::rounded, "Circle"},
      {"A(((Twice)))", NodeShape::rounded, "Twice"},
      {"A[(Store)]", NodeShape::cylinder, "Store"},
      {"A{Choice?}", NodeShape::diamond, "Choice?"},
      {"A{{Hexagon}}", NodeShape::rect, "Hexagon"},
      {"A[[Subroutine]]", NodeShape::rect, "Subroutine"},
      {"A[/Lean/]", NodeShape::rect, "Lean"},
      {"A[\\Back\\]", NodeShape::rect, "Back"},
      {"A[/Trap\\]", NodeShape::rect, "Trap"},
      {"A>Flag]", NodeShape::rect, "Flag"},
      {"A[/api/users]", NodeShape::rect, "/api/users"},
      {"A[Service (v2)]", NodeShape::rect, "Service (v2)"},
      {"A(\"Quoted ) inside\")", NodeShape::rounded, "Quoted ) inside"},
      {"A@{ shape: cyl, label: \"Orders\" }", NodeShape::cylinder, "Orders"},
      {"A@{ shape: diamond }", NodeShape::diamond, "A"},
      {"A:::hot", NodeShape::rect, "A"},
      {"A[Styled]:::hot", NodeShape::rect, "Styled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    // The link after the node shows that reading stopped at the right closing bracket: if it
    // swallowed or left too much, B or the edge would be missing.
    const DiagramLayout l = parseMermaid("graph TD\n  " + c.node + " --> B");
    ASSERT_EQ(l.nodes.size(), 2u);
    EXPECT_EQ(l.nodes[0].shape, c.shape);
    EXPECT_EQ(l.nodes[0].label, c.label);
    EXPECT_EQ(l.edges.size(), 1u);
  }
}

// Order comes from the first mention and the label from the definition that gives one. The bare b
// at the end neither adds a node nor changes anything.
TEST(Flowchart, LaterDefinitionKeepsNodeAndUpdatesLabel) {
  const DiagramLayout l = parseMermaid("graph TD\n  a --> b\n  a[Alpha] --> c\n  b");
  EXPECT_EQ(labels(l), (std::vector<std::string>{"Alpha", "b", "c"}));
}

struct LinkCase {
  std::string link;
  std::string label;
  bool dashed;
};

// A label may stand between pipes after the arrow or inside the line itself, and both forms must
// give the same result. Only dotted links are dashed; thick lines and the ends o, x and <--> come
// out as plain flow edges. Inside quotes a pipe belongs to the label, and a <br> becomes a space.
TEST(Flowchart, LinkSyntaxGivesLabelAndLineStyle) {
  const std::vector<LinkCase> cases = {
      {"-->", "", false},
      {"---", "", false},
      {"---->", "", false},
      {"-.->", "", true},
      {"-.-", "", true},
      {"-..->", "", true},
      {"==>", "", false},
      {"===", "", false},
      {"--o", "", false},
      {"--x", "", false},
      {"<-->", "", false},
      {"-->|yes|", "yes", false},
      {"-- no -->", "no", false},
      {"-- plain ---", "plain", false},
      {"-. maybe .->", "maybe", true},
      {"-.->|later|", "later", true},
      {"== big ==>", "big", false},
      {"-->|\"quoted | pipe\"|", "quoted | pipe", false},
      {"-->|two<br>lines|", "two lines", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const DiagramLayout l = parseMermaid("graph LR\n  A " + c.link + " B");
    ASSERT_EQ(l.edges.size(), 1u);
    EXPECT_EQ(l.nodes.size(), 2u);
    EXPECT_EQ(l.edges[0].label, c.label);
    EXPECT_EQ(l.edges[0].dashed, c.dashed);
    EXPECT_EQ(l.edges[0].kind, EdgeKind::flow);
    // Even "<-->" stays one edge that runs from the node written first.
    EXPECT_EQ(l.edges[0].from, 0u);
    EXPECT_EQ(l.edges[0].to, 1u);
  }
}

// A hyphen is both part of an id and the start of a link. In "web-app-->api-gw" the single hyphens
// stay in the names, and only "-->" splits them.
TEST(Flowchart, LinksWithoutSpacesAndHyphenatedIds) {
  const DiagramLayout l = parseMermaid("graph TD\n  web-app-->api-gw\n  api-gw-.->auth_svc");
  EXPECT_EQ(labels(l), (std::vector<std::string>{"web-app", "api-gw", "auth_svc"}));
  ASSERT_EQ(l.edges.size(), 2u);
  EXPECT_TRUE(l.edges[1].dashed);
}

// A title is taken from the brackets if there are any, from a quoted string, or else from the
// group's id.
TEST(Flowchart, GroupsKeepTheirTitles) {
  const DiagramLayout l = parseMermaid(
      "graph TB\n subgraph one [First tier]\n  a\n end\n subgraph \"Second tier\"\n  b\n end\n subgraph third\n  c\n "
      "end\n a-->b-->c");
  ASSERT_EQ(l.groups.size(), 3u);
  EXPECT_EQ(l.groups[0].label, "First tier");
  EXPECT_EQ(l.groups[1].label, "Second tier");
  EXPECT_EQ(l.groups[2].label, "third");
}

// Tags have to go before entities are decoded: "&lt;fast&gt;" must end up as the visible text
// <fast>, which could be taken for a tag in the other order. A lone "<" followed by a space is
// kept as text. Entities are accepted with "#" as well as "&", and #35; is the character "#".
TEST(Labels, TextIsCleanedAsThePaintersShowIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A[\"Zürich 東京<br>second line\"]", "Zürich 東京\nsecond line"},
      {"A[one<br/>two<br />three]", "one\ntwo\nthree"},
      {"A[\"say #quot;hi#quot; &amp; go\"]", "say \"hi\" & go"},
      {"A[\"#35;1 &lt;fast&gt;\"]", "#1 <fast>"},
      {"A[\"`**Bold** words`\"]", "Bold words"},
      {"A[<b>strong</b> <i>ital</i>]", "strong ital"},
      {"A[\"  spaced    out  \"]", "spaced out"},
      {"A[fa:fa-database Store]", "Store"},
      {"A[\"a < b\"]", "a < b"},
  };
  for (const auto& [src, label] : cases) {
    SCOPED_TRACE(src);
    const DiagramLayout l = parseMermaid("graph TD\n  " + src);
    ASSERT_EQ(l.nodes.size(), 1u);
    EXPECT_EQ(l.nodes[0].label, label);
  }
}

// None of the styling lines may leave a node behind: reading "class a x" as a statement with nodes
// would add to the two labels expected here.
TEST(Flowchart, IgnoredStatementsAndComments) {
  const DiagramLayout l = parseMermaid(
      "%%{init: {'theme': 'dark'}}%%\nflowchart LR\n  %% a comment\n  a --> b %% trailing\n  classDef x fill:#fff\n"
      "  class a x\n  style b fill:#f00\n  linkStyle 0 stroke:#f00\n  click a callback\n  direction TB");
  EXPECT_EQ(labels(l), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(l.edges.size(), 1u);
}

struct RelationCase {
  std::string relation;
  EdgeKind kind;
  bool dashed;
  bool towardsLeft;  // the mark is at the left-hand class, which becomes the `to` end
};

// Direction follows the mark, not the order of writing. "Left <|-- Right" has its mark at Left, so
// the edge runs from Right to Left, while "Left --|> Right" runs from Left to Right. The two
// relations without a mark keep the written order. Dotted lines are dashed, whatever the mark.
TEST(ClassDiagram, RelationsGiveKindDirectionAndLineStyle) {
  const std::vector<RelationCase> cases = {
      {"<|--", EdgeKind::inheritance, false, true}, {"--|>", EdgeKind::inheritance, false, false},
      {"<|..", EdgeKind::realization, true, true},  {"..|>", EdgeKind::realization, true, false},
      {"*--", EdgeKind::composition, false, true},  {"--*", EdgeKind::composition, false, false},
      {"o--", EdgeKind::aggregation, false, true},  {"--o", EdgeKind::aggregation, false, false},
      {"-->", EdgeKind::association, false, false}, {"<--", EdgeKind::association, false, true},
      {"..>", EdgeKind::dependency, true, false},   {"<..", EdgeKind::dependency, true, true},
      {"--", EdgeKind::link, false, false},         {"..", EdgeKind::link, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relation);
    const DiagramLayout l = parseMermaid("classDiagram\n  Left " + c.relation + " Right");
    ASSERT_EQ(l.nodes.size(), 2u);
    ASSERT_EQ(l.edges.size(), 1u);
    const DiagramEdge& e = l.edges[0];
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.dashed, c.dashed);
    // Ends are looked up by label, so the check holds whichever class comes first in the node
    // list.
    EXPECT_EQ(l.nodes[e.to].label, c.towardsLeft ? "Left" : "Right");
    EXPECT_EQ(l.nodes[e.from].label, c.towardsLeft ? "Right" : "Left");
  }
}

// A cardinality belongs to the class it is written beside. When the mark turns the edge round, the
// labels turn with it: in Shape "1" <|-- "many" Circle the edge ends at Shape, so "1" is the head
// label and "many" the tail label.
TEST(ClassDiagram, CardinalitiesFollowTheirClassesAsEndLabels) {
  const DiagramLayout l = parseMermaid(
      "classDiagram\n  Customer \"1\" --> \"0..*\" Order : places\n  Shape \"1\" <|-- \"many\" Circle\n  "
      "A\"x\"--\"y\"B");
  ASSERT_EQ(l.edges.size(), 3u);
  EXPECT_EQ(l.edges[0].label, "places");
  EXPECT_EQ(l.edges[0].tailLabel, "1");
  EXPECT_EQ(l.edges[0].headLabel, "0..*");
  EXPECT_EQ(l.nodes[l.edges[1].to].label, "Shape");
  EXPECT_EQ(l.edges[1].headLabel, "1");
  EXPECT_EQ(l.edges[1].tailLabel, "many");
  // The third relation has no spaces around its parts, and having no mark it keeps A as the tail.
  EXPECT_EQ(l.edges[2].tailLabel, "x");
  EXPECT_EQ(l.edges[2].headLabel, "y");
}

// Tildes stand for angle brackets and may be nested, so "Map~String, List~T~~" has to close both
// levels. Members written on a colon line follow those of the block, which makes "+int size" the
// fourth.
TEST(ClassDiagram, MembersFromBlocksAndColonLinesInOrder) {
  const DiagramLayout l = parseMermaid(
      "classDiagram\n"
      "  class Repo~T~ {\n    <<interface>>\n    -Map~String, List~T~~ index\n    +find(id) T\n    +all()$ List~T~\n  "
      "}\n"
      "  Repo : +int size\n"
      "  class Empty\n"
      "  class Inline { +flag }\n"
      "  class Named[\"Display name\"]\n");
  const DiagramNode& repo = node(l, "Repo<T>");
  // Four and not five: <<interface>> is not counted as a member.
  ASSERT_EQ(repo.members.size(), 4u);
  EXPECT_EQ(repo.members[0].text, "-Map<String, List<T>> index");
  EXPECT_FALSE(repo.members[0].isMethod);
  EXPECT_EQ(repo.members[1].text, "+find(id) T");
  // Methods are marked as such apart from fields; the text keeps its visibility sign and the
  // trailing $.
  EXPECT_TRUE(repo.members[1].isMethod);
  EXPECT_EQ(repo.members[2].text, "+all()$ List<T>");
  EXPECT_TRUE(repo.members[2].isMethod);
  EXPECT_EQ(repo.members[3].text, "+int size");
  EXPECT_FALSE(repo.members[3].isMethod);
  EXPECT_TRUE(node(l, "Empty").members.empty());
  ASSERT_EQ(node(l, "Inline").members.size(), 1u);
  // A display name replaces the id as the node's label, so the class is found under that name.
  EXPECT_EQ(node(l, "Display name").members.size(), 0u);
  EXPECT_EQ(l.nodes.size(), 4u);
}

TEST(ClassDiagram, HeightsFollowThePaintersRowGrid) {
  const DiagramLayout l = parseMermaid("classDiagram\n  class A\n  class B {\n    +x\n    +y()\n  }");
  // The name band is 34 high; rows start 43 below the top and are 18 apart.
  EXPECT_EQ(node(l, "A").height, 34);
  // Two members mean one step between rows: 43 + 18 + 13 = 74.
  EXPECT_GE(node(l, "B").height, 43 + 18 + 13);
}

// Participants are numbered as they are declared, and undeclared ones follow at their first
// message: C is 0, U 1, S 2, New 3 and api-xyz 4. The box, loop and Note lines add no messages,
// which leaves eight. The + and - after an arrow are not part of the name, and the "-x" inside
// api-xyz must not be read as an arrow.
TEST(Sequence, ParticipantsMessagesAndReplies) {
  const DiagramLayout l = parseMermaid(
      "sequenceDiagram\n"
      "  participant C as Client app\n"
      "  actor U as User\n"
      "  box Backend\n  participant S\n  end\n"
      "  U->>C: open\n"
      "  C->>+S: GET /items\n"
      "  loop every page\n    S-->>-C: items<br>page\n  end\n"
      "  C-)S: async\n"
      "  C--xS: cancel\n"
      "  Note right of S: cached\n"
      "  C->>New: first mention\n"
      "  C->C: no head\n"
      "  api-xyz->>S: a name with -x in it");
  EXPECT_EQ(labels(l), (std::vector<std::string>{"Client app", "User", "S", "New", "api-xyz"}));
  ASSERT_EQ(l.edges.size(), 8u);
  // Each row is from, to, kind, dashed and label. Arrows with two hyphens give dashed replies,
  // including "--x", and a <br> in a message becomes a space, unlike in a node label, where it
  // breaks the line.
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, EdgeKind, bool, std::string>> expected = {
      {1, 0, EdgeKind::flow, false, "open"},       {0, 2, EdgeKind::flow, false, "GET /items"},
      {2, 0, EdgeKind::reply, true, "items page"}, {0, 2, EdgeKind::flow, false, "async"},
      {0, 2, EdgeKind::reply, true, "cancel"},     {0, 3, EdgeKind::flow, false, "first mention"},
      {0, 0, EdgeKind::flow, false, "no head"},    {4, 2, EdgeKind::flow, false, "a name with -x in it"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& [from, to, kind, dashed, label] = expected[i];
    EXPECT_EQ(l.edges[i].from, from);
    EXPECT_EQ(l.edges[i].to, to);
    EXPECT_EQ(l.edges[i].kind, kind);
    EXPECT_EQ(l.edges[i].dashed, dashed);
    EXPECT_EQ(l.edges[i].label, label);
  }
}

struct FailureCase {
  std::string source;
  std::string message;
};

TEST(Failures, SayWhatIsWrongAndWhere) {
  // Each repeated line has 10 characters, so the finished text also holds some 2,000 links; the
  // length has to be reported ahead of the limit on links.
  std::string tooLong = "graph TD\n";
  while (tooLong.size() <= kMaxSourceChars) tooLong += "  a --> b\n";
  std::string tooMany = "graph TD\n";
  // Runs to 300 inclusive, which makes 301 nodes, one over the limit.
  for (int i = 0; i <= 300; ++i) tooMany += "  n" + std::to_string(i) + "\n";
  // Joins 40 nodes to 40 others with a single arrow: 1,600 links from only 80 nodes, so the limit
  // on links is reached and not the one on nodes.
  std::string crossProduct = "graph TD\n  a0";
  for (int i = 1; i < 40; ++i) crossProduct += " & a" + std::to_string(i);
  crossProduct += " --> b0";
  for (int i = 1; i < 40; ++i) crossProduct += " & b" + std::to_string(i);
  const std::vector<FailureCase> cases = {
      {"", "the source is empty: expected a mermaid flowchart"},
      {"  \n %% only a comment\n", "the source is empty"},
      {"pie title Pets\n  \"Dogs\" : 3", "line 1: 'pie' is not a mermaid flowchart, class or sequence diagram"},
      {"\n\nhello world", "line 3: 'hello' is not a mermaid flowchart"},
      {"graph TD\n  A --> B\n  B -->", "line 3: expected a node after '-->'"},
      {"graph TD", "line 1: the diagram has no nodes"},
      {"graph LR\n  A[unclosed --> B", "line 2: missing ']' after the label of node 'A'"},
      {"graph LR\n  --> B", "line 2: expected a node, found '--> B'"},
      {"classDiagram\n  A <|--", "line 2: expected a class after '<|--'"},
      {"sequenceDiagram\n  Alice to Bob", "line 2: expected a message such as 'A->>B: text'"},
      {"sequenceDiagram\n  A->>: hi", "line 2: expected a participant after '->>'"},
      {tooLong, "longer than 20000 characters"},
      {tooMany, "more than 300 nodes"},
      {crossProduct, "more than 300 links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 60));
    try {
      parseMermaid(c.source);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test through the framework.
      ADD_FAILURE() << "no failure";
    } catch (const MermaidError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// Four of the seven statements can be read, and the diagram is drawn from them. The table of
// failures has a source with one good statement and one broken one that is refused, so changes to
// this tolerance have to satisfy both tests.
TEST(Failures, MostlyRightInputIsDrawnWithWhatCanBeRead) {
  const DiagramLayout l =
      parseMermaid("flowchart TD\n  a --> b\n  b --> c\n  c -->\n  d[unclosed\n  c --> e\n  ??? !!!\n  e --> a");
  // A statement that fails before its first link leaves nothing behind.
  EXPECT_EQ(labels(l), (std::vector<std::string>{"a", "b", "c", "e"}));
  // The dangling "c -->" adds no edge; the four are a to b, b to c, c to e and e to a.
  EXPECT_EQ(l.edges.size(), 4u);
}

TEST(Limits, ThreeHundredNodesAndTheLongestSourceStillWork) {
  std::string many = "sequenceDiagram\n";
  // Exactly 300, the largest number accepted; the table of failures shows a flowchart with 301
  // refused.
  for (int i = 0; i < 300; ++i) many += "  participant p" + std::to_string(i) + "\n";
  EXPECT_EQ(parseMermaid(many).nodes.size(), 300u);
  // 20,000 characters counted as characters, not bytes.
  std::string wide = "graph TD\n  a[\"";
  // The count starts at the 14 characters already written plus 2 for the closing quote and
  // bracket, so 19,984 letters bring the total to exactly 20,000. Each é takes two bytes in UTF-8,
  // which makes the text nearly 40,000 bytes long; a limit counted in bytes would refuse it.
  for (std::size_t i = wide.size() + 2; i < kMaxSourceChars; ++i) wide += "é";
  wide += "\"]";
  EXPECT_EQ(parseMermaid(wide).nodes.size(), 1u);
}

}  // namespace
