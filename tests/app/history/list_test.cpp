// The live summary list, the history page's filtering, counts and states, its search shortcut,
// and the session card.
#include "history_fixture.h"
#include "screen_probes.h"

#include "components/post_sessions/session_card.h"
#include "components/post_sessions/session_details_page.h"
#include "components/post_sessions/session_list_view.h"
#include "components/post_sessions/session_summaries.h"
#include "components/post_sessions/sessions_page.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/segmented_picker.h"
#include "components/ui/text_view.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollBar>

namespace {

using namespace history_test;

// TextView has no meta-object of its own, so children are looked up as widgets.
TextView* textView(QWidget* in, const QString& name) {
  for (QWidget* w : in->findChildren<QWidget*>(name))
    if (auto* t = dynamic_cast<TextView*>(w)) return t;
  return nullptr;
}
// A missing view gives a marker text instead of an empty one, so a failed lookup cannot pass for a
// view that is blank.
QString textOf(QWidget* in, const QString& name) {
  auto* t = textView(in, name);
  return t ? t->text() : QStringLiteral("<none>");
}

class ListTest : public HistoryFixture {};

// Wraps the real fetch and counts how often it is started. The counter is shared, so copies of the
// function held by the stream add to the same number the test reads.
struct CountingFetch {
  std::shared_ptr<int> reads = std::make_shared<int>(0);
  SummaryFetch fn() {
    auto counter = reads;
    return [counter](ObjectDatabase db) {
      ++*counter;
      return fetchSessionSummaries(std::move(db));
    };
  }
};

// Listening costs one read, and adding, renaming and removing cost one each, which makes four
// reads and four lists. Each step waits for its own list, so a list can be matched to the change
// that caused it.
TEST_F(ListTest, EveryStoreChangeGivesExactlyOneReadAndOneListUntilTheLastListenerGoes) {
  Session a = store(make("Loop one"));
  CountingFetch fetch;
  auto stream = watchSessionSummaries(db, fetch.fn());
  std::vector<std::vector<SessionSummary>> lists;
  auto sub = stream->listen([&](const std::vector<SessionSummary>& l) { lists.push_back(l); });
  ASSERT_TRUE(waitUntil([&] { return lists.size() == 1; }));
  EXPECT_EQ(*fetch.reads, 1);
  ASSERT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(lists[0][0].title, "Loop one");

  Session b = store(make("Loop two", InterviewType::technical, {}, {}, at(2026, 5, 2, 9, 0)));
  ASSERT_TRUE(waitUntil([&] { return lists.size() == 2; }));
  a.title = "Renamed";
  store(a);
  ASSERT_TRUE(waitUntil([&] { return lists.size() == 3; }));
  runTask(sessions(db).remove(b.isarId));
  ASSERT_TRUE(waitUntil([&] { return lists.size() == 4; }));
  // The wait above ends as soon as the fourth list is there. This pause gives a surplus fifth one
  // time to show up before the counts are checked.
  spin(150);
  EXPECT_EQ(lists.size(), 4u);
  EXPECT_EQ(*fetch.reads, 4);
  // Newest first, and each list is the state after its own change.
  ASSERT_EQ(lists[1].size(), 2u);
  EXPECT_EQ(lists[1][0].title, "Loop two");
  // "Loop one" starts on 1 May and "Loop two" on 2 May, so the renamed session sits at index 1.
  EXPECT_EQ(lists[2][1].title, "Renamed");
  ASSERT_EQ(lists[3].size(), 1u);

  // A second listener shares the stream; the watch ends only with the last one.
  std::vector<std::vector<SessionSummary>> other;
  // The second listener joins before the first leaves, so the number of listeners does not touch
  // zero in between, which would end the watch.
  auto sub2 = stream->listen([&](const std::vector<SessionSummary>& l) { other.push_back(l); });
  sub.cancel();
  store(make("Loop three"));
  ASSERT_TRUE(waitUntil([&] { return other.size() == 1; }));
  EXPECT_EQ(lists.size(), 4u);
  sub2.cancel();
  // Taken after the last cancel: the store that follows must leave this number as it is.
  const int readsBefore = *fetch.reads;
  store(make("Loop four"));
  spin(200);
  EXPECT_EQ(*fetch.reads, readsBefore);
  // Still one list, from "Loop three". Had the late listener also been given the current list on
  // joining, there would be two.
  EXPECT_EQ(other.size(), 1u);
}

// Commits that arrive while a read is running must queue their own reads rather than share one, so
// three commits after the first list still make four reads in all.
TEST_F(ListTest, ReadsRunOneAtATimeInNoticeOrderWithoutMerging) {
  CountingFetch fetch;
  auto stream = watchSessionSummaries(db, fetch.fn());
  std::vector<std::size_t> sizes;
  auto sub = stream->listen([&](const std::vector<SessionSummary>& l) { sizes.push_back(l.size()); });
  ASSERT_TRUE(waitUntil([&] { return sizes.size() == 1; }));
  // Three commits back to back, without waiting for the lists in between.
  std::vector<Session> burst(3, make("Burst"));
  // Spawned rather than run one by one, so the later puts do not wait for the earlier lists. The
  // three copies have not been stored yet and become three separate rows.
  for (Session& b : burst) engine::spawn(drop(sessions(db).put(b)));
  ASSERT_TRUE(waitUntil([&] { return sizes.size() == 4; }));
  spin(100);
  EXPECT_EQ(sizes.size(), 4u);
  EXPECT_EQ(*fetch.reads, 4);
  // Equal neighbours are allowed, because a read may already see later commits: 0, 2, 3, 3 is as
  // good as 0, 1, 2, 3. A list shorter than the one before it would mean reads finishing out of
  // order.
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  EXPECT_EQ(sizes.back(), 3u);
}

// The times sit on both sides of noon and of 17:00, where the greeting changes. A name of blanks
// alone counts as no name and drops the comma, and a tab ends the first word just as a space does.
TEST_F(ListTest, GreetingFollowsTheHourAndTheFirstWordOfTheName) {
  struct Case {
    int h, m;
    QString name, expected;
  } cases[] = {
      {11, 59, "Ada", "Good morning, Ada"},
      {12, 0, "  Ada   Lovelace ", "Good afternoon, Ada"},
      {16, 59, "", "Good afternoon"},
      {17, 0, "   ", "Good evening"},
      {0, 0, "Grace\tHopper", "Good morning, Grace"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(homeGreeting(c.name, QDateTime(QDate(2026, 1, 1), QTime(c.h, c.m))), c.expected) << c.h << ":" << c.m;
}

TEST_F(ListTest, FilterAndSearchPickTheCardsButNeverTheCounts) {
  store(make("ACME onsite", InterviewType::technical, {}, review(70), at(2026, 5, 4, 9, 0)));
  store(make("Screen", InterviewType::behavioral, QString("Acme Corp"), review(81), at(2026, 5, 3, 9, 0)));
  store(make(QString(), InterviewType::systemDesign, QString("Globex"), review(90), at(2026, 5, 2, 9, 0)));
  store(make("Retro", InterviewType::behavioral, {}, QString("{not json"), at(2026, 5, 1, 9, 0)));
  auto* page = new SessionsPage(db, &host);
  page->resize(host.size());
  host.show();
  ASSERT_TRUE(waitUntil([&] { return page->shown() == SessionsPage::Shown::list; }));
  // The session with broken JSON counts towards the total but not as reviewed. The average is (70
  // + 81 + 90) / 3 = 80.33, shown as 80.
  const QString counts = "4 total  ·  3 reviewed  ·  80 average";
  EXPECT_EQ(page->subtitle(), counts);

  struct Case {
    std::optional<InterviewType> filter;
    QString query;
    QStringList titles;
    SessionsPage::Shown shown;
    QString message;
  } cases[] = {
      {std::nullopt, "", {"ACME onsite", "Screen", "Untitled session", "Retro"}, SessionsPage::Shown::list, ""},
      {std::nullopt, "acme", {"ACME onsite", "Screen"}, SessionsPage::Shown::list, ""},
      {std::nullopt, "   ", {"ACME onsite", "Screen", "Untitled session", "Retro"}, SessionsPage::Shown::list, ""},
      {std::nullopt, "untitled", {}, SessionsPage::Shown::noMatch, "No sessions match your search."},
      {std::nullopt, " GLOB ", {"Untitled session"}, SessionsPage::Shown::list, ""},
      {InterviewType::behavioral, "", {"Screen", "Retro"}, SessionsPage::Shown::list, ""},
      {InterviewType::behavioral, "acme", {"Screen"}, SessionsPage::Shown::list, ""},
      {InterviewType::phoneCall, "", {}, SessionsPage::Shown::noneOfType, "No phone call sessions yet."},
      {InterviewType::phoneCall, "acme", {}, SessionsPage::Shown::noMatch, "No sessions match your search."},
  };
  for (const Case& c : cases) {
    // Filter and query are both set in every round, so nothing carries over from the case before.
    // The checks follow without a wait, which means the page must update within these calls.
    page->setFilter(c.filter);
    page->searchText().setText(c.query);
    QStringList titles;
    // Collected in the order the cards are shown, so the comparison covers newest first as well as
    // membership.
    for (SessionCard* card : page->shownCards()) titles << textOf(card, "title");
    EXPECT_EQ(titles, c.titles) << c.query.toStdString();
    EXPECT_EQ(page->shown(), c.shown) << c.query.toStdString();
    EXPECT_EQ(page->message(), c.message) << c.query.toStdString();
    EXPECT_EQ(page->subtitle(), counts);
  }
}

// Walks one page through no database, an empty one, one with sessions and finally another
// account's, and checks that heading, message and search box change with it.
TEST_F(ListTest, TheHeadingAndStatesFollowTheStore) {
  auto* page = new SessionsPage(nullptr, &host);
  EXPECT_EQ(page->shown(), SessionsPage::Shown::unavailable);
  EXPECT_EQ(page->subtitle(), "");
  // Asked relative to the page because the window is never shown in this test; plain isVisible
  // would be false whatever the page decided.
  EXPECT_FALSE(page->searchBox()->isVisibleTo(page));
  page->setDatabase(db);
  ASSERT_TRUE(waitUntil([&] { return page->shown() == SessionsPage::Shown::empty; }));
  EXPECT_EQ(page->message(), "No practice sessions yet.");
  EXPECT_EQ(page->subtitle(), "");
  EXPECT_FALSE(page->searchBox()->isVisibleTo(page));

  Session a = store(make("First", InterviewType::technical));
  // With nothing reviewed there is no average to give, so that part of the heading is left out
  // altogether.
  ASSERT_TRUE(waitUntil([&] { return page->subtitle() == "1 total  ·  0 reviewed"; }));
  // A review cached by the details page reaches the counts through the watch.
  a.evaluationJson = review(77);
  store(a);
  ASSERT_TRUE(waitUntil([&] { return page->subtitle() == "1 total  ·  1 reviewed  ·  77 average"; }));

  // An account switch hands over another database: the page follows it.
  auto first = page->stream();
  // Handing over the same database again must keep the running stream instead of starting a second
  // watch.
  page->setDatabase(db);
  EXPECT_EQ(page->stream(), first);
  ObjectDatabase other = runTask(openObjectStoreForUser(QString("acct-2")));
  Session b = make("Other account");
  // Written through this database directly, because store() writes to whatever currentDatabase()
  // returns.
  runTask(sessions(other).put(b));
  page->setDatabase(other);
  EXPECT_NE(page->stream(), first);
  // The heading last read "1 total  ·  1 reviewed  ·  77 average", so this wait cannot be met by
  // the first account's list.
  ASSERT_TRUE(waitUntil([&] { return page->subtitle() == "1 total  ·  0 reviewed"; }));
  ASSERT_EQ(page->shownCards().size(), 1u);
  EXPECT_EQ(textOf(page->shownCards()[0], "title"), "Other account");
}

// The key is always sent to another field, never to the page itself, so the shortcut has to work
// from anywhere in the window.
TEST_F(ListTest, ControlKFocusesTheSearchOnlyWhileTheListIsInFront) {
  store(make("Loop"));
  auto* other = new QLineEdit(&host);
  other->setGeometry(0, 0, 10, 10);
  auto* page = new SessionsPage(db, &host);
  // The page starts 20 px down, which leaves the 10 px field above it uncovered.
  page->setGeometry(0, 20, 1100, 740);
  host.show();
  // A widget only reports focus while its window is the active one.
  QApplication::setActiveWindow(&host);
  ASSERT_TRUE(waitUntil([&] { return page->shown() == SessionsPage::Shown::list; }));
  QWidget* search = page->searchBox()->editor();
  // Control or Meta alone triggers the shortcut. An added Shift makes it a different key
  // combination, and Alt or no modifier leaves K to the field.
  struct Case {
    Qt::KeyboardModifiers mods;
    bool focuses;
  } cases[] = {{Qt::ControlModifier, true},
               {Qt::MetaModifier, true},
               {Qt::ControlModifier | Qt::ShiftModifier, false},
               {Qt::AltModifier, false},
               {{}, false}};
  for (const Case& c : cases) {
    other->clear();
    // Focus goes back to the other field each round; otherwise a search focused by an earlier case
    // would make the next one look handled.
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }, 1000));
    QTest::keyClick(other, Qt::Key_K, c.mods);
    EXPECT_EQ(search->hasFocus(), c.focuses) << int(c.mods);
    // A handled key types nothing into the field it came through.
    if (c.focuses) {
      EXPECT_EQ(other->text(), "");
    }
  }

