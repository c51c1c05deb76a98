// The three review panes as a reader uses them, rendered offscreen: the transcript with its
// search, filters, thumbnails, lightboxes and evidence jumps; the context tab's layouts; the
// report with its gauge, cards and stamps.
#include "review_fixture.h"
#include "picture_probes.h"

#include "components/post_sessions/score_gauge.h"
#include "components/post_sessions/session_context_tab.h"
#include "components/post_sessions/session_details_page.h"
#include "components/post_sessions/session_review_tab.h"
#include "components/ui/glass_button.h"
#include "components/ui/lazy_list.h"
#include "components/ui/lightbox.h"
#include "components/ui/link_button.h"
#include "components/ui/navigator.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/scroll_to_top_overlay.h"
#include "components/ui/segmented_picker.h"
#include "components/ui/selectable_text.h"
#include "components/ui/text_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace review_test;

namespace {

// Speakers repeat as interviewer, candidate, AI, and the lines are 10 s apart from 10:00:00 UTC.
// Index 200 is therefore an AI line at 10:33:20. Tests rely on this arithmetic to find the line
// for a time and the speaker for an index.
std::shared_ptr<const std::vector<SpeakerNode>> lines(int n, int withImagesEvery = 0) {
  auto v = std::make_shared<std::vector<SpeakerNode>>();
  const QByteArray png = pngOf(QSize(320, 200), QColor(40, 120, 200));
  for (int i = 0; i < n; ++i) {
    const Speaker s = i % 3 == 0 ? Speaker::interviewer : i % 3 == 1 ? Speaker::candidate : Speaker::ai;
    SpeakerNode node = line(s, QStringLiteral("Line %1 about the caching layer and its latency budget").arg(i),
                            utc(10, 0, 0).addSecs(10 * i));
    // Zero means no pictures, and testing it first also avoids a remainder by zero. Otherwise
    // index 0 and each further multiple get one.
    if (withImagesEvery && i % withImagesEvery == 0) node.images = std::vector<ImageAttachment>{{png}};
    v->push_back(node);
  }
  return v;
}

// Builds an evaluation with one assessed dimension and one that is not, so a test can compare how
// the two are shown. The stamp replaces both %1 marks; "around minute 12" stays as evidence that
// is not a time.
QString reviewJson(const QString& stamp) {
  return QStringLiteral(
             R"({"overallScore":72,"performanceBand":"strong","summary":"Clear answers (at 2026-05-01T10:00:20Z).",)"
             R"("dimensions":[{"name":"Structure","score":4,"status":"assessed","evidenceCoverage":"low",)"
             R"("feedback":"Laid out the plan. Next time, lead with the trade-off.","evidenceTimestamps":["%1","around minute 12"]},)"
             R"({"name":"Depth","score":2,"status":"not_assessed","feedback":"Too short to judge.","evidenceTimestamps":["%1"]}],)"
             R"("strengths":["Calm pacing ."],"nextSteps":["Practise estimates"]})")
      .arg(stamp);
}

template <typename W>
std::vector<W*> visibleChildren(QWidget* in, const QString& name) {
  std::vector<W*> out;
  for (W* w : in->findChildren<W*>(name))
    if (w->isVisibleTo(in)) out.push_back(w);
  return out;
}

// Gives null when there is no navigator or when something other than a lightbox is on top, so
// tests can wait for both opening and closing.
LightboxRoute* lightbox(QWidget* context) {
  Navigator* nav = Navigator::of(context);
  return nav ? dynamic_cast<LightboxRoute*>(nav->top()) : nullptr;
}

}  // namespace

class TranscriptPanelTest : public ReviewFixture {
 protected:
  // The panel is a child of host, which frees it. Host has no layout, so the panel is sized by
  // hand, and the short spin lets the rows be built before a test asks for them.
  TranscriptPanel* show(TranscriptPanelProps props) {
    panel = new TranscriptPanel(std::move(props), &host);
    host.resize(1000, 700);
    panel->resize(host.size());
    host.show();
    spin(30);
    return panel;
  }
  QWidget host;
  TranscriptPanel* panel = nullptr;
};

