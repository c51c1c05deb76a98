// The account menu and avatar, and the update check with its dialog, on a scripted account, a
// scripted updater channel and native check, and a recording desktop opener.
#include "fake_account.h"
#include "test_loop.h"

#include "components/home/profile_avatar.h"
#include "components/home/topbar_profile_menu.h"
#include "components/ui/app_dialog.h"
#include "components/ui/dialog_close_button.h"
#include "components/ui/navigator.h"
#include "components/ui/premium_button.h"
#include "components/update_dialog.h"
#include "shell_open.h"
#include "theme.h"
#include "update_check.h"

#include <engine/method_channel.h>
#include <engine/task.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace signin_test;
using testing_support::artifactsDir;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

AccountUser person(std::optional<QString> name, QString email, std::optional<QString> photo = std::nullopt) {
  return AccountUser{"uid", std::move(email), std::move(name), std::move(photo), true};
}

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// A window with a navigator, as the program's root view gives the pages.
struct Window {
  Window() {
    root.resize(900, 640);
    new Navigator(&root);
    root.show();
  }
  QWidget root;
};

}  // namespace

// A name is trimmed before it counts: "   " falls through to the address and gives Z, while "
// émile " gives É, so the upper-casing must reach beyond ASCII.
TEST(AvatarInitial, NameFirstThenAddressThenAQuestionMark) {
  struct Case {
    std::optional<AccountUser> user;
    QString initial;
  } cases[] = {
      {std::nullopt, "?"},
      {person(std::nullopt, ""), "?"},
      {person("   ", ""), "?"},
      {person("   ", "zoe@example.org"), "Z"},
      {person("ada Lovelace", "zoe@example.org"), "A"},
      {person("  émile ", "zoe@example.org"), "É"},
      {person(std::nullopt, "bob@example.org"), "B"},
  };
  for (const Case& c : cases) EXPECT_EQ(avatarInitial(c.user), c.initial);
}

TEST(AvatarPhoto, OnlyHttpsAddressesAreFetchedAndAFailedLoadShowsTheInitial) {
  QStringList fetched;
  bool fail = false;
  // The loader is a program-wide setting that holds references to the two locals above, so it has
  // to be cleared before the test ends.
  setAvatarImageLoader([&](QUrl url) -> QCoro::Task<QImage> {
    fetched << url.toString();
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    if (fail) img = QImage();
    co_return img;
  });
  FakeAccount account;
  for (const char* refused :
       {"http://img.example/a.png", "file:///etc/passwd", "//img.example/a.png", "javascript:x", "https:///nohost"}) {
    account.current = person("Ada", "ada@example.org", QString::fromLatin1(refused));
    ProfileAvatar avatar(account, 40);
    EXPECT_FALSE(avatar.showsPhoto()) << refused;
  }
  // showsPhoto is also false while a load is under way, so only the empty list proves that none of
  // the five addresses was requested.
  EXPECT_TRUE(fetched.isEmpty());

  account.current = person("Ada", "ada@example.org", QStringLiteral("https://img.example/a.png"));
  ProfileAvatar shown(account, 40);
  EXPECT_TRUE(waitUntil([&] { return shown.showsPhoto(); }));
  fail = true;
  account.current = person("Ada", "ada@example.org", QStringLiteral("https://img.example/broken.png"));
  ProfileAvatar broken(account, 40);
  // showsPhoto is false both before and after a failed load, so there is no change to wait for;
  // the loop is run for a while instead.
  spin(20);
  EXPECT_FALSE(broken.showsPhoto());
  EXPECT_EQ(broken.initial(), "A");
  EXPECT_EQ(fetched, (QStringList{"https://img.example/a.png", "https://img.example/broken.png"}));
  setAvatarImageLoader({});
}

