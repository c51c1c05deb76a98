// The one Markdown renderer: nothing is fetched, code is coloured once the worker answers, the
// HUD look holds its colours, and text can be marked and copied only when allowed.
#include "components/ui/markdown_view.h"
#include "markdown_code_highlighter.h"
#include "theme.h"

#include "../../support/test_loop.h"

#include <gtest/gtest.h>

#include <functional>

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextList>
#include <QTextDocument>

using testing_support::artifactsDir;
using testing_support::waitUntil;

namespace {

QImage render(QWidget& w, QColor background = QColor(0x0A, 0x0A, 0x0C)) {
  QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Every colour used by characters of the document.
QSet<QRgb> textColours(const QTextDocument* doc) {
  QSet<QRgb> colours;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) colours.insert(it.fragment().charFormat().foreground().color().rgba());
  return colours;
}

const char* kAnswer =
    "A **hash map** gives `O(1)` lookups.\n\n"
    "- keep the *counts*\n- walk once\n\n1. first\n2. second\n\n"
    "```python\ndef two_sum(nums, target):\n    seen = {}\n    for i, n in enumerate(nums):\n"
    "        if target - n in seen:\n            return [seen[target - n], i]\n        seen[n] = i\n```\n\n"
    "That is all.";

// Everything the view made of its text: each block's text and formats, its list and number, and
// each run of characters with its format. Colours of code wait for the highlighter's worker, so
// they can be left out.
QStringList describe(const QTextDocument* doc, bool codeColours) {
  const auto props = [](const QTextFormat& f, bool colours) {
    QString out;
    QDebug dbg(&out);
    const QMap<int, QVariant> all = f.properties();
    for (auto it = all.begin(); it != all.end(); ++it) {
      if (it.key() == QTextFormat::ObjectIndex || (!colours && it.key() == QTextFormat::ForegroundBrush)) continue;
      dbg << it.key() << it.value();
    }
    return out;
  };
  QStringList out;
  QList<QTextList*> lists;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const bool code = b.blockFormat().hasProperty(QTextFormat::BlockCodeFence) ||
                      b.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage);
    QTextBlockFormat format = b.blockFormat();
    // A task box belongs to a list item; the parser leaves it on the paragraph after a task list
    // too, where nothing draws it.
    if (!b.textList()) format.clearProperty(QTextFormat::BlockMarker);
    QString line = QStringLiteral("block %1 [%2] %3").arg(b.blockNumber()).arg(b.text(), props(format, true));
    if (QTextList* list = b.textList()) {
      if (!lists.contains(list)) lists.push_back(list);
      line += QStringLiteral(" list %1 item %2 %3")
                  .arg(lists.indexOf(list))
                  .arg(list->itemNumber(b))
                  .arg(props(list->format(), true));
    }
    out << line;
    for (auto it = b.begin(); !it.atEnd(); ++it)
      out << QStringLiteral("  [%1] %2")
                 .arg(it.fragment().text(), props(it.fragment().charFormat(), codeColours || !code));
  }
  return out;
}

// Texts with every kind of block, and the constructs that reach over blank lines.
const char* kStreamed[] = {
    "## Plan\n\nA **hash map** gives `O(1)` lookups, see [docs](http://example.com/a).\n\n"
    "1. count the items\n\n2. walk once\n\n   with a second paragraph\n\n3. done\n\n10. ten\n\n"
    "- nested\n  - inner item\n- outer again\n\n> a quote\n> over two lines\n\n> another quote\n\n"
    "```python\ndef f(x):\n\n    return x\n\nprint(f(2))\n```\n\n```\nright after\n```\n\n"
    "| a | b |\n|---|---|\n| 1 | 2 |\n\nText after the table with *emphasis* and ~~strike~~.\n\n"
    "~~~\ntilde fence\n\nno cut inside ```\n~~~\n\n---\n\n    indented code\n\n    more of it\n\n"
    "- [ ] a task\n- [x] done\n\nA last line  \nwith a hard break.",
    "- an item\n\n  ```js\n  let a = 1;\n\nlet b = 2;\n  ```\n\nafter the list\n\n<div>\n\nraw</div>\n\nend",
    "see [the link][x] here\n\nmore text\n\n[x]: http://example.com/x\n\nthe end",
};

}  // namespace

