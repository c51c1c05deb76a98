// Microphone access as a session start asks it, and its dialog: when the dialog opens, what its
// re-check does, and that it survives being closed while a check is under way.
#include "onboarding_fixture.h"

#include "microphone_access.h"

#include "components/ui/dialog_close_button.h"
#include "components/ui/dialog_error.h"
#include "components/ui/premium_button.h"
#include "theme.h"

#include <QApplication>
#include <QDir>
#include <QTest>

using namespace onboarding_test;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// Gives each test a shown window whose Navigator carries the dialog. The base fixture is set up
// first and torn down last, so the window and its dialogs live entirely within it.
class MicrophoneAccessTest : public PermissionsFixture {
 protected:
  void SetUp() override {
    PermissionsFixture::SetUp();
    // The active palette is global, so each test starts from the light one whatever ran before.
    AppColors::setActive(AppPalette::light());
    window_ = std::make_unique<QWidget>();
    window_->resize(900, 700);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    window_.reset();
    PermissionsFixture::TearDown();
  }
  // Null when the navigator is empty or its top route is not a DialogRoute, because qobject_cast
  // passes null through.
  MicrophonePermissionDialog* dialog() {
    auto* route = qobject_cast<DialogRoute*>(Navigator::of(window_.get())->top());
    return route ? route->findChild<MicrophonePermissionDialog*>() : nullptr;
  }
  // Waits until the opening transition has finished, so that clicks land on a dialog at its final
  // place. ASSERT cannot be used in a function that returns a value, so after a timeout this may
  // return null and callers check for it.
  MicrophonePermissionDialog* shownDialog() {
    EXPECT_TRUE(waitUntil([&] {
      auto* route = qobject_cast<DialogRoute*>(Navigator::of(window_.get())->top());
      return route && route->transition() >= 1.0 && dialog();
    }));
    return dialog();
  }
  std::unique_ptr<QWidget> window_;
};

}  // namespace

TEST_F(MicrophoneAccessTest, PromptAsksTheSystemOnlyWhenUndecidedAndOpensTheDialogWhenBlocked) {
  enum class Channel { answers, missing, checkFails, requestFails };
  const struct Case {
    const char* what;
    Channel channel;
    // Answers are listed in call order. When the user declines, the first check says
    // notDetermined, the request answers false, and a second check says denied, which opens the
    // dialog.
    std::vector<Answer> checks;
    std::vector<Answer> requests;
    bool dialog;  // the dialog opens (the test closes it)
    int requestCalls;
  } cases[] = {
      {"authorized", Channel::answers, {Answer::of(states("authorized"))}, {}, false, 0},
      {"no handler: the start is not blocked", Channel::missing, {}, {}, false, 0},
      {"the check fails", Channel::checkFails, {Answer::error()}, {}, false, 0},
      {"undecided, the user allows",
       Channel::answers,
       {Answer::of(states("notDetermined"))},
       {Answer::of(true)},
       false,
       1},
      {"undecided, the prompt fails",
       Channel::requestFails,
       {Answer::of(states("notDetermined"))},
       {Answer::error()},
       false,
       1},
      {"undecided, refused but not denied",
       Channel::answers,
       {Answer::of(states("notDetermined"))},
       {Answer::of(false)},
       false,
       1},
      {"undecided, the user declines",
       Channel::answers,
       {Answer::of(states("notDetermined")), Answer::of(states("denied"))},
       {Answer::of(false)},
       true,
       1},
      {"restricted: no system prompt, the dialog at once",
       Channel::answers,
       {Answer::of(states("restricted"))},
       {},
       true,
       0},
  };
  for (const Case& c : cases) {
    // A new channel for each case starts the call counts at zero, so requestCalls can be compared
    // directly.
    ScriptedChannel channel;
    if (c.channel == Channel::missing) channel.remove();
    channel.answer("checkPermissions", c.checks);
    channel.answer("requestMicrophone", c.requests);
    // The prompt is started without waiting for its result. It stays open while the dialog is up,
    // and the test has to go on to click it closed.
    auto result = record(MicrophoneAccess::promptIfNeeded(window_.get()));
    if (c.dialog) {
      MicrophonePermissionDialog* d = shownDialog();
      ASSERT_NE(d, nullptr) << c.what;
      EXPECT_EQ(d->props().title, "Microphone access needed");
      EXPECT_EQ(d->props().width, 480);
      QTest::mouseClick(d->closeButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); })) << c.what;
    // The outer dereference reaches the optional, the inner one its value. A refusal that does not
    // read as denied still gives true: only the cases that open the dialog end with false.
    EXPECT_EQ(**result, !c.dialog) << c.what << ": closing the dialog answers false";
    EXPECT_EQ(channel.count("requestMicrophone"), c.requestCalls) << c.what;
    // The result can be there before the route has left the navigator. Waiting here keeps the next
    // case from finding the old dialog on top.
    EXPECT_TRUE(waitUntil([&] { return !Navigator::of(window_.get())->top(); })) << c.what;
  }
}

TEST_F(MicrophoneAccessTest, PromptForAViewThatIsGoneShowsNothing) {
  // The delay keeps the check pending while the page is deleted. The answer is denied, which would
  // open a dialog if the page still existed.
  channel_.answer("checkPermissions", {Answer::of(states("denied"), 50)});
  // A child of the window, so that it can go while the window and its navigator stay for the last
  // check.
  auto* page = new QWidget(window_.get());
  auto result = record(MicrophoneAccess::promptIfNeeded(page));
  delete page;
  ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
  EXPECT_FALSE(**result);
  // Leaves time for a dialog that would open only after the result.
  spin(50);
  EXPECT_EQ(Navigator::of(window_.get())->top(), nullptr);
}

