// The history page in a real window on a private X display, over a database of 50 sessions, driven
// with real pointer and key events: the list, a search, a card opened, a rename, an export to PDF
// read back by pdftoppm, and screenshots of the screen in the light and the dark palette.
#include "history_fixture.h"

#include "components/post_sessions/session_card.h"
#include "components/post_sessions/session_details_page.h"
#include "components/post_sessions/session_list_view.h"
#include "components/post_sessions/sessions_page.h"
#include "components/ui/glass_button.h"
#include "components/ui/menu_flyout.h"
#include "components/ui/premium_text_box.h"
#include "file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>

namespace {

using namespace history_test;

bool run(const QString& program, const QStringList& args) { return QProcess::execute(program, args) == 0; }

// A real click at the centre of a widget, through the X server.
bool click(QWidget* w) {
  const QPoint at = w->mapToGlobal(w->rect().center());
  return run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// The whole screen as the X server shows it.
QImage screenshot(const QString& name) {
  const QString path = QDir(testing_support::artifactsDir() + "/history").filePath(name);
  QDir().mkpath(QFileInfo(path).path());
  // Let the last changes reach the screen first.
  spin(300);
  EXPECT_TRUE(run("import", {"-window", "root", path}));
  return QImage(path);
}

// How many distinct colours a picture holds: a blank or one-colour screen has a handful.
int colours(const QImage& image) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) seen.insert(image.pixel(x, y));
  return seen.size();
}

class ProgramHistoryTest : public HistoryFixture {
 protected:
  void TearDown() override {
    window.reset();
    HistoryFixture::TearDown();
  }
  void seed() {
    std::vector<Session> batch;
    const QStringList companies{"Acme", "Globex", "Initech", "Umbrella", "Hooli"};
    for (int i = 0; i < 50; ++i) {
      Session s =
          make(QString("Round %1").arg(i + 1), kInterviewTypes[static_cast<std::size_t>(i % 5)], companies[i % 5],
               i % 3 ? std::optional<QString>(
                           review(55 + i % 40, i % 2 ? "strong" : "mixed", "Clear structure; tie answers to results."))
                     : std::nullopt,
               at(2026, 3, 1, 9, 0).addSecs(i * 86400L));
      s.id = QString("s-%1").arg(i + 1);
      SpeakerNode q, a;
      q.speaker = Speaker::interviewer;
      q.text = "Tell me about a project you led.";
      a.speaker = Speaker::candidate;
      a.text = "I led the move of our billing system to events, with a team of four.";
      s.transcript = Transcript{std::vector<SpeakerNode>{q, a}};
      batch.push_back(std::move(s));
    }
    runTask(sessions(db).putAll(batch));
  }

  SessionsPage* showPage() {
    window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    window->setAutoFillBackground(true);
    QPalette qp = window->palette();
    qp.setColor(QPalette::Window, AppColors::active().canvas);
    window->setPalette(qp);
    auto* page = new SessionsPage(db, window.get());
    page->resize(window->size());
    window->show();
    window->activateWindow();
    EXPECT_TRUE(
        waitUntil([&] { return page->shown() == SessionsPage::Shown::list && window->isActiveWindow(); }, 10000));
    spin(300);  // the window manager places the window
    return page;
  }
  SessionDetailsPage* details() {
    Route* top = Navigator::of(window.get())->top();
    return top ? top->findChild<SessionDetailsPage*>() : nullptr;
  }

  std::unique_ptr<QWidget> window;
};