  // With a page route on top of the window, or the list hidden, the key goes where it was sent.
  auto* cover = new Route(Route::Kind::page, new QWidget);
  // Spawned and not run to its end, since the route has to stay up while the key is pressed.
  engine::spawn(drop(Navigator::of(&host)->push(cover)));
  ASSERT_TRUE(waitUntil([&] { return cover->isCurrent(); }));
  other->setFocus();
  QTest::keyClick(other, Qt::Key_K, Qt::ControlModifier);
  EXPECT_FALSE(search->hasFocus());
  cover->pop();
  // The cover must be gone before the page is hidden, or the last check could pass because of the
  // cover and say nothing about the hidden list.
  ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  page->hide();
  other->setFocus();
  QTest::keyClick(other, Qt::Key_K, Qt::ControlModifier);
  EXPECT_FALSE(search->hasFocus());
}

// Dates are formatted under a German default locale, where month names and the 24-hour clock would
// differ. The second time carries an offset of nine hours and must still read five past midnight,
// shown as 12:05 AM, not converted to the machine's zone.
TEST_F(ListTest, StampIsUsEnglishInTheTimesOwnZoneWhateverTheLocale) {
  const QLocale before;
  qputenv("LANG", "de_DE.UTF-8");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(formatSessionStamp(QDateTime(QDate(2025, 3, 5), QTime(16, 7))), "Mar 5, 2025 · 4:07 PM");
  EXPECT_EQ(formatSessionStamp(QDateTime(QDate(2025, 12, 25), QTime(0, 5), QTimeZone(3600 * 9))),
            "Dec 25, 2025 · 12:05 AM");
  EXPECT_EQ(formatSessionStamp(std::nullopt), "Date unavailable");
  // The default locale belongs to the whole process, so the saved one is put back for the tests
  // that follow.
  QLocale::setDefault(before);
}