TEST_F(MicrophoneAccessTest, IsAllowedIsFalseOnlyForDeniedOrRestricted) {
  const struct {
    Answer answer;
    bool allowed;
  } cases[] = {{Answer::of(states("denied")), false},       {Answer::of(states("restricted")), false},
               {Answer::of(states("notDetermined")), true}, {Answer::of(states("authorized")), true},
               {Answer::of(states(nullptr)), true},         {Answer::error(), true}};
  for (const auto& c : cases) {
    channel_.answer("checkPermissions", {c.answer});
    EXPECT_EQ(runTask(MicrophoneAccess::isAllowed()), c.allowed);
  }
  // With no handler there is nobody to ask, and that counts as allowed too.
  channel_.remove();
  EXPECT_TRUE(runTask(MicrophoneAccess::isAllowed()));
}

TEST_F(MicrophoneAccessTest, RecheckThatStaysDeniedShowsTheErrorAndAllowsAnotherTry) {
  // The first two answers are used up before the first re-check. That one gets the third, denied
  // after 150, and the second re-check gets the fourth, authorized.
  channel_.answer("checkPermissions", {Answer::of(states("denied")), Answer::of(states("denied")),
                                       Answer::of(states("denied"), 150), Answer::of(states("authorized"), 50)});
  channel_.answer("openSystemSettings", {Answer::of(true)});
  auto result = record(MicrophoneAccess::promptIfNeeded(window_.get()));
  MicrophonePermissionDialog* d = shownDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->errorLine()->isVisible());
  // Counted here because opening the dialog has already used some checks; only the increase
  // matters below.
  const int checksBefore = channel_.count("checkPermissions");

  QTest::mouseClick(d->settingsButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return channel_.count("openSystemSettings") == 1; }));
  EXPECT_EQ(channel_.arguments("openSystemSettings"), std::vector<std::string>{"microphone"});
  EXPECT_EQ(dialog(), d) << "the settings button leaves the dialog open";

  // Two clicks in a row: the button is busy after the first, so one check runs.
  QTest::mouseClick(d->recheckButton(), Qt::LeftButton);
  // These hold straight after the click, before the loop has delivered an answer. The 150 delay
  // keeps the check open for the two further tries.
  EXPECT_TRUE(d->checking());
  EXPECT_TRUE(d->recheckButton()->props().loading);
  EXPECT_FALSE(d->recheckButton()->isEnabled());
  QTest::mouseClick(d->recheckButton(), Qt::LeftButton);
  // The direct call goes past the disabled button, so recheck() itself must refuse to run while a
  // check is under way.
  d->recheck();
  ASSERT_TRUE(waitUntil([&] { return !d->checking(); }));
  EXPECT_EQ(channel_.count("checkPermissions"), checksBefore + 1);
  EXPECT_TRUE(d->errorLine()->isVisible());
  EXPECT_TRUE(d->errorLine()->message().startsWith("Microphone access still shows as off."));
  EXPECT_TRUE(d->recheckButton()->isEnabled());
  // A failed re-check does not end the prompt: its caller keeps waiting until the dialog closes.
  EXPECT_FALSE(result->has_value());

  // The next check finds it on: the error goes while checking, and the dialog closes with true.
  QTest::mouseClick(d->recheckButton(), Qt::LeftButton);
  // The old error is cleared on the click itself; the answer is still 50 away.
  EXPECT_FALSE(d->errorText().has_value());
  ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
  EXPECT_TRUE(**result);
}

TEST_F(MicrophoneAccessTest, DialogClosedDuringACheckIgnoresTheLateAnswer) {
  // The re-check gets the third answer, an authorized that arrives 200 later. If it were used, the
  // result would be true.
  channel_.answer("checkPermissions",
                  {Answer::of(states("denied")), Answer::of(states("denied")), Answer::of(states("authorized"), 200)});
  auto result = record(MicrophoneAccess::promptIfNeeded(window_.get()));
  // QPointer turns null when the dialog is destroyed, so the test can watch for that without
  // touching a dangling pointer.
  QPointer<MicrophonePermissionDialog> d = shownDialog();
  ASSERT_TRUE(d);
  QTest::mouseClick(d->recheckButton(), Qt::LeftButton);
  QTest::mouseClick(d->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
  EXPECT_FALSE(**result);
  EXPECT_TRUE(waitUntil([&] { return d.isNull(); }));
  // Longer than the answer's delay of 200, so the answer arrives within this wait.
  spin(300);  // the late answer finds the dialog gone
  EXPECT_EQ(Navigator::of(window_.get())->top(), nullptr);
}

// Saves one picture per palette for a person to look at; the test itself checks only that the
// dialog works and the files are written.
TEST_F(MicrophoneAccessTest, DialogLooksRightInBothPalettes) {
  const QString dir = testing_support::artifactsDir();
  QDir().mkpath(dir);
  for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
    // Set before the dialog is created, so that it is built with these colours.
    AppColors::setActive(*palette);
    channel_.answer("checkPermissions", {Answer::of(states("denied"))});
    auto result = record(MicrophoneAccess::promptIfNeeded(window_.get()));
    MicrophonePermissionDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    // A re-check that stays denied brings up the error line, so the picture shows the dialog with
    // its error.
    QTest::mouseClick(d->recheckButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d->errorLine()->isVisible(); }));
    spin(250);  // the card's height settles
    // Compares addresses, which works because the loop holds pointers to the very objects that
    // light() and dark() return.
    const bool dark = palette == &AppPalette::dark();
    EXPECT_TRUE(window_->grab().save(dir + (dark ? "/microphone_dialog_dark.png" : "/microphone_dialog_light.png")));
    QTest::mouseClick(d->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
  }
  // The loop ends on dark, and the palette outlives this test.
  AppColors::setActive(AppPalette::light());
}
