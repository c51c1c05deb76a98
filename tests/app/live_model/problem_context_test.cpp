// Turns as history text, the history of a problem, and what is read back out of answers.
#include "model/problem_context.h"

#include <gtest/gtest.h>

namespace {

// The raw constants are null-terminated UTF-16 text. As QStrings they can be joined with + when
// expected results are built.
const QString kOpen = QString::fromUtf16(kScreenTextOpen);
const QString kClose = QString::fromUtf16(kScreenTextClose);
const QString kCode = QString::fromUtf16(kCodePlaceholder);

// Builds one turn in answer mode. An omitted answer or screen text stays absent, which is distinct
// from a blank one. The shared pointer lets a test change a turn after a ProblemContext has taken
// it in.
std::shared_ptr<TranscriptNode> node(const QString& question, std::optional<QString> answer = {},
                                     std::optional<QString> screen = {}) {
  auto n = std::make_shared<TranscriptNode>(question, ResponseMode::answer);
  n->answer = std::move(answer);
  n->screenText = std::move(screen);
  return n;
}

// Each part that is present ends with its own line feed, and a blank or absent part adds nothing,
// not even its marker or "Candidate: " prefix. Screen text is trimmed before it is split: "\r\n
// one\r\n\r\ntwo \n" becomes one, an empty line and two, each quoted with "> ".
TEST(TranscriptNode, ContextStringQuotesScreenTextAndHidesCode) {
  struct Case {
    const char* name;
    std::shared_ptr<TranscriptNode> n;
    bool includeScreenText;
    QString expected;
  } cases[] = {
      {"question, screen text and answer with code",
       node("  Interviewer: how would you cache this ", "Use an LRU.\n```python\ncache = {}\n```", "def f():"), true,
       "Interviewer: how would you cache this\n" + kOpen + "\n> def f():\n" + kClose + "\nCandidate: Use an LRU.\n" +
           kCode + "\n"},
      {"screen text left out on request", node("q", "a", "def f():"), false, "q\nCandidate: a\n"},
      {"screen text lines, CR LF and empty lines", node("", std::nullopt, "\r\n one\r\n\r\ntwo \n"), true,
       kOpen + "\n> one\n> \n> two\n" + kClose + "\n"},
      {"only a fenced block", node("", "```js\nx()\n```"), true, "Candidate: " + kCode + "\n"},
      {"blank screen text and blank answer", node("", "  \n", " \n "), true, ""},
      {"nothing", node(""), true, ""},
      {"answer keeps its own line breaks", node("", "one\ntwo"), true, "Candidate: one\ntwo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.n->toContextString(c.includeScreenText), c.expected);
  }
}

TEST(ProblemContext, HistoryQuotesOnlyTheNewestScreenText) {
  ProblemContext p;
  auto first = node("Interviewer: one", "A1", "screen one");
  auto second = node("Interviewer: two", "A2", "screen two");
  auto third = node("Interviewer: three", "A3");
  p.absorb(first);
  // A lone turn is also the newest with screen text, so its quote is included.
  EXPECT_EQ(p.history, first->toContextString(true));
  p.absorb(second);
  p.absorb(third);
  // The third turn has no screen text, so the quote stays with the second and not simply with the
  // last turn.
  const QString expected =
      first->toContextString(false) + second->toContextString(true) + third->toContextString(false);
  EXPECT_EQ(p.history, expected);
  EXPECT_FALSE(p.history.contains("screen one"));

  // Absorbing a turn that is already held neither adds it again nor moves it to the end.
  p.absorb(second);
  EXPECT_EQ(p.turns.size(), 3);
  EXPECT_EQ(p.history, expected);

  // Screen text that arrives later moves the quote to that turn once history is rebuilt.
  third->screenText = "screen three";
  // The context shares the node, so a rebuild reads the changed screen text.
  p.recompileHistory();
  EXPECT_TRUE(p.history.contains("> screen three"));
  EXPECT_FALSE(p.history.contains("screen two"));
}

// The result is the last complete block that is not a diagram, fences included. Fences must be
// paired from the start: in "diagram before code", taking the diagram's closing fence as an
// opening one would return the prose between the blocks. In "diagram then prose" the third fence
// has no partner, so there is no solution.
TEST(ProblemContext, FencedSolutionSkipsDiagramsAndPairsFences) {
  const QString code1 = "```python\ndef one(): pass\n```";
  const QString code2 = "```\nsecond()\n```";
  const QString diagram = "```mermaid\ngraph TD\nA-->B\n```";
  struct Case {
    const char* name;
    std::optional<QString> text;
    std::optional<QString> expected;
  } cases[] = {
      {"no text", std::nullopt, std::nullopt},
      {"no fence", "just prose", std::nullopt},
      {"code then diagram", "Intro\n" + code1 + "\nthen\n" + diagram + "\n", code1},
      {"two code blocks", code1 + "\nand\n" + code2, code2},
      {"diagram before code", "See:\n" + diagram + "\nThe prose between.\n" + code1 + "\nEnd.", code1},
      {"only a diagram", diagram, std::nullopt},
      {"diagram then prose", diagram + "\nprose\n```", std::nullopt},
      {"unclosed fence", "```python\nnever closed", std::nullopt},
      {"fence without a line feed", "```python```", std::nullopt},
      {"info string Mermaid is not a diagram", "```Mermaid\nx\n```", "```Mermaid\nx\n```"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fencedSolution(c.text), c.expected);
  }
}

TEST(ProblemContext, SolutionIsTheNewestAnswerThatHasCode) {
  ProblemContext p;
  EXPECT_EQ(p.solution(), std::nullopt);
  p.absorb(node("q1", "```\nA\n```"));
  p.absorb(node("q2", "no code here"));
  p.absorb(node("q3"));
  // The search goes back past q3, which has no answer, and q2, whose answer has no fence, to q1.
  EXPECT_EQ(p.solution(), "```\nA\n```");
  // Within one answer the trailing diagram is skipped as well, so B is found.
  p.absorb(node("q4", "```\nB\n```\n```mermaid\ng\n```"));
  EXPECT_EQ(p.solution(), "```\nB\n```");
}

// Leading blank lines are skipped, so the first line with text counts. The label matches in any
// letter case, after an optional bullet or asterisks, but must be the whole word before the colon.
// Asterisks are removed from the statement too, so "PROBLEM: **" leaves nothing and gives no
// value.
TEST(ProblemContext, ProblemStatementReadsOnlyTheFirstLine) {
  struct Case {
    QString answer;
    std::optional<QString> expected;
  } cases[] = {
      {"PROBLEM: Design a URL shortener", "Design a URL shortener"},
      {"- **Problem:** Two sum\nMore text", "Two sum"},
      {"\u2022 problem : LRU cache", "LRU cache"},
      {"\n\n   Problem: *Rate* limiter  \nrest", "Rate limiter"},
      {"Intro line\nPROBLEM: Hidden", std::nullopt},
      {"PROBLEM: **", std::nullopt},
      {"PROBLEM:", std::nullopt},
      {"Problems: many", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.toStdString());
    EXPECT_EQ(problemStatement(c.answer), c.expected);
  }
}

}  // namespace