TEST_F(ProgramHistoryTest, SearchOpenRenameAndExportAsAUserWould) {
  seed();
  SessionsPage* page = showPage();
  EXPECT_EQ(page->subtitle(), "50 total  ·  33 reviewed  ·  71 average");
  EXPECT_EQ(page->listed().size(), 50u);
  EXPECT_LT(page->listView()->cardCount(), 30);
  QImage list = screenshot("program_sessions_light.png");
  EXPECT_GT(colours(list), 20);

  // A search typed into the box with the keyboard.
  ASSERT_TRUE(click(page->searchBox()));
  ASSERT_TRUE(waitUntil([&] { return page->searchBox()->editor()->hasFocus(); }));
  ASSERT_TRUE(run("xdotool", {"type", "--delay", "20", "round 4"}));
  ASSERT_TRUE(waitUntil([&] { return page->searchText().text() == "round 4"; }));
  // Round 4 and Round 40 to 49, newest first.
  ASSERT_EQ(page->listed().size(), 11u);
  EXPECT_EQ(page->listed().front()->title, "Round 49");
  screenshot("program_search_light.png");

  // The newest match opened with a click.
  SessionCard* card = page->shownCards().front();
  ASSERT_TRUE(click(card));
  ASSERT_TRUE(waitUntil([&] { return details() != nullptr; }));
  SessionDetailsPage* open = details();
  EXPECT_EQ(open->session().title, "Round 49");
  spin(400);  // the page's entry

  // Renamed in place: a click on the title, the new name typed, Enter.
  ASSERT_TRUE(click(open->titleEditor()->shownTitle()));
  ASSERT_TRUE(waitUntil([&] { return open->titleEditor()->editing() && open->titleEditor()->field()->hasFocus(); }));
  ASSERT_TRUE(run("xdotool", {"key", "ctrl+a"}));
  ASSERT_TRUE(run("xdotool", {"type", "--delay", "20", "Final round"}));
  ASSERT_TRUE(run("xdotool", {"key", "Return"}));
  const objectdb::Id id = open->session().isarId;
  ASSERT_TRUE(waitUntil([&] { return stored(id)->title == "Final round"; }));
  screenshot("program_details_light.png");

  // Exported as PDF through the Export menu; the save dialog's answer is queued.
  const QString pdf = dir.filePath("final.pdf");
  queueFileDialogAnswer(pdf);
  ASSERT_TRUE(click(open->exportButton()));
  MenuFlyoutRoute* flyout = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (flyout = dynamic_cast<MenuFlyoutRoute*>(Navigator::of(window.get())->top())); }));
  spin(300);
  ASSERT_NE(flyout->row("PDF"), nullptr);
  ASSERT_TRUE(click(flyout->row("PDF")));
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(pdf); }, 20000));
  const QString prefix = QDir(testing_support::artifactsDir() + "/history").filePath("program_export");
  ASSERT_TRUE(run("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, prefix}));
  QImage exported(prefix + ".png");
  ASSERT_FALSE(exported.isNull());
  EXPECT_GT(colours(exported), 2);

  // Back on the list the search still stands: the renamed session no longer matches it, and a
  // search for its new name finds it.
  Navigator::of(window.get())->top()->pop();
  ASSERT_TRUE(waitUntil([&] { return details() == nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return page->listed().size() == 10u; }));
  EXPECT_EQ(page->listed().front()->title, "Round 48");
  page->searchText().setText("final");
  ASSERT_EQ(page->shownCards().size(), 1u);
  EXPECT_EQ(page->shownCards().front()->summary().title, "Final round");
}

TEST_F(ProgramHistoryTest, TheListAndTheDetailsInTheDarkPalette) {
  seed();
  AppColors::setActive(AppPalette::dark());
  SessionsPage* page = showPage();
  QImage list = screenshot("program_sessions_dark.png");
  EXPECT_GT(colours(list), 20);
  // The page's own canvas is dark where no card is.
  EXPECT_LT(list.pixelColor(window->mapToGlobal(QPoint(8, 8))).lightness(), 80);
  ASSERT_TRUE(click(page->shownCards().front()));
  ASSERT_TRUE(waitUntil([&] { return details() != nullptr; }));
  spin(400);
  screenshot("program_details_dark.png");
}

}  // namespace