TEST_F(ListTest, CardShowsItsSessionAndSwitchesLayoutAt720) {
  SessionSummary s;
  s.isarId = 7;
  s.title = "System loop";
  s.companyName = "Acme Corp";
  s.interviewType = InterviewType::systemDesign;
  s.startTime = at(2025, 3, 5, 16, 7);
  // One second short of an hour: the length is cut down to whole minutes, so the card says 59 and
  // not 60.
  s.endTime = s.startTime->addSecs(59 * 60 + 59);
  // The summary carries a timestamp in brackets and another after "at". The card drops both along
  // with the spaces left before the full stop, which leaves "Rushed."
  SessionCard card(
      db, s,
      EvaluationReport::tryParse(review(42, "needs_improvement", "Rushed  (2025-03-05T16:10:00Z) at 16:20:00Z .")));
  card.show();
  // The layout depends on the content width, and the card is 38 px wider than its content. A card
  // of 758 px therefore has 720 and is wide, while one of 757 has 719 and is compact. Both must
  // show the same texts.
  for (int content : {720, 719}) {
    card.resize(content + 38, 200);
    EXPECT_EQ(card.wideLayout(), content == 720);
    QStringList shown;
    for (QWidget* w : card.findChildren<QWidget*>())
      if (auto* t = dynamic_cast<TextView*>(w); t && t->isVisibleTo(&card)) shown << t->text();
    EXPECT_TRUE(shown.contains("ACME CORP"));
    EXPECT_TRUE(shown.contains("SYSTEM DESIGN"));
    EXPECT_TRUE(shown.contains("Mar 5, 2025 · 4:07 PM"));
    EXPECT_TRUE(shown.contains("59 min"));
    EXPECT_TRUE(shown.contains("42"));
    EXPECT_TRUE(shown.contains("NEEDS IMPROVEMENT"));
    EXPECT_TRUE(shown.contains("Rushed."));
  }

  // Without a report, a title, a company or times.
  SessionSummary bare;
  // A domain alone does not stand in for the company name, so the card has no company text at all.
  bare.companyDomain = "acme.com";
  SessionCard plain(db, bare, std::nullopt);
  EXPECT_EQ(textView(&plain, "company"), nullptr);
  EXPECT_EQ(textOf(&plain, "title"), "Untitled session");
  EXPECT_EQ(textOf(&plain, "stamp"), "Date unavailable");
  EXPECT_EQ(textOf(&plain, "length"), "0 min");
  EXPECT_EQ(textOf(&plain, "score"), "NO SCORE");
  EXPECT_EQ(textOf(&plain, "summary"), "No evaluation report for this session.");
  // A summary of one blank counts as missing, yet the report itself is there. The text therefore
  // differs from that of a card without a report.
  SessionCard empty(db, bare, EvaluationReport::tryParse(review(88, "strong", " ")));
  EXPECT_EQ(textOf(&empty, "summary"), "Evaluation complete. Open the session for the full review.");
  EXPECT_EQ(textOf(&empty, "band"), "STRONG");

  // A card handed another session of the same shape shows only the new texts; another shape too.
  auto shownTexts = [](SessionCard& c) {
    QStringList out;
    for (QWidget* w : c.findChildren<QWidget*>())
      if (auto* t = dynamic_cast<TextView*>(w); t && t->isVisibleTo(&c)) out << t->text();
    return out;
  };
  // Copied from the first session, so company, times and report are present again and only the
  // values differ. The bare session further down lacks them, which forces the card into another
  // shape.
  SessionSummary next = s;
  next.isarId = 8;
  next.title = "Other loop";
  next.companyName = "Globex";
  card.setData(db, next, EvaluationReport::tryParse(review(91, "strong", "Calm.")));
  QStringList texts = shownTexts(card);
  for (const char* t : {"GLOBEX", "Other loop", "91", "STRONG", "Calm."}) EXPECT_TRUE(texts.contains(t)) << t;
  for (const char* t : {"ACME CORP", "System loop", "42", "NEEDS IMPROVEMENT"}) EXPECT_FALSE(texts.contains(t)) << t;
  card.setData(db, bare, std::nullopt);
  EXPECT_EQ(textView(&card, "company"), nullptr);
  EXPECT_EQ(textOf(&card, "score"), "NO SCORE");
  EXPECT_EQ(textOf(&card, "title"), "Untitled session");
}