// An answer arrives a few characters at a time: after each chunk the view shows exactly what
// the whole text at that point shows when set at once.
TEST(MarkdownView, AStreamedTextShowsWhatTheWholeTextShows) {
  for (const char* source : kStreamed) {
    const QString text = QString::fromUtf8(source);
    for (const int step : {1, 7, 29}) {
      SCOPED_TRACE(testing::Message() << "step " << step << " of " << source);
      MarkdownView streamed(MarkdownStyle::hud);
      streamed.resize(480, 10);
      for (int end = step;; end += step) {
        const QString shown = text.left(std::min<int>(end, text.size())).trimmed();
        streamed.setMarkdown(shown);
        MarkdownView whole(MarkdownStyle::hud);
        whole.resize(480, 10);
        whole.setMarkdown(shown);
        ASSERT_EQ(describe(streamed.document(), false).join('\n').toStdString(),
                  describe(whole.document(), false).join('\n').toStdString())
            << "after " << shown.size() << " characters";
        ASSERT_EQ(streamed.heightForWidth(480), whole.heightForWidth(480));
        if (end >= text.size()) {
          ASSERT_TRUE(
              waitUntil([&] { return streamed.pendingCodeBlocks() == 0 && whole.pendingCodeBlocks() == 0; }, 30000));
          EXPECT_EQ(describe(streamed.document(), true), describe(whole.document(), true));
          streamed.resize(480, streamed.heightForWidth(480));
          whole.resize(480, whole.heightForWidth(480));
          EXPECT_EQ(render(streamed), render(whole)) << "the painted pages differ";
          break;
        }
      }
    }
  }
  // A text that is not the last one grown (another answer) replaces it whole.
  MarkdownView view(MarkdownStyle::hud);
  view.setMarkdown(QString::fromUtf8(kStreamed[0]));
  view.setMarkdown(QStringLiteral("## Other\n\n- one\n\nplain"));
  MarkdownView fresh(MarkdownStyle::hud);
  fresh.setMarkdown(QStringLiteral("## Other\n\n- one\n\nplain"));
  EXPECT_EQ(describe(view.document(), false), describe(fresh.document(), false));
}