TEST(AccountMenu, TheRingFollowsHoverAndTheFlyoutNamesTheAccount) {
  FakeAccount account;  // outlives the window and its flyout
  Window w;
  account.current = person("  Ada Lovelace ", "ada@example.org");
  auto* menu =
      new TopbarProfileMenu(account, {}, FlyoutPlacement::topRight, TopbarProfileMenu::avatarTile(account), &w.root);
  menu->move(20, 560);
  menu->resize(28, 28);
  menu->show();
  auto* tile = qobject_cast<ProfileAvatar*>(menu->content());
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->ringAlpha(), 0);
  // The last point is (5, 5) inside a menu placed at (20, 560), hence (25, 565). The event is sent
  // directly, so the real pointer plays no part.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(25, 565));
  QCoreApplication::sendEvent(menu, &enter);
  // content() is asked again after each event, because hover may put another widget in the place
  // of the first tile.
  EXPECT_GT(qobject_cast<ProfileAvatar*>(menu->content())->ringAlpha(), 0);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(menu, &leave);
  EXPECT_EQ(qobject_cast<ProfileAvatar*>(menu->content())->ringAlpha(), 0);

  click(menu);
  ASSERT_TRUE(waitUntil([&] { return menu->flyout() != nullptr && menu->flyout()->isVisible(); }));
  AccountFlyoutRoute* flyout = menu->flyout();
  EXPECT_EQ(flyout->nameLine(), "Ada Lovelace");
  EXPECT_EQ(flyout->emailLine(), "ada@example.org");
  // Above the tile.
  EXPECT_LT(flyout->card()->geometry().bottom(), flyout->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))).y());
  QDir().mkpath(artifactsDir());
  w.root.grab().save(QDir(artifactsDir()).filePath("account_menu_flyout.png"));

  // Rebuilt on every notice while open: a name of spaces counts as none.
  account.setUser(person("   ", "ada@example.org"));
  // The address moves up to the name line, and the second line becomes nullopt so that it is not
  // shown twice. The flyout pointer taken before the notice stays in use.
  EXPECT_EQ(flyout->nameLine(), "ada@example.org");
  EXPECT_EQ(flyout->emailLine(), std::nullopt);
  EXPECT_EQ(flyout->avatar()->initial(), "A");
  account.setUser(std::nullopt);
  EXPECT_EQ(flyout->nameLine(), "");
  EXPECT_EQ(flyout->avatar()->initial(), "?");
}

TEST(AccountMenu, EachActionClosesTheFlyoutBeforeItRunsAndSignOutIsNotAwaited) {
  FakeAccount account;  // outlives the window and its flyout
  Window w;
  account.current = person("Ada", "ada@example.org");
  // Starts as true so that the check below fails both when the callback never runs and when it
  // finds the flyout open.
  bool flyoutOpenWhenSettingsRan = true;
  int settingsRuns = 0;
  // Declared before it is built because the callback captures it by reference and reads it only
  // when the action runs.
  TopbarProfileMenu* menu = nullptr;
  menu = new TopbarProfileMenu(
      account,
      [&] {
        ++settingsRuns;
        flyoutOpenWhenSettingsRan = menu->flyout() && menu->flyout()->isActive();
      },
      FlyoutPlacement::topRight, TopbarProfileMenu::avatarTile(account), &w.root);
  menu->setGeometry(20, 560, 28, 28);
  menu->show();

  click(menu);
  ASSERT_TRUE(waitUntil([&] { return menu->flyout() != nullptr; }));
  click(menu->flyout()->settingsAction());
  EXPECT_EQ(settingsRuns, 1);
  EXPECT_FALSE(flyoutOpenWhenSettingsRan);

  account.hold = true;  // a sign-out that never ends
  click(menu);
  // The flyout of the first opening may still exist while inactive, so a non-null pointer alone
  // would not show that the menu opened again.
  ASSERT_TRUE(waitUntil([&] { return menu->flyout() != nullptr && menu->flyout()->isActive(); }));
  // Closing may delete the flyout; a QPointer then turns null, which the check below accepts as
  // closed.
  QPointer<AccountFlyoutRoute> flyout = menu->flyout();
  click(flyout->signOutAction());
  // The request is still held here, so a flyout that is already closed shows that closing did not
  // wait for the answer.
  EXPECT_EQ(account.count("signOut"), 1);
  EXPECT_TRUE(!flyout || !flyout->isActive());
  // A failed sign-out is not shown.
  account.last->finish(std::make_exception_ptr(std::runtime_error("offline")));
  // Lets the resumed task finish with its error while the account and the window still exist.
  spin(20);
}

// ---- update check ---------------------------------------------------------------------------------