// The list may build just the rows near the view, so the limit of 60 is checked both at the top
// and at the end of 2000 lines.
TEST_F(TranscriptPanelTest, ALongTranscriptBuildsOnlyTheRowsInViewAndScrollsThroughAll) {
  show(TranscriptPanelProps{lines(2000, 20)});
  LazyList* list = panel->list();
  EXPECT_EQ(list->count(), 2000);
  EXPECT_LT(list->builtCount(), 60);
  EXPECT_EQ(panel->filterLabel(TranscriptFilter::all), "All 2000");
  EXPECT_EQ(panel->offeredFilters().size(), 3u);  // no evaluation: no evidence option
  // The last line is number 1999, 19990 s after the first, which is 15:33:10 UTC. Both ends are
  // turned into local time, so the check holds in any time zone.
  EXPECT_EQ(panel->spanText(),
            QLocale(QLocale::English).toString(utc(10, 0, 0).toLocalTime().time(), "h:mm AP") + " - " +
                QLocale(QLocale::English).toString(utc(10, 0, 0).addSecs(19990).toLocalTime().time(), "h:mm AP"));
  // A row exists only while the list has it built, so rowFor can give null and is checked before
  // use.
  TranscriptMessage* first = panel->rowFor(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->speakerText(), "INTERVIEWER");
  EXPECT_EQ(first->timeText(), QLocale(QLocale::English).toString(utc(10, 0, 0).toLocalTime().time(), "h:mm AP"));
  EXPECT_EQ(first->imageThumbnails().size(), 1u);
  savePicture(&host, "review_tabs_transcript_light.png");
  // To the end: the last row is built and in view, and the row count built stays small.
  list->animateTo(list->maximumOffset(), 0);
  spin(20);
  // Asks for the end again with a fresh maximumOffset, in case building the last rows changed the
  // total height.
  list->animateTo(list->maximumOffset(), 0);
  spin(20);
  ASSERT_NE(panel->rowFor(1999), nullptr);
  EXPECT_LE(panel->rowFor(1999)->geometry().bottom(), list->viewport()->height());
  EXPECT_LT(list->builtCount(), 60);
  EXPECT_TRUE(panel->scrollToTop()->buttonVisible());
}

TEST_F(TranscriptPanelTest, SearchAndFilterShowWhatIsLeftOrSayWhyNothingIs) {
  QStringList reported;
  auto nodes = std::make_shared<const std::vector<SpeakerNode>>(
      std::vector<SpeakerNode>{line(Speaker::interviewer, "What about LATENCY?"),
                               line(Speaker::candidate, "Use a cache."), line(Speaker::ai, "Say p99.")});
  // The third property is told the whole search text after each key, not the single letter.
  show(TranscriptPanelProps{nodes, "", [&](const QString& q) { reported << q; }});
  auto* edit = qobject_cast<QLineEdit*>(panel->searchEditor());
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  QTest::keyClicks(edit, "lat");
  EXPECT_EQ(reported, (QStringList{"l", "la", "lat"}));
  // Null nodes keep the transcript given before, so just the search changes. The query is trimmed
  // and matched without regard to case, which is how " Latency " finds "LATENCY?".
  panel->rebuild(TranscriptPanelProps{nullptr, " Latency "});
  ASSERT_EQ(panel->shownEntries().size(), 1u);
  // The count on the label is of lines that match the search, not of the whole transcript.
  EXPECT_EQ(panel->filterLabel(TranscriptFilter::all), "All 1");
  EXPECT_EQ(edit->text(), " Latency ");  // the page's text replaces the box's
  panel->rebuild(TranscriptPanelProps{nullptr, " zebra "});
  EXPECT_EQ(panel->emptyText(), QStringLiteral("No transcript matches \u201Czebra\u201D."));
  panel->rebuild(TranscriptPanelProps{nullptr, "cache"});
  panel->setFilter(TranscriptFilter::interviewer);
  // The candidate's line does match, but the filter hides it. While there is a search text, the
  // message names the search and not the filter.
  EXPECT_EQ(panel->emptyText(), QStringLiteral("No transcript matches \u201Ccache\u201D."));
  panel->rebuild(TranscriptPanelProps{nullptr, "   "});
  // A query of spaces counts as no search, so the one interviewer line is back.
  EXPECT_EQ(panel->shownEntries().size(), 1u);  // the filter stays while only the search changes
  EXPECT_EQ(panel->filter(), TranscriptFilter::interviewer);
  panel->setFilter(TranscriptFilter::evidence);
  // Without a search the message speaks of the view instead.
  EXPECT_EQ(panel->emptyText(), "No transcript entries in this view.");

  // Has no transcript at all, which has a wording of its own, apart from a search or filter that
  // leaves nothing.
  TranscriptPanel none(TranscriptPanelProps{std::make_shared<const std::vector<SpeakerNode>>()});
  EXPECT_EQ(none.emptyText(), "No transcript data recorded.");
}

