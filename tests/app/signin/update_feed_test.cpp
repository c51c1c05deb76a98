// A configured update feed: the shell's updater finds the newer version the dev stack offers and
// the program's own dialog shows it, as the update framework's interface would elsewhere.
#include "test_loop.h"

#include "components/ui/app_dialog.h"
#include "components/ui/navigator.h"
#include "components/update_dialog.h"
#include "main_window.h"
#include "update_check.h"

#include "dev_stack.h"

#include <engine/task.h>

#include <gtest/gtest.h>

#include <QWidget>

using testing_support::waitUntil;

namespace {

struct FeedCase {
  const char* offer;
  const char* title;
  const char* version;
};

}  // namespace

TEST(UpdateFeed, TheShellsAnnouncementReachesTheProgramsDialog) {
  for (const FeedCase c : {FeedCase{"required", "Update required", "2.0.0"},
                           FeedCase{"optional", "Update available", "1.1.0"}}) {
    SCOPED_TRACE(c.offer);
    qputenv("VANTRELLE_DEVSTACK_UPDATE", c.offer);
    devstack::DevStack stack;
    ASSERT_TRUE(stack.start());
    qunsetenv("VANTRELLE_DEVSTACK_UPDATE");

    shell::MainWindow window(shell::MainWindowOptions{
        std::make_unique<updater::FeedUpdater>(stack.baseUrl() + QStringLiteral("/v1/update")), {}});
    installUpdateAnnouncements(window.hostView()->messenger());
    new Navigator(window.hostView());
    auto* home = new QWidget(window.hostView());
    home->resize(900, 640);
    window.show();  // the launch ordering, which stays hidden
    window.show();
    home->show();
    home->lower();

    engine::spawn(checkForUpdate(home), "update check");
    UpdateDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<UpdateDialog*>()) != nullptr; }, 15000))
        << "the feed's newer version was announced to nobody";
    ASSERT_TRUE(waitUntil([&] { return dialog->card() != nullptr; }));
    EXPECT_EQ(dialog->card()->props().title, c.title);
    EXPECT_TRUE(dialog->card()->props().message.contains(c.version)) << dialog->card()->props().message.toStdString();
    delete home;
  }
}