// Covers the way from a click to the details page, then an id that is not in the store.
TEST_F(ListTest, PressingACardOpensItsSessionAndAGoneSessionOpensNothing) {
  Session a = store(make("Open me"));
  auto* page = new SessionsPage(db, &host);
  page->resize(host.size());
  host.show();
  ASSERT_TRUE(waitUntil([&] { return page->shownCards().size() == 1; }));
  SessionCard* card = page->shownCards()[0];
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 30));
  ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() != nullptr; }));
  // The details page is searched for inside the route, so the test does not depend on how deeply
  // it is wrapped.
  auto* details = Navigator::of(&host)->top()->findChild<SessionDetailsPage*>();
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->session().title, "Open me");
  Navigator::of(&host)->top()->pop();
  ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));

  // No session has this id, so the call must come to its end without pushing a route. The pause
  // after it leaves time for a late one to appear.
  runTask(openSession(&host, db, a.isarId + 100));
  spin(50);
  EXPECT_EQ(Navigator::of(&host)->top(), nullptr);
}

// The placed cards stack top to bottom with 12 px between them, each as tall as its content asks.
void expectStacked(const std::vector<SessionCard*>& cards) {
  for (std::size_t i = 0; i < cards.size(); ++i) {
    EXPECT_EQ(cards[i]->height(), cards[i]->heightForWidth(cards[i]->width())) << i;
    if (i) {
      // QRect::bottom() is the last row inside the rectangle, hence the added 1: a card at y 0
      // with height 100 has bottom 99, and the next one starts at 99 + 1 + 12 = 112.
      EXPECT_EQ(cards[i]->y(), cards[i - 1]->geometry().bottom() + 1 + SessionListView::kSpacing) << i;
    }
  }
}