namespace {

native::UpdateInfo offer(bool required, QString notes, QString url = "https://vantrelle.test/download") {
  native::UpdateInfo info;
  info.version = "2.0.0";
  info.notes = std::move(notes);
  info.url = std::move(url);
  info.sizeBytes = 1;
  info.required = required;
  return info;
}

// The seams and the opener program are settings of the whole process, so TearDown puts them back;
// otherwise the next test could run this one's lambdas with a dead fixture behind them.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    opened = dir.filePath("opened.txt");
    const QString opener = dir.filePath("opener.sh");
    QFile f(opener);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each opened address is appended as a line of its own, and the file does not exist until the
    // first one, which openedUrls reads as an empty list.
    f.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(opened).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setShellOpenProgram(opener);
    home = new QWidget(&window.root);
    home->resize(900, 640);
    home->show();
    // A child made later stacks above its siblings, so home is lowered beneath what the window
    // already holds.
    home->lower();
  }
  void TearDown() override {
    setUpdateCheckSeams({});
    setShellOpenProgram("xdg-open");
  }
  // Scripts the channel (throws when it fails) and the native answer; counts native checks.
  void script(bool channelFails, std::optional<native::UpdateInfo> info, QString exe = "/opt/vantrelle/bin/vantrelle") {
    setUpdateCheckSeams({
        .checkInBackground = [channelFails](QWidget*) -> QCoro::Task<void> {
          // Thrown inside the coroutine, so the caller meets it on awaiting the task, not on
          // calling the seam.
          if (channelFails) throw engine::MissingPluginException("com.vantrelle/updater", "checkInBackground");
          co_return;
        },
        .checkUpdate = [this, info]() -> QCoro::Task<std::optional<native::UpdateInfo>> {
          ++nativeChecks;
          co_return info;
        },
        .executablePath = [exe] { return exe; },
    });
  }
  UpdateDialog* dialog() const { return window.root.findChild<UpdateDialog*>(); }
  QStringList openedUrls() const {
    QFile f(opened);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  Window window;
  QWidget* home = nullptr;
  QTemporaryDir dir;
  QString opened;
  int nativeChecks = 0;
};

}  // namespace

TEST_F(UpdateCheckTest, TheChannelDecidesWhetherTheProgramLooksItself) {
  // The first case offers a required update on purpose: if the native check were consulted after
  // the channel succeeded, the count would be 1 and a dialog could appear.
  struct Case {
    bool channelFails;
    std::optional<native::UpdateInfo> info;
    int nativeChecks;
    bool dialog;
  } cases[] = {
      {false, offer(true, ""), 0, false},  // the shell's updater is in charge
      {true, std::nullopt, 1, false},      // current version
      {true, offer(false, "Faster."), 1, true},
  };
  for (const Case& c : cases) {
    nativeChecks = 0;
    script(c.channelFails, c.info);
    bool done = false;
    // The values are passed as arguments because parameters are kept in the coroutine's frame,
    // whereas captures live in the lambda object, a temporary that is gone after this statement.
    engine::spawn([](QWidget* h, bool* d) -> QCoro::Task<void> {
      co_await checkForUpdate(h);
      *d = true;
    }(home, &done));
    // With a dialog up the check may still be waiting for it, so done alone cannot end this wait.
    ASSERT_TRUE(waitUntil([&] { return done || dialog(); }));
    spin(50);
    EXPECT_EQ(nativeChecks, c.nativeChecks);
    EXPECT_EQ(dialog() != nullptr, c.dialog);
    if (dialog()) {
      // "Later"; a press during the entrance on a busy machine may come too early, so press again.
      bool closed = false;
      for (int i = 0; i < 10 && !closed; ++i) {
        if (dialog()) click(dialog()->card()->props().actions.front());
        closed = waitUntil([&] { return done && !dialog(); }, 1000);
      }
      ASSERT_TRUE(closed) << "dialog " << (dialog() != nullptr) << " visible " << (dialog() && dialog()->isVisible())
                          << " count " << window.root.findChildren<UpdateDialog*>().size() << " done " << done;
    }
  }
}

TEST_F(UpdateCheckTest, TheMarkerBesideTheExecutablesFolderSuppressesEveryCheck) {
  // Off Windows the backslash is an ordinary character in a file name. The folder
  // "/opt/vantrelle/bin" plus "\AppxManifest.xml" therefore names a file in /opt/vantrelle, beside
  // bin and not in it.
  EXPECT_EQ(updateMarkerPath("/opt/vantrelle/bin/vantrelle"), "/opt/vantrelle/bin\\AppxManifest.xml");
  QDir(dir.path()).mkpath("bin");
  QFile marker(dir.path() + "/bin\\AppxManifest.xml");
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  bool channelAsked = false;
  setUpdateCheckSeams({.checkInBackground = [&](QWidget*) -> QCoro::Task<void> {
                         channelAsked = true;
                         co_return;
                       },
                       .checkUpdate = {},
                       .executablePath = [this] { return dir.path() + "/bin/vantrelle"; }});
  testing_support::runTask(checkForUpdate(home));
  EXPECT_FALSE(channelAsked);
}