// A diagram gets a thumbnail where its source differs from the one shown before: A, A, B, bad
// gives yes, no, yes, and no for the one that cannot be laid out.
TEST_F(TranscriptPanelTest, DiagramsShowOncePerNewSourceAndAFailingOneShowsNothing) {
  auto nodes = std::make_shared<const std::vector<SpeakerNode>>(
      std::vector<SpeakerNode>{line(Speaker::ai, "one", utc(10, 0, 0), QStringLiteral("A")),
                               line(Speaker::ai, "two", utc(10, 0, 5), QStringLiteral("A")),
                               line(Speaker::ai, "three", utc(10, 0, 9), QStringLiteral("B")),
                               line(Speaker::ai, "four", utc(10, 0, 12), QStringLiteral("bad"))});
  show(TranscriptPanelProps{nodes});
  std::vector<bool> thumbs;
  for (int i = 0; i < 4; ++i) thumbs.push_back(panel->rowFor(i)->diagramThumbnail() != nullptr);
  EXPECT_EQ(thumbs, (std::vector<bool>{true, false, true, false}));
  // The failing source counts once as well, and the check after the rebuilds shows that it is not
  // tried again.
  EXPECT_EQ(panel->caches().layoutCalls, 3);  // A, B and the failing one, each once
  savePicture(&host, "review_tabs_diagram_rows.png");
  // Rebuilt rows reuse the layouts.
  panel->rebuild(TranscriptPanelProps{nullptr, "o"});
  // Searching for "o" drops the row "three", and clearing the search brings it back, so its
  // diagram B is needed a second time.
  panel->rebuild(TranscriptPanelProps{nullptr, ""});
  EXPECT_EQ(panel->caches().layoutCalls, 3);

  // The diagram lightbox: a click beside the diagram keeps it, Escape closes it.
  QTest::mouseClick(panel->rowFor(0)->diagramThumbnail(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return lightbox(&host) != nullptr; }, 3000));
  LightboxRoute* box = lightbox(&host);
  spin(30);
  savePicture(box, "review_tabs_diagram_lightbox.png");
  // A point at the left edge, halfway down, beside the diagram. This lightbox stays open there,
  // unlike the screenshot one in the next test.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
  spin(30);
  EXPECT_EQ(lightbox(&host), box);
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return lightbox(&host) == nullptr; }, 3000));
}

TEST_F(TranscriptPanelTest, AScreenshotOpensLargeAndAClickBesideItClosesIt) {
  // Three lines with a picture each, so row 0 has a thumbnail.
  show(TranscriptPanelProps{lines(3, 1)});
  QWidget* thumb = panel->rowFor(0)->imageThumbnails().front();
  // The thumbnail takes its room in the row, so it shows where a click finds it.
  TranscriptMessage* row = panel->rowFor(0);
  // The thumbnail sits inside a nested widget, so its place is mapped into the row before the two
  // are compared.
  const QRect inRow(thumb->mapTo(row, QPoint(0, 0)), thumb->size());
  EXPECT_TRUE(thumb->parentWidget()->rect().contains(thumb->geometry())) << thumb->parentWidget()->size().height();
  EXPECT_TRUE(row->rect().contains(inRow)) << row->height();
  QTest::mouseClick(thumb, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return lightbox(&host) != nullptr; }, 3000));
  LightboxRoute* box = lightbox(&host);
  spin(30);
  const QRect picture = box->contentRect();
  // The source is 320 by 200, a ratio of 1.6; the tolerance leaves room for rounding to whole
  // pixels.
  EXPECT_NEAR(double(picture.width()) / picture.height(), 320.0 / 200, 0.02);
  QTest::mouseClick(box, Qt::LeftButton, {}, picture.center());
  spin(30);
  EXPECT_EQ(lightbox(&host), box);  // the picture itself does nothing
  // The corner lies outside the picture, where a click closes this lightbox.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(waitUntil([&] { return lightbox(&host) == nullptr; }, 3000));
  // Close closes it too.
  QTest::mouseClick(thumb, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return lightbox(&host) != nullptr; }, 3000));
  QTest::mouseClick(lightbox(&host)->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return lightbox(&host) == nullptr; }, 3000));
}