// The view keeps what it shaped from one paint to the next: a paint after each kind of change
// equals a paint of a view that was given the same change before it ever painted.
TEST(MarkdownView, WhatAPaintKeptNeverOutlivesAChange) {
  const QString text = QString::fromUtf8(kAnswer);
  const auto sized = [](MarkdownView& v, int w) { v.resize(w, v.heightForWidth(w)); };
  const auto settled = [&](MarkdownView& v, double dpr) {
    EXPECT_TRUE(waitUntil([&] { return v.pendingCodeBlocks() == 0; }, 30000));
    QImage image(v.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(0x0A, 0x0A, 0x0C));
    v.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  struct Case {
    const char* name;
    std::function<void(MarkdownView&)> change;
    double dpr = 1;
  };
  const Case cases[] = {
      {"a chunk more of the last line", [&](MarkdownView& v) { v.setMarkdown(text + " And **one** more."); }},
      {"a new block", [&](MarkdownView& v) { v.setMarkdown(text + "\n\n- a last point"); }},
      {"the first word changed", [&](MarkdownView& v) { v.setMarkdown(QString(text).replace(QStringLiteral("gives"), QStringLiteral("makes"))); }},
      {"another answer", [](MarkdownView& v) { v.setMarkdown(QStringLiteral("## Other\n\n- one\n\nplain")); }},
      {"narrower", [&](MarkdownView& v) { sized(v, 260); }},
      {"wider", [&](MarkdownView& v) { sized(v, 640); }},
      {"marked", [](MarkdownView& v) {
         v.setSelectable(true);
         v.selectAll();
       }},
      {"twice the pixel density", [](MarkdownView&) {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkdownView kept(MarkdownStyle::hud);
    kept.setMarkdown(text);
    sized(kept, 420);
    const QImage before = settled(kept, 1);
    c.change(kept);
    if (kept.width() == 420) sized(kept, 420);
    const QImage after = settled(kept, c.dpr);
    MarkdownView fresh(MarkdownStyle::hud);
    fresh.setMarkdown(text);
    sized(fresh, 420);
    c.change(fresh);
    if (fresh.width() == 420) sized(fresh, 420);
    if (c.dpr == 1) {
      EXPECT_NE(after, before) << "the change does not show";
    }
    EXPECT_EQ(after, settled(fresh, c.dpr)) << "the view painted what it kept from before the change";
  }
}

// Inside a scroll area the view keeps a picture of the part shown: after a scroll, a repaint of
// a piece, the code's colours arriving or other views taking the few pictures kept, each paint
// equals a paint of a view that never painted before.
TEST(MarkdownView, TheShownPartPaintsAsAFreshOneAfterEachChange) {
  // Code the highlighter has not seen yet, so its colours arrive after the first paint.
  const QString code = QStringLiteral("\n\n```python\ndef shard_%1(user):\n    return hash(user) %% %2\n```\n\n")
                           .arg(QDateTime::currentMSecsSinceEpoch())
                           .arg(QDateTime::currentMSecsSinceEpoch() % 97 + 2);
  QString text;
  for (int i = 0; i < 12; ++i) text += QStringLiteral("Paragraph %1 with **strong** words and `code`.\n\n").arg(i);
  text += code + text;
  struct Page {
    QScrollArea area;
    MarkdownView* view = new MarkdownView(MarkdownStyle::hud);
    explicit Page(const QString& markdown) {
      area.setFrameShape(QFrame::NoFrame);
      area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      area.setWidget(view);
      view->setMarkdown(markdown);
      view->resize(420, view->heightForWidth(420));
      area.resize(420, 240);
      area.show();  // the scroll bar takes its range from the shown area
      QCoreApplication::sendPostedEvents();
    }
    void scrollTo(int y) { area.verticalScrollBar()->setValue(y); }
    QImage shown(const QRegion& piece = {}) { return renderRegion(area, piece); }
    static QImage renderRegion(QWidget& w, const QRegion& piece) {
      QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(QColor(0x0A, 0x0A, 0x0C));
      w.render(&image, piece.boundingRect().topLeft(), piece, QWidget::DrawChildren);
      return image;
    }
  };
  Page kept(text);
  const int codeShown = kept.view->height() / 2 - 120;
  kept.scrollTo(codeShown);
  const QImage plain = kept.shown();
  ASSERT_GT(kept.view->pendingCodeBlocks(), 0) << "the code was coloured before the first paint";
  ASSERT_TRUE(waitUntil([&] { return kept.view->pendingCodeBlocks() == 0; }, 30000));
  const QImage coloured = kept.shown();
  EXPECT_NE(coloured, plain) << "the colours do not show";
  {
    Page fresh(text);
    fresh.scrollTo(codeShown);
    EXPECT_EQ(coloured, fresh.shown()) << "the code's colours do not show";
  }
  kept.scrollTo(0);
  EXPECT_EQ(kept.shown(), Page(text).shown()) << "back at the top";
  // A repaint of a piece of the area: that piece, as a whole paint shows it.
  const QRect piece(40, 60, 200, 50);
  kept.scrollTo(300);
  const QImage whole = kept.shown();
  EXPECT_EQ(kept.shown(piece).copy(piece), whole.copy(piece));
  // Other views painted meanwhile take the pictures kept; this one paints as before.
  {
    std::vector<std::unique_ptr<Page>> others;
    for (int i = 0; i < 6; ++i) {
      others.push_back(std::make_unique<Page>(text));
      others.back()->shown();
    }
    others.erase(others.begin() + 1, others.begin() + 4);
    for (auto& other : others) other->shown();
  }
  EXPECT_EQ(kept.shown(), whole);
}

TEST(MarkdownView, ImagesAndLinksNeverReachTheNetworkNorTheDisk) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
  MarkdownView view(MarkdownStyle::hud);
  view.resize(480, 10);
  view.setMarkdown(QStringLiteral("Before ![chart](%1a.png) after\n\n![](%1b.png)\n\n[docs](%1c) "
                                  "![local](file:///etc/hostname)")
                       .arg(url));
  view.resize(480, view.heightForWidth(480));
  view.show();
  const QImage shot = render(view);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
  testing_support::spin(300);
  EXPECT_FALSE(server.hasPendingConnections());
  EXPECT_FALSE(server.waitForNewConnection(200));
  // Nothing of the images is left in the document: no object character, no fallback icon.
  EXPECT_FALSE(view.document()->toPlainText().contains(QChar::ObjectReplacementCharacter));
  EXPECT_TRUE(view.document()->toPlainText().startsWith(QStringLiteral("Before  after")));
  (void)shot;
}

TEST(MarkdownView, FencedCodeTakesTheHighlighterColoursWhenTheyArrive) {
  MarkdownView view(MarkdownStyle::hud);
  view.resize(560, 10);
  view.setMarkdown(QString::fromUtf8(kAnswer));
  view.resize(560, view.heightForWidth(560));
  view.show();
  ASSERT_TRUE(waitUntil([&] { return view.pendingCodeBlocks() == 0; }, 30000));
  const QSet<QRgb> colours = textColours(view.document());
  // Base code colour plus at least one highlight colour beyond the prose colours.
  QSet<QRgb> prose{QColor(0xE4E4E7).rgba(), QColor(0xE8B84B).rgba(), QColor(0x818CF8).rgba()};
  EXPECT_FALSE((colours - prose).isEmpty()) << "no highlight colour in the code block";

  // The same text again is answered from the cache at once.
  MarkdownView again(MarkdownStyle::hud);
  again.setMarkdown(QString::fromUtf8(kAnswer));
  EXPECT_EQ(again.pendingCodeBlocks(), 0);

  QDir().mkpath(artifactsDir() + "/hud_views");
  EXPECT_TRUE(render(view).save(artifactsDir() + "/hud_views/markdown_hud.png"));
}

TEST(MarkdownView, HudLookColoursStrongCodeAndProse) {
  MarkdownView view(MarkdownStyle::hud);
  view.setMarkdown(QStringLiteral("plain **bold** `tick`"));
  const QTextBlock b = view.document()->begin();
  QHash<QString, QTextCharFormat> byText;
  for (auto it = b.begin(); !it.atEnd(); ++it) byText[it.fragment().text().trimmed()] = it.fragment().charFormat();
  ASSERT_TRUE(byText.contains("plain") && byText.contains("bold") && byText.contains("tick"));
  EXPECT_EQ(byText["plain"].foreground().color(), QColor(0xE4E4E7));
  EXPECT_EQ(byText["bold"].foreground().color(), QColor(0xE8B84B));
  EXPECT_EQ(byText["bold"].fontWeight(), 600);
  EXPECT_EQ(byText["tick"].foreground().color(), QColor(0x818CF8));
  EXPECT_EQ(byText["tick"].background().color().alpha(), qRound(255 * 0.07));
  EXPECT_NEAR(b.blockFormat().lineHeight(), 14.5 * 1.62, 0.01);
}

TEST(MarkdownView, ReadingLookIsLargeWithGoldStrongAndQuietEmphasis) {
  for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
    AppColors::setActive(*palette);
    MarkdownView view(MarkdownStyle::reading);
    view.setMarkdown(QStringLiteral("plain **bold** *aside* `tick`"));
    const QTextBlock b = view.document()->begin();
    QHash<QString, QTextCharFormat> byText;
    for (auto it = b.begin(); !it.atEnd(); ++it) byText[it.fragment().text().trimmed()] = it.fragment().charFormat();
    ASSERT_TRUE(byText.contains("plain") && byText.contains("bold") && byText.contains("aside") &&
                byText.contains("tick"));
    EXPECT_EQ(byText["plain"].foreground().color(), palette->textPrimary);
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    EXPECT_NEAR(byText["plain"].font().pointSizeF() * dpi / 72, 16, 0.01);
    EXPECT_NEAR(byText["plain"].font().letterSpacing(), 0.05, 0.005);
    EXPECT_EQ(byText["bold"].foreground().color(), palette->gold);
    EXPECT_EQ(byText["bold"].fontWeight(), 600);
    EXPECT_EQ(byText["aside"].foreground().color(), palette->textSecondary);
    EXPECT_TRUE(byText["aside"].fontItalic());
    EXPECT_EQ(byText["tick"].foreground().color(), palette->textSecondary);
    EXPECT_EQ(byText["tick"].background().color(), palette->surfaceHigh);
    EXPECT_EQ(byText["tick"].font().pixelSize(), 14);
    EXPECT_NEAR(b.blockFormat().lineHeight(), 16 * 1.72, 0.01);
  }
  AppColors::setActive(AppPalette::light());
}

TEST(MarkdownView, SelectsAndCopiesOnlyWhenSelectable) {
  MarkdownView view(MarkdownStyle::hud);
  view.setMarkdown(QStringLiteral("Streaming words that are still arriving"));
  view.resize(400, view.heightForWidth(400));
  view.show();
  struct Case {
    bool selectable;
    bool expectText;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.selectable);
    view.setSelectable(c.selectable);
    view.clearSelection();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(1, 8));
    QTest::mouseMove(&view, QPoint(200, 8));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
    EXPECT_EQ(!view.selectedText().isEmpty(), c.expectText) << view.selectedText().toStdString();
    if (c.expectText) {
      EXPECT_TRUE(view.selectedText().startsWith(QStringLiteral("Stream")));
      QGuiApplication::clipboard()->clear();
      QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
      EXPECT_EQ(QGuiApplication::clipboard()->text(), view.selectedText());
    }
  }
  // Streaming again drops what was marked.
  view.setSelectable(false);
  EXPECT_TRUE(view.selectedText().isEmpty());
}

TEST(MarkdownView, PaletteLookRendersOnTheWindowPages) {
  MarkdownView view(MarkdownStyle::palette);
  view.setMarkdown(QString::fromUtf8(kAnswer));
  view.resize(520, view.heightForWidth(520));
  EXPECT_GT(view.height(), 200);
  waitUntil([&] { return view.pendingCodeBlocks() == 0; }, 30000);
  QDir().mkpath(artifactsDir() + "/hud_views");
  EXPECT_TRUE(render(view, QColor(0xFAFAFA)).save(artifactsDir() + "/hud_views/markdown_palette.png"));
}