TEST_F(UpdateCheckTest, ARequiredUpdateWithoutNotesCanOnlyBeDownloaded) {
  script(true, offer(true, ""));
  engine::spawn(checkForUpdate(home));
  ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
  spin(300);
  AppDialog* card = dialog()->card();
  EXPECT_EQ(card->props().title, "Update required");
  EXPECT_EQ(card->props().message,
            "This version of Vantrelle (1.0.45) is no longer supported. Install version 2.0.0 to keep using it.");
  // Empty notes give no body at all, while the single space in the next test does: the notes are
  // tested for emptiness without trimming.
  EXPECT_EQ(card->props().body, nullptr);
  ASSERT_EQ(card->props().actions.size(), 1u);
  EXPECT_FALSE(card->closeButton()->hasOnPressed());
  QDir().mkpath(artifactsDir());
  window.root.grab().save(QDir(artifactsDir()).filePath("update_required.png"));

  // Neither a click outside nor Escape closes it.
  QTest::mouseClick(window.root.findChild<DialogRoute*>(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClick(window.root.findChild<DialogRoute*>(), Qt::Key_Escape);
  // Gives a closing transition time to end, so a dialog still found here was really left open.
  spin(300);
  ASSERT_NE(dialog(), nullptr);
  click(card->props().actions.front());
  ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
  EXPECT_EQ(openedUrls(), QStringList{"https://vantrelle.test/download"});
}

TEST_F(UpdateCheckTest, NotesOfASpaceStillShowAndADownloadThatIsNotHttpsOpensNothingButCloses) {
  for (const char* url :
       {"http://vantrelle.test/download", "file:///tmp/x", "/usr/bin/xterm", "vantrelle.test/dl", ""}) {
    script(true, offer(false, " ", QString::fromLatin1(url)));
    engine::spawn(checkForUpdate(home));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    AppDialog* card = dialog()->card();
    EXPECT_EQ(card->props().title, "Update available");
    ASSERT_NE(card->props().body, nullptr);
    EXPECT_NE(card->props().body->findChild<QLabel*>("UpdateNotes"), nullptr);
    EXPECT_FALSE(card->props().message.contains("Applications"));
    ASSERT_EQ(card->props().actions.size(), 2u);
    spin(250);                            // the entry transition
    click(card->props().actions.back());  // "Download"
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; })) << url;
  }
  // The opener is a separate process and may write late, so absence is checked only after a pause,
  // and once for all five addresses because the file gathers every opening.
  spin(100);
  EXPECT_TRUE(openedUrls().isEmpty());
}

TEST_F(UpdateCheckTest, AHomeScreenGoneBeforeTheAnswerGetsNoDialog) {
  std::shared_ptr<Pending> answer = std::make_shared<Pending>();
  setUpdateCheckSeams({.checkInBackground = [](QWidget*) -> QCoro::Task<void> {
                         // The throw always comes first; the co_return after it is there because a
                         // lambda without one would not be a coroutine.
                         throw std::runtime_error("no updater");
                         co_return;
                       },
                       .checkUpdate = [answer]() -> QCoro::Task<std::optional<native::UpdateInfo>> {
                         PendingAwaiter a{answer};
                         co_await a;
                         co_return offer(false, "x");
                       },
                       .executablePath = [] { return QStringLiteral("/opt/vantrelle/bin/vantrelle"); }});
  bool done = false;
  engine::spawn([](QWidget* h, bool* d) -> QCoro::Task<void> {
    co_await checkForUpdate(h);
    *d = true;
  }(home, &done));
  // Brings the check to the held native answer; deleting home earlier would test another path.
  spin(20);
  // Deleting a child also removes it from root, so the window does not delete it again. The
  // suspended check was given the old pointer and must notice that the widget is gone before using
  // it.
  delete home;
  home = nullptr;
  answer->finish();
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(dialog(), nullptr);
}