TEST_F(TranscriptPanelTest, RowTextIsSelectableAndCopyPutsTheLineOnTheClipboard) {
  auto nodes = std::make_shared<const std::vector<SpeakerNode>>(
      std::vector<SpeakerNode>{line(Speaker::candidate, "  I would shard by tenant.  "),
                               line(Speaker::ai, "Mention hot keys."), line(Speaker::interviewer, std::nullopt)});
  show(TranscriptPanelProps{nodes});
  SelectableText* text = panel->rowFor(0)->textView();
  // Outer spaces are gone from the shown text, and so from what selecting and copying gives.
  EXPECT_EQ(text->text(), "I would shard by tenant.");
  text->setFocus();
  text->selectAll();
  QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "I would shard by tenant.");

  // The suggestion's Copy is always there; the others' only while the pointer is over the row.
  QTest::mouseClick(panel->rowFor(1)->copyButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Mention hot keys.");
  LinkButton* hidden = panel->rowFor(2)->copyButton();
  EXPECT_FALSE(hidden->isEnabled());
  // Hovering is simulated by sending the enter event to the row itself, so the test does not
  // depend on where the real pointer is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(panel->rowFor(2), &enter);
  EXPECT_TRUE(hidden->isEnabled());
  // A known text goes in first, so that an empty clipboard afterwards proves that the copy took
  // place. The line has no text, and copying it puts an empty one there.
  QGuiApplication::clipboard()->setText("before");
  QTest::mouseClick(hidden, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

// An answer's paragraphs show apart, one blank line between them, also where a diagram block was
// taken out; selecting and copying gives the text with its line breaks.
TEST_F(TranscriptPanelTest, AnAnswersParagraphsShowApartAndCopyWithTheirBreaks) {
  auto nodes = std::make_shared<const std::vector<SpeakerNode>>(std::vector<SpeakerNode>{
      line(Speaker::ai, "Queue the notifications.\n\n\n\nTo scale, shard them."), line(Speaker::ai, "One line.")});
  show(TranscriptPanelProps{nodes});
  SelectableText* text = panel->rowFor(0)->textView();
  // Four line breaks in the source become two, which leaves one blank line.
  EXPECT_EQ(text->text(), "Queue the notifications.\n\nTo scale, shard them.");
  SelectableText* one = panel->rowFor(1)->textView();
  // At 600 px each paragraph fits on one line, so the height is that of two text lines and one
  // blank line, three times the single-line row.
  EXPECT_EQ(text->heightForWidth(600), 3 * one->heightForWidth(600)) << "two paragraphs and the blank line between";
  text->setFocus();
  text->selectAll();
  QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Queue the notifications.\n\nTo scale, shard them.");
}

class DetailsJumpTest : public ReviewFixture {
 protected:
  // Builds a session with n lines, a prompt, a job summary and an evaluation whose stamps point at
  // the given time. The page is a child of host, which frees it unless a test deletes it first.
  SessionDetailsPage* open(const QString& stamp, int n = 300) {
    Session s;
    s.id = "s-1";
    s.title = "Cache design";
    s.startTime = utc(10, 0, 0);
    s.endTime = utc(11, 0, 0);
    s.interviewType = InterviewType::systemDesign;
    s.customPrompt = "Be the candidate.\n1. Be concise\n2) Use STAR";
    s.jdSummary = "Company: Acme Location: Berlin Responsibilities: - Own the cache";
    Transcript t;
    t.nodes = *lines(n);
    s.transcript = t;
    s.evaluationJson = reviewJson(stamp);
    page = new SessionDetailsPage(s, &host);
    host.resize(1240, 820);
    page->resize(host.size());
    host.show();
    // The evaluation is not ready as soon as the page is built, so the review has to be waited for
    // before its tab is used. ASSERT cannot be used here, because the function returns a value.
    EXPECT_TRUE(waitUntil([&] { return page->review().has_value(); }, 3000));
    spin(30);
    return page;
  }
  TranscriptPanel* panel() const { return page->transcriptPanel(); }
  // Skips stamps that are not times, since those cannot be pressed. Looked up again for each use,
  // so no pointer is kept across a change of tab.
  EvidenceStamp* firstStamp() {
    for (EvidenceStamp* s : page->findChildren<EvidenceStamp*>())
      if (s->pressable()) return s;
    return nullptr;
  }
  QWidget host;
  SessionDetailsPage* page = nullptr;
};

TEST_F(DetailsJumpTest, AnEvidenceStampOpensTheTranscriptAtItsLineAndTypingClearsTheFocus) {
  // Line 200 is at 10:33:20 UTC; the stamp lies 1.5 s after it.
  open("2026-05-01T10:33:21.500Z");
  EXPECT_EQ(panel()->filterLabel(TranscriptFilter::evidence), "Evidence 1");
  panel()->setFilter(TranscriptFilter::candidate);
  page->selectTab(SessionDetailTab::review);
  spin(30);
  savePicture(&host, "review_tabs_review_light.png");
  EvidenceStamp* stamp = firstStamp();
  ASSERT_NE(stamp, nullptr);
  QTest::mouseClick(stamp, Qt::LeftButton);
  EXPECT_EQ(page->selectedTab(), SessionDetailTab::transcript);
  EXPECT_EQ(panel()->filter(), TranscriptFilter::all);
  EXPECT_EQ(panel()->focusedIndex(), 200);
  EXPECT_EQ(qobject_cast<QLineEdit*>(panel()->searchEditor())->text(), QString());
  // The row comes into view, highlighted, 12 % down the list.
  ASSERT_TRUE(waitUntil(
      [&] {
        // The row may not be built yet while the list is on its way, so null means keep waiting.
        // The jump counts as done when the list has stopped and the row's top is within 3 px of
        // the 12 % mark.
        TranscriptMessage* r = panel()->rowFor(200);
        return r && !panel()->list()->animating() && r->isFocused() &&
               std::abs(r->y() - 0.12 * panel()->list()->viewport()->height()) < 3;
      },
      5000));
  EXPECT_TRUE(panel()->rowFor(200)->isEvidence());
  // 200 divided by 3 leaves 2, an AI line, hence the first chip; the second comes from the
  // evaluation.
  EXPECT_EQ(panel()->rowFor(200)->chipTexts(), (QStringList{"SUGGESTED", "EVIDENCE"}));
  EXPECT_EQ(panel()->focusScrolls(), 1);
  spin(250);
  savePicture(&host, "review_tabs_evidence_jump.png");

  // The same moment again: the tab shows, nothing scrolls again.
  page->selectTab(SessionDetailTab::review);
  QTest::mouseClick(firstStamp(), Qt::LeftButton);
  // Time enough for a second scroll to start and be counted, if there were one.
  spin(500);
  EXPECT_EQ(page->selectedTab(), SessionDetailTab::transcript);
  EXPECT_EQ(panel()->focusScrolls(), 1);

  // Typing clears the focus and resets the filter once; further typing keeps the filter.
  panel()->setFilter(TranscriptFilter::interviewer);
  auto* edit = qobject_cast<QLineEdit*>(panel()->searchEditor());
  edit->setFocus();
  QTest::keyClicks(edit, "L");
  EXPECT_EQ(panel()->focusedIndex(), std::nullopt);
  // The first letter ends the focus, and with it goes the interviewer filter set just before.
  EXPECT_EQ(panel()->filter(), TranscriptFilter::all);
  panel()->setFilter(TranscriptFilter::candidate);
  QTest::keyClicks(edit, "ine 2");
  // With no focus left to clear, typing on leaves the filter as the reader set it.
  EXPECT_EQ(panel()->filter(), TranscriptFilter::candidate);
  // The index counts in the whole transcript and not in the filtered list, so each candidate line
  // still leaves 1 when divided by 3.
  for (const TranscriptEntry& e : panel()->shownEntries()) EXPECT_EQ(e.index % 3, 1);
}

TEST_F(DetailsJumpTest, TheTranscriptTabAfterAJumpDropsTheHighlightWithoutScrolling) {
  open("2026-05-01T10:00:20Z", 20);
  page->openEvidence(utc(10, 0, 20).toLocalTime());
  ASSERT_EQ(panel()->focusedIndex(), 2);
  // The jump's own scroll has to be finished first, or it could be taken for one caused by the
  // click on the tab.
  ASSERT_TRUE(waitUntil([&] { return panel()->focusScrolls() == 1; }, 3000));
  panel()->setFilter(TranscriptFilter::candidate);
  // The transcript tab is already the open one; pressing it still clears the focus and the filter.
  QTest::mouseClick(page->tabs()->tabButton(SessionDetailTab::transcript), Qt::LeftButton);
  EXPECT_EQ(panel()->focusedIndex(), std::nullopt);
  EXPECT_EQ(panel()->filter(), TranscriptFilter::all);
  spin(400);
  EXPECT_EQ(panel()->focusScrolls(), 1);
}

TEST_F(DetailsJumpTest, TheReportShowsScoresStampsAndListsAsTheReviewSaysThem) {
  open("2026-05-01T10:00:20Z", 20);
  page->selectTab(SessionDetailTab::review);
  spin(30);
  QWidget* review = page->pane(SessionDetailTab::review);
  auto* gauge = review->findChild<ScoreGauge*>();
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(gauge->numberText(), "72");
  EXPECT_EQ(gauge->labelText(), "STRONG");
  QStringList rail;
  for (TextView* t : review->findChildren<TextView*>("railScore")) rail << t->text();
  // The second dimension has a score of 2 in the JSON but was not assessed, so a dash stands in
  // place of the score.
  EXPECT_EQ(rail, (QStringList{"4/5", "\u2014"}));
  EXPECT_EQ(review->findChild<TextView*>("railInterviewType")->text(), "System Design");
  // The time in brackets is taken out of the summary, together with the space before it, so the
  // full stop follows the last word.
  EXPECT_EQ(review->findChild<SelectableText*>("reportSummary")->text(), "Clear answers.");
  // Only the assessed dimension has the strip and the coverage note; the other says so.
  EXPECT_EQ(review->findChildren<QWidget*>("evidenceStrip").size(), 1);
  EXPECT_EQ(review->findChildren<QWidget*>("coverageNote").size(), 1);
  EXPECT_EQ(review->findChildren<QWidget*>("notAssessed").size(), 1);
  QStringList stamps;
  bool rawInert = false;
  for (EvidenceStamp* s : review->findChildren<EvidenceStamp*>()) {
    stamps << s->shownText();
    // This evidence cannot be read as a time, so it is shown as written and leads nowhere.
    if (s->shownText() == "around minute 12") rawInert = !s->pressable();
  }
  // The JSON holds three pieces of evidence, but the one of the dimension that was not assessed
  // gets no stamp.
  EXPECT_EQ(stamps, (QStringList{QLocale(QLocale::English).toString(utc(10, 0, 20).toLocalTime().time(), "h:mm AP"),
                                 "around minute 12"}));
  EXPECT_TRUE(rawInert);
  QStringList headings;
  for (TextView* t : review->findChildren<TextView*>("reportListHeading")) headings << t->text();
  EXPECT_EQ(headings, (QStringList{"Strengths", "Next steps"}));
  // Two sentences stand side by side on a wide card; a one-sentence feedback stands alone.
  const auto blocks = review->findChildren<QWidget*>("feedbackBlock");
  ASSERT_EQ(blocks.size(), 2);
  EXPECT_EQ(blocks[0]->findChildren<QWidget*>("feedbackTryNext").size(), 1);
  // An x beyond 100 means that the second part stands beside the first. After the narrowing below,
  // x is 0 and y is greater than 10, so it stands under it.
  EXPECT_GT(blocks[0]->findChild<QWidget*>("feedbackTryNext")->x(), 100);
  EXPECT_EQ(blocks[1]->findChildren<QWidget*>("feedbackTryNext").size(), 0);
  // Narrow: the second list moves under the first.
  host.resize(820, 820);
  // The page is not in a layout of host, so it has to be given the new size itself.
  page->resize(host.size());
  spin(50);
  EXPECT_EQ(blocks[0]->findChild<QWidget*>("feedbackTryNext")->x(), 0);
  EXPECT_GT(blocks[0]->findChild<QWidget*>("feedbackTryNext")->y(), 10);
}

// Where a list's bullet is drawn: the middle of the rows of its colour in the strip left of the
// item's text, against the middle of the text's first line; both in `root`'s picture.
struct BulletPlace {
  // Stays negative when no row of the colour was found. Callers check this before they compare the
  // two places.
  double dot = -1;
  double firstLine = 0;
};
// Works on a picture already taken, so root has to be the widget that was grabbed, and nothing may
// move in between. Widget positions are used directly as picture pixels, which needs a device
// pixel ratio of 1.
BulletPlace bulletBeside(QWidget* root, const QImage& shot, SelectableText* item, QColor dot) {
  const QPoint textTop = item->mapTo(root, QPoint(0, 0));
  // Rounded up to whole pixels; just this first line matters, even if the item wraps onto more.
  const double line = std::ceil(item->style().size * item->style().effectiveLineHeight());
  int first = -1, last = -1;
  // Looks from 4 px above the line to 4 px below it, in the 15 px wide strip left of the text, so
  // a misplaced bullet is still found and measured. A contrast below 1.25 counts as the bullet's
  // colour, which allows for slightly blended pixels.
  for (int y = textTop.y() - 4; y < textTop.y() + int(line) + 4; ++y)
    for (int x = textTop.x() - 16; x < textTop.x() - 1; ++x)
      if (testing_support::contrastRatio(shot.pixelColor(x, y), dot) < 1.25) {
        if (first < 0) first = y;
        last = y;
      }
  BulletPlace p;
  // The 1 takes in the whole last row: rows 10 to 13 cover 10 up to 14, and their middle is 12.
  if (first >= 0) p.dot = (first + last + 1) / 2.0;
  p.firstLine = textTop.y() + line / 2;
  return p;
}

// Every bullet of the review and the context tab sits in the middle of its item's first line,
// in both palettes.
TEST_F(DetailsJumpTest, BulletsSitOnTheFirstLineOfTheirItem) {
  for (const auto& [name, pal] : testing_support::bothPalettes()) {
    SCOPED_TRACE(name);
    // Set before the page is built, so that the page is made in this palette from the start.
    AppColors::setActive(pal);
    host.hide();
    // Null in the first round, where delete does nothing. In the second it removes the page of the
    // other palette before open() replaces the pointer.
    delete page;
    open("2026-05-01T10:00:20Z", 20);
    page->selectTab(SessionDetailTab::review);
    spin(50);
    QWidget* review = page->pane(SessionDetailTab::review);
    const QImage shot = host.grab().toImage();
    savePicture(&host, QString("review_tabs_bullets_%1.png").arg(name));
    // Counts the checked items, because the loops below would also pass if they found no list at
    // all.
    int probed = 0;
    for (const char* list : {"feedbackTryNext", "feedbackHappened"}) {
      for (QWidget* l : review->findChildren<QWidget*>(list)) {
        if (!l->isVisible()) continue;
        // The two lists draw their bullets in different colours, and the probe has to look for the
        // right one.
        const QColor c = QString(list) == "feedbackTryNext" ? pal.accentBright : pal.textTertiary;
        for (auto* item : l->findChildren<SelectableText*>()) {
          const BulletPlace b = bulletBeside(&host, shot, item, c);
          ASSERT_GE(b.dot, 0) << list;
          EXPECT_NEAR(b.dot, b.firstLine, 1.5) << list << " " << item->text().toStdString();
          ++probed;
        }
      }
    }
    // The first dimension's feedback has one sentence for each of the two lists, so at least two
    // bullets are expected.
    EXPECT_GE(probed, 2);
  }
  AppColors::setActive(AppPalette::light());
}

TEST_F(DetailsJumpTest, PanesLookRightInTheDarkPalette) {
  AppColors::setActive(AppPalette::dark());
  open("2026-05-01T10:00:20Z", 40);
  savePicture(&host, "review_tabs_transcript_dark.png");
  page->selectTab(SessionDetailTab::review);
  spin(30);
  savePicture(&host, "review_tabs_review_dark.png");
  page->selectTab(SessionDetailTab::context);
  spin(30);
  savePicture(&host, "review_tabs_context_dark.png");
  // The page is 1240 px wide, well above the width from which the context tab shows its rail.
  EXPECT_TRUE(page->contextTab()->railShown());
}

class ContextTabTest : public ReviewFixture {
 protected:
  // Sets the tab to an exact width, since the width decides whether the rail is shown. The tab is
  // a child of host and is freed with it.
  SessionContextTab* show(Session s, int width) {
    tab = new SessionContextTab(std::move(s), &host);
    host.resize(width, 760);
    tab->resize(host.size());
    host.show();
    spin(30);
    return tab;
  }
  QWidget host;
  SessionContextTab* tab = nullptr;
};

TEST_F(ContextTabTest, TheRailAppearsFrom820PixelsAndHighlightsTheFirstPresentSection) {
  Session s;
  // The job is the only section with text, so it is the one entry in the rail.
  s.jdSummary = "  Company: Acme Location: Berlin  ";
  s.startTime = utc(10, 0, 0);
  // One pixel below the limit. The intro then sits inside the scrolled content, and there is no
  // divider.
  show(s, 819);
  EXPECT_FALSE(tab->railShown());
  EXPECT_EQ(tab->findChildren<QWidget*>("contextDivider").size(), 0);
  ASSERT_EQ(tab->findChildren<QWidget*>("contextIntro").size(), 1);
  EXPECT_TRUE(tab->content()->isAncestorOf(tab->findChild<QWidget*>("contextIntro")));
  tab->resize(820, 760);
  spin(30);
  EXPECT_TRUE(tab->railShown());
  EXPECT_EQ(tab->findChildren<QWidget*>("contextDivider").size(), 1);
  // There is still an intro at this width, but it has moved out of the scrolled content.
  EXPECT_FALSE(tab->content()->isAncestorOf(tab->findChild<QWidget*>("contextIntro")));
  EXPECT_EQ(tab->findChildren<QWidget*>("contextNavItem").size(), 1);
  EXPECT_EQ(tab->selected(), ContextTabSection::prompt);
  // The selection keeps its initial value although the prompt is absent; the highlight falls to
  // the first section that is there.
  EXPECT_EQ(tab->highlighted(), ContextTabSection::job);
  EXPECT_NE(tab->navItem(ContextTabSection::job), nullptr);
  // Two fact cards; at 500 px of width they take two columns of 245 px.
  auto* grid = tab->findChild<QWidget*>("factGrid");
  ASSERT_NE(grid, nullptr);
  // Sized by hand to get round numbers: 500 less a gap of 10, halved, is 245, so the second card
  // starts at 255.
  grid->resize(500, grid->heightForWidth(500));
  const auto cards = grid->findChildren<QWidget*>("factCard", Qt::FindDirectChildrenOnly);
  ASSERT_EQ(cards.size(), 2);
  EXPECT_EQ(cards[0]->width(), 245);
  EXPECT_EQ(cards[1]->x(), 255);
  EXPECT_EQ(cards[0]->y(), cards[1]->y());
}

// The job's fact cards, responsibilities and preferred skills stand 16 px apart, and each
// responsibility's dot sits on its first line.
TEST_F(ContextTabTest, TheJobsPartsStandSixteenPixelsApart) {
  Session s;
  s.jdSummary =
      "Company: Acme Location: Berlin Responsibilities: - Own the roadmap\n- Hire the team\n Preferred Skills: Go, Rust";
  show(s, 1000);
  spin(50);
  auto* grid = tab->findChild<QWidget*>("factGrid");
  auto* resp = tab->findChild<QWidget*>("responsibilities");
  auto* skills = tab->findChild<QWidget*>("skillList");
  ASSERT_TRUE(grid && resp && skills);
  // The three parts may have different parents, so their tops are mapped into host before the gaps
  // are measured.
  const auto top = [&](QWidget* w) { return w->mapTo(&host, QPoint(0, 0)).y(); };
  // Measured from the lower edge of one part to the top of the next, so the height of the parts
  // plays no role.
  EXPECT_EQ(top(resp) - (top(grid) + grid->height()), 16);
  EXPECT_EQ(top(skills) - (top(resp) + resp->height()), 16);
  const QImage shot = host.grab().toImage();
  savePicture(&host, "review_tabs_context_job.png");
  const auto items = resp->findChildren<SelectableText*>();
  ASSERT_EQ(items.size(), 2);
  for (auto* item : items) {
    const BulletPlace b = bulletBeside(&host, shot, item, AppColors::accentBright());
    // Fails here if no bullet was found, so that -1 is never compared as a position.
    ASSERT_GE(b.dot, 0);
    EXPECT_NEAR(b.dot, b.firstLine, 1.5) << item->text().toStdString();
  }
}

TEST_F(ContextTabTest, StructuredSectionsAndTheCopiedStateOfTheInstructions) {
  Session s;
  // Two plain lines come before the numbered ones. Both ways of numbering, "1." and "2)", are
  // recognised and shown as 01 and 02.
  s.customPrompt = "  You are calm.\nYou are brief.\n1. Be concise\n2) Use STAR  ";
  s.resumeSummary =
      "Total Years Experience: 6 Top Technical Skills: SQL, Kafka; Redis Roles: Staff Engineer \u2014 Acme "
      "(2019\u20132024) \u2014 Led the platform team";
  s.jdSummary = "Just a paragraph about the job.";
  show(s, 1000);
  savePicture(&host, "review_tabs_context_light.png");
  QStringList numbers;
  for (TextView* n : tab->findChildren<TextView*>("promptNumber")) numbers << n->text();
  EXPECT_EQ(numbers, (QStringList{"01", "02"}));
  EXPECT_EQ(tab->findChild<TextView*>("contextYears")->text(), "Total Years Experience: 6 years");
  // The comma and the semicolon both separate skills, which makes three chips.
  EXPECT_EQ(tab->findChildren<QWidget*>("skillChip").size(), 3);
  EXPECT_EQ(tab->findChildren<QWidget*>("experienceRow").size(), 1);
  // A job text without the known labels is shown as it is, in place of fact cards.
  EXPECT_EQ(tab->sectionView(ContextTabSection::job)->findChildren<QWidget*>("contextRawText").size(), 1);

  LinkButton* copy = tab->copyButton();
  ASSERT_NE(copy, nullptr);
  QTest::mouseClick(copy, Qt::LeftButton);
  // The clipboard gets the instructions as written, with their own numbering, less the outer white
  // space.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "You are calm.\nYou are brief.\n1. Be concise\n2) Use STAR");
  // The button is asked for again instead of using the earlier pointer, as it may be another
  // widget after the label changes.
  EXPECT_EQ(tab->copyButton()->props().label, "Copied");
  EXPECT_TRUE(waitUntil([&] { return tab->copyButton()->props().label == "Copy"; }, 5000));
  EXPECT_EQ(tab->copiedSection(), std::nullopt);

  // Choosing a section scrolls its view near the top.
  tab->select(ContextTabSection::job);
  EXPECT_TRUE(waitUntil(
      [&] {
        // The section should come to rest 4 % down the view, within 2 px. The end of the scroll
        // range is accepted as well, since a section near the bottom cannot be brought up that
        // far.
        return std::abs(tab->sectionView(ContextTabSection::job)->mapTo(tab->content()->viewport(), QPoint()).y() -
                        int(0.04 * tab->content()->viewport()->height())) <= 2 ||
               tab->content()->verticalScrollBar()->value() == tab->content()->verticalScrollBar()->maximum();
      },
      3000));
}

TEST_F(ContextTabTest, NoTextsSayThatNoContextWasAttached) {
  Session s;
  // White space alone counts as no text, so no section is left to show.
  s.customPrompt = " \n ";
  show(s, 1000);
  auto* t = tab->findChild<TextView*>("contextEmpty");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text(), "No context was attached to this session.");
}
