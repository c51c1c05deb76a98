/*
 * Checks the colours that the shared code highlighter gives to blocks of text. Where the result
 * matters, a helper runs the asynchronous call to its end, and the returned tree is flattened into
 * spans of text with one colour each, which the other helpers search or join. The last test uses
 * the immediate call instead and watches the tree arrive through the event loop. The highlighter
 * is one object for the whole process and remembers blocks, so a test about an unseen block needs
 * text that no other test uses.
 */
#include "markdown_code_highlighter.h"

#include <gtest/gtest.h>
#include <test_loop.h>

#include <QElapsedTimer>

namespace {

std::shared_ptr<const StyledRun> highlighted(const QString& code) {
  return testing_support::runTask(CodeSyntaxHighlighter::shared().formatAsync(code));
}

// Has the same value as the "keyword" scope in the table further down; a change of that colour
// must be made in both places.
const QColor kKeyword{0xC7, 0x92, 0xEA};
const QColor kString{0xC3, 0xE8, 0x8D};

// Colours of every span whose text contains `needle`.
std::vector<QColor> colorsOf(const std::vector<StyledSpan>& spans, const QString& needle) {
  // Keeps the order of the text, so front() is the first occurrence. A span counts even if the
  // needle is only part of it, and no match gives an empty list.
  std::vector<QColor> out;
  for (const auto& s : spans)
    if (s.text.contains(needle)) out.push_back(s.color);
  return out;
}

// Compared with the source, this shows that highlighting lost, added or moved no character.
QString joined(const std::vector<StyledSpan>& spans) {
  QString s;
  for (const auto& span : spans) s += span.text;
  return s;
}

TEST(CodeSyntaxHighlighter, EngineHoldsTwelveGrammars) {
  auto& h = CodeSyntaxHighlighter::shared();
  ASSERT_TRUE(h.engineReady());
  const QStringList langs = h.languages();
  EXPECT_EQ(langs.size(), 12) << langs.join(',').toStdString();
  // Ten of the twelve are checked by name; the other two are covered by the count alone.
  for (const char* name : {"bash", "cpp", "cs", "go", "java", "javascript", "json", "python", "sql", "typescript"})
    EXPECT_TRUE(langs.contains(QLatin1String(name))) << name;
}

// The fence of the answer said python, but the block is SQL: detection looks at the text only.
TEST(CodeSyntaxHighlighter, SqlInAPythonFenceIsHighlightedAsSql) {
  const QString sql = QStringLiteral(
      "SELECT name, COUNT(*) AS orders\n"
      "FROM customers c\n"
      "JOIN orders o ON o.customer_id = c.id\n"
      "WHERE c.country = 'NL' AND o.status <> 'void'\n"
      "GROUP BY name\n"
      "ORDER BY orders DESC;\n");
  auto root = highlighted(sql);
  const auto spans = CodeSyntaxHighlighter::spans(*root);
  EXPECT_EQ(joined(spans), sql);
  for (const char* kw : {"SELECT", "FROM", "JOIN", "WHERE", "GROUP"}) {
    const auto colors = colorsOf(spans, QLatin1String(kw));
    ASSERT_FALSE(colors.empty()) << kw;
    EXPECT_EQ(colors.front(), kKeyword) << kw;
  }
  const auto strings = colorsOf(spans, QStringLiteral("'NL'"));
  ASSERT_FALSE(strings.empty());
  EXPECT_EQ(strings.front(), kString);
}

TEST(CodeSyntaxHighlighter, PlainCases) {
  // The repeated line is 19 characters long. The division rounds down, so one more repeat is
  // needed to pass the limit: for a limit of 100 it would be 100 / 19 + 1 = 6 repeats, or 114
  // characters.
  const QString huge =
      QStringLiteral("SELECT 'x' FROM t;\n").repeated(CodeSyntaxHighlighter::kMaxHighlightLength / 19 + 1);
  ASSERT_GT(huge.size(), CodeSyntaxHighlighter::kMaxHighlightLength);
  struct Case {
    const char* what;
    QString text;
  } cases[] = {
      {"prose that matches no grammar", QStringLiteral("Quarterly numbers look fine overall")},
      {"a block beyond the length limit", huge},
  };
  for (const auto& c : cases) {
    auto root = highlighted(c.text);
    EXPECT_EQ(root->color, CodeSyntaxHighlighter::kBaseColor) << c.what;
    const auto spans = CodeSyntaxHighlighter::spans(*root);
    // Plain text must come back as one span holding the whole input, not cut up in the base
    // colour.
    ASSERT_EQ(spans.size(), 1u) << c.what;
    EXPECT_EQ(spans[0].text, c.text) << c.what;
    EXPECT_EQ(spans[0].color, CodeSyntaxHighlighter::kBaseColor) << c.what;
  }
  auto empty = highlighted(QString());
  EXPECT_TRUE(empty->children.empty());
  EXPECT_EQ(empty->color, CodeSyntaxHighlighter::kBaseColor);
}

TEST(CodeSyntaxHighlighter, ScopeColoursInheritForUnknownClasses) {
  struct Case {
    const char* scope;
    std::optional<QRgb> color;
  } cases[] = {
      {"keyword", 0xC792EA},           {"title.function", 0x82AAFF},   {"built_in", 0x89DDFF},
      {"template-variable", 0xFFCB6B}, {"comment", 0x6A737D},          {"number", 0xF78C6C},
      {"params", std::nullopt},        {"language:sql", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = CodeSyntaxHighlighter::colorForScope(QLatin1String(c.scope));
    // An empty result is the answer for a scope without a colour of its own; its text then keeps
    // the colour of the scope around it.
    if (c.color)
      EXPECT_EQ(got, QColor::fromRgb(*c.color)) << c.scope;
    else
      EXPECT_FALSE(got.has_value()) << c.scope;
  }
}

// The UI thread never waits for the engine: an unseen block comes back plain at once, the
// highlighted tree arrives later and is then served from the cache.
TEST(CodeSyntaxHighlighter, UnseenBlockIsPlainUntilItsTreeArrives) {
  auto& h = CodeSyntaxHighlighter::shared();
  const QString py = QStringLiteral("def area(r):\n    return 3.14 * r * r  # circle\n");
  int arrivals = 0;
  // Declared after the counter it writes to, so the listener is removed before the counter goes
  // away.
  engine::ListenerGuard guard(h.highlighted(), [&] { ++arrivals; });
  auto first = h.format(py);
  const auto plain = CodeSyntaxHighlighter::spans(*first);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].color, CodeSyntaxHighlighter::kBaseColor);
  // Still true at this point because the event loop has not run since format() was called.
  EXPECT_FALSE(h.isReady(py));
  ASSERT_TRUE(testing_support::waitUntil([&] { return h.isReady(py); }));
  EXPECT_EQ(arrivals, 1);
  auto second = h.format(py);
  // The same address, not just equal content: the tree comes from the cache and is not built
  // again.
  EXPECT_EQ(second.get(), h.format(py).get());
  const auto comment = colorsOf(CodeSyntaxHighlighter::spans(*second), QStringLiteral("# circle"));
  ASSERT_FALSE(comment.empty());
  EXPECT_EQ(comment.front(), QColor(0x6A, 0x73, 0x7D));
  // Asking again queues nothing new.
  h.format(py);
  // Gives a wrongly queued second run the time to arrive before the count is checked again.
  testing_support::spin(50);
  EXPECT_EQ(arrivals, 1);
}

}  // namespace