// Only rows near the viewport may own a card, while the listing itself stays complete. The test
// scrolls from end to end in both layouts, then checks that filtering and storing keep the
// existing card objects.
TEST_F(ListTest, ALongListHasCardsOnlyForTheRowsInViewAndKeepsThemAcrossChanges) {
  std::vector<Session> batch;
  for (int i = 0; i < 300; ++i) {
    // The remainders mix types, missing companies, missing reviews and summaries of one to nine
    // repeats, so the cards differ in height. Starts are an hour apart, which puts Session 299
    // first and Session 0 last.
    Session s = make(
        QString("Session %1").arg(i), kInterviewTypes[static_cast<std::size_t>(i % 5)],
        i % 3 ? std::optional<QString>("Acme") : std::nullopt,
        i % 4 ? std::optional<QString>(review(60 + i % 30, "mixed", QString("Note %1 ").arg(i).repeated(i % 9 + 1)))
              : std::nullopt,
        at(2026, 1, 1, 0, 0).addSecs(i * 3600));
    batch.push_back(std::move(s));
  }
  runTask(sessions(db).putAll(batch));
  auto* page = new SessionsPage(db, &host);
  page->resize(host.size());
  host.show();
  ASSERT_TRUE(waitUntil([&] { return page->shown() == SessionsPage::Shown::list; }));
  SessionListView* list = page->listView();
  EXPECT_EQ(page->listed().size(), 300u);
  QScrollBar* bar = list->verticalScrollBar();

  for (int width : {1100, 700}) {
    SCOPED_TRACE(width);
    host.resize(width, 760);
    page->resize(host.size());
    bar->setValue(0);
    spin(50);
    std::vector<SessionCard*> cards = page->shownCards();
    ASSERT_FALSE(cards.empty());
    // Far below the 300 rows listed; a card for every row would fail here.
    EXPECT_LT(list->cardCount(), 60);
    EXPECT_EQ(textOf(cards.front(), "title"), "Session 299");
    EXPECT_EQ(cards.front()->wideLayout(), width == 1100);
    for (std::size_t i = 0; i < cards.size(); ++i)
      EXPECT_EQ(textOf(cards[i], "title"), QString("Session %1").arg(299 - int(i)));
    expectStacked(cards);
    // The last card reaches past the lower edge, so no empty strip is left at the bottom of the
    // view.
    EXPECT_GT(cards.back()->geometry().bottom(), list->viewport()->height());

    // Scrolling to the end reaches the oldest session; heights met on the way settle the range.
    for (int k = 0; k < 20 && textOf(page->shownCards().back(), "title") != "Session 0"; ++k) {
      bar->setValue(bar->maximum());
      spin(10);
    }
    cards = page->shownCards();
    ASSERT_EQ(textOf(cards.back(), "title"), "Session 0");
    // At the very end the last card and the margin under it fit in the view, so nothing remains
    // cut off below.
    EXPECT_LE(cards.back()->geometry().bottom() + 1 + SessionListView::kBottom, list->viewport()->height());
    expectStacked(cards);
    EXPECT_LT(list->cardCount(), 60);
  }

  // A keystroke and a store change reuse the cards of the sessions still shown, unbuilt.
  bar->setValue(0);
  spin(50);
  // The pointers are kept to compare identity later: the same card with the same title view inside
  // it means that neither was rebuilt. Session 299 suits this because it is first before and after
  // the search.
  SessionCard* top = page->shownCards().front();
  TextView* topTitle = textView(top, "title");
  page->searchText().setText("session 29");
  ASSERT_EQ(page->listed().size(), 11u);  // 299..290 and 29
  EXPECT_EQ(page->shownCards().front(), top);
  EXPECT_EQ(textView(top, "title"), topTitle);
  EXPECT_EQ(page->listed().back()->title, "Session 29");
  expectStacked(page->shownCards());

  // Session 298 is second in the filtered list. Its new title still contains the query, so it
  // keeps its place and only its text changes.
  Session renamed = *stored(batch[298].isarId);
  renamed.title = "Session 29 renamed";
  store(renamed);
  ASSERT_TRUE(waitUntil([&] { return textOf(page->shownCards()[1], "title") == "Session 29 renamed"; }));
  EXPECT_EQ(page->shownCards().front(), top);
  EXPECT_EQ(textView(top, "title"), topTitle);
  EXPECT_EQ(page->subtitle().left(10), "300 total ");
}

// The list in both palettes and both layouts: every text reads, and a card's type, time and
// length are never cut while the card has room for them (they wrap onto a second line).
// The type filter keeps its pills on one row: at their own size when there is room, all shrunk
// by one factor to the width left beside the search box when there is not.
TEST_F(ListTest, TheTypePillsStayOnOneRowAndShrinkToFit) {
  store(make("ACME onsite", InterviewType::technical, {}, review(70)));
  auto* page = new SessionsPage(db, &host);
  host.show();
  const struct {
    int width;
    bool shrunk;
  } cases[] = {{1240, false}, {700, true}, {560, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    host.resize(c.width, 720);
    page->resize(host.size());
    ASSERT_TRUE(waitUntil([&] { return page->shown() == SessionsPage::Shown::list; }));
    spin(50);
    SegmentedPickerBase* picker = page->typePicker();
    const auto pills = picker->pills();
    ASSERT_EQ(pills.size(), 6);
    // The column is at most 960 wide; the pills end inside it.
    const int columnRight = page->searchBox()->mapTo(page, QPoint(0, 0)).x() + std::min(960, page->width() - 64);
    EXPECT_LE(pills.last()->mapTo(page, QPoint(pills.last()->width(), 0)).x(), columnRight + 1);
    // How much of its preferred width the first pill received. The others must come within 0.05 of
    // the same share, which leaves room for widths being whole pixels.
    const double factor = double(pills[0]->width()) / pills[0]->sizeHint().width();
    for (PillOption* pill : pills) {
      EXPECT_EQ(pill->y(), pills[0]->y()) << pill->spec().label.toStdString() << " wrapped";
      EXPECT_NEAR(double(pill->width()) / pill->sizeHint().width(), factor, 0.05) << pill->spec().label.toStdString();
    }
    if (c.shrunk)
      EXPECT_LT(factor, 0.98);
    else
      EXPECT_NEAR(factor, 1.0, 0.01);
    testing_support::keepPicture(host.grab().toImage(), QStringLiteral("history/filters_%1.png").arg(c.width));
  }
  // The search is one line: beside the wider key badge its placeholder is cut with an ellipsis,
  // never wrapped under itself.
  auto* edit = qobject_cast<QLineEdit*>(page->searchBox()->editor());
  ASSERT_NE(edit, nullptr) << "a one-line field";
  EXPECT_EQ(edit->placeholderText(), "Search past sessions...");
}

// The four sessions leave out a company, a title or a review in turn, so the placeholder texts are
// checked for contrast too.
TEST_F(ListTest, TheListReadsInBothPalettesAndCardsShowTheirWholeMetaLine) {
  store(make("ACME onsite", InterviewType::technical, QString("Acme Corp"),
             review(84, "strong", "Structured answers with clear trade-offs; quantify impact more.")));
  store(make("Behavioral screen", InterviewType::behavioral, QString("Globex"),
             review(58, "needs_improvement", "Stories lacked a result.")));
  store(make("Design loop", InterviewType::systemDesign, {}, review(71)));
  store(make(QString(), InterviewType::phoneCall));
  for (const AppPalette* pal : {&AppPalette::light(), &AppPalette::dark()}) {
    const QString tone = pal == &AppPalette::light() ? "light" : "dark";
    SCOPED_TRACE(tone.toStdString());
    // Set before the page is built, so its widgets are created under this palette. TearDown puts
    // the light one back.
    AppColors::setActive(*pal);
    QWidget frame;
    frame.resize(1100, 720);
    frame.setAutoFillBackground(true);
    QPalette qp = frame.palette();
    // The frame is painted in the palette's canvas colour, so contrast is measured against the
    // background that belongs to the texts.
    qp.setColor(QPalette::Window, pal->canvas);
    frame.setPalette(qp);
    auto* page = new SessionsPage(db, &frame);
    page->resize(frame.size());
    frame.show();
    ASSERT_TRUE(waitUntil([&] { return page->shownCards().size() == 4; }));
    for (int width : {1100, 700}) {
      SCOPED_TRACE(width);
      frame.resize(width, 720);
      page->resize(frame.size());
      spin(100);
      const QImage shot = frame.grab().toImage();
      testing_support::keepPicture(shot, QStringLiteral("history/sessions_%1_%2.png").arg(width).arg(tone));
      // The lower bound of 20 keeps the check from passing on a picture with hardly any text in
      // it.
      EXPECT_GE(testing_support::expectTextsReadable(&frame, shot), 20);
      // The compact card's divider is a quiet hairline on its card in either palette.
      for (SessionCard* card : page->shownCards()) {
        const QWidget* divider = card->findChild<QWidget*>(QStringLiteral("cardDivider"));
        // A card without a visible divider has no line to measure.
        if (!divider || !divider->isVisible()) continue;
        const QPoint mid = divider->mapTo(&frame, QPoint(divider->width() / 2, 0));
        const QColor line = shot.pixelColor(mid);
        // Six pixels below the line lies the card's own surface. Equal colours have a ratio of 1,
        // so a limit of 1.6 keeps the line faint.
        const QColor under = shot.pixelColor(mid + QPoint(0, 6));
        EXPECT_LT(testing_support::contrastRatio(line, under), 1.6) << line.name().toStdString() << " on "
                                                                     << under.name().toStdString();
      }
      for (SessionCard* card : page->shownCards())
        for (const char* part : {"type", "stamp", "length"}) {
          TextView* t = textView(card, part);
          ASSERT_NE(t, nullptr);
          EXPECT_FALSE(t->elided()) << t->text().toStdString() << " is cut";
          // Besides not being elided, each text must get its full preferred width, with one pixel
          // allowed for rounding.
          EXPECT_GE(t->width(), t->sizeHint().width() - 1) << t->text().toStdString();
        }
    }
  }
}

}  // namespace
