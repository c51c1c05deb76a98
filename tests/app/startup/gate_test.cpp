// The sign-in gate keeps its page across account notifications and swaps it on sign-in,
// sign-out and a palette change; a fake account with the account state's surface drives it.
#include "my_app.h"
#include "startup_background.h"
#include "test_loop.h"
#include "theme.h"

#include <engine/change_notifier.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QLabel>
#include <QPointer>

namespace {

struct FakeAccount : engine::ChangeNotifier {
  bool hasUser = false;
  bool verified = true;
  void set(bool user, bool emailVerified) {
    hasUser = user;
    verified = emailVerified;
    notifyListeners();
  }
};

class Gate : public ::testing::Test {
 protected:
  Gate()
      : gate(
            account, [this] { return gateOutcome(account.hasUser, account.verified); },
            [this] {
              ++signInBuilds;
              return new QLabel("sign-in");
            },
            [this] {
              ++homeBuilds;
              return new QLabel("home");
            }) {}

  QString shown() const { return gate.page() ? static_cast<QLabel*>(gate.page())->text() : QString(); }

  FakeAccount account;
  int signInBuilds = 0;
  int homeBuilds = 0;
  SignInGate gate;
};

TEST(GateOutcome, HomeOnlyForAVerifiedUser) {
  EXPECT_EQ(gateOutcome(false, true), GateOutcome::signIn);
  EXPECT_EQ(gateOutcome(false, false), GateOutcome::signIn);
  EXPECT_EQ(gateOutcome(true, false), GateOutcome::signIn);
  EXPECT_EQ(gateOutcome(true, true), GateOutcome::home);
}

TEST_F(Gate, KeepsThePageWhileTheOutcomeAndPaletteStayAndSwapsOnChange) {
  EXPECT_EQ(shown(), "sign-in");
  QPointer<QWidget> signIn = gate.page();

  // A token refresh, then an unverified account: still the same sign-in page, form and all.
  account.notifyListeners();
  account.set(true, false);
  EXPECT_EQ(gate.page(), signIn.data());
  EXPECT_EQ(signInBuilds, 1);

  account.set(true, true);
  EXPECT_EQ(shown(), "home");
  QPointer<QWidget> home = gate.page();
  account.notifyListeners();
  EXPECT_EQ(gate.page(), home.data()) << "a token refresh keeps the home screen";
  gate.setPalette(AppColors::active());
  EXPECT_EQ(gate.page(), home.data()) << "the same palette keeps it too";

  gate.setPalette(&AppColors::active() == &AppPalette::dark() ? AppPalette::light() : AppPalette::dark());
  EXPECT_EQ(shown(), "home");
  EXPECT_NE(gate.page(), home.data()) << "a new palette builds a new home screen";
  EXPECT_EQ(homeBuilds, 2);

  account.set(false, true);
  EXPECT_EQ(shown(), "sign-in");
  EXPECT_EQ(signInBuilds, 2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(home.isNull()) << "the replaced page is gone";
}

TEST_F(Gate, APaletteChangeKeepsTheSignInPage) {
  QPointer<QWidget> signIn = gate.page();
  gate.setPalette(AppPalette::dark());
  gate.setPalette(AppPalette::light());
  EXPECT_EQ(gate.page(), signIn.data());
  EXPECT_EQ(signInBuilds, 1);
}

}  // namespace

// The core's load waits for the root's first frame, and that wait may begin after the frame was
// painted: it must not wait for another frame that nothing asks for.
TEST(FirstFrame, AWaitBegunAfterTheFirstPaintEndsAtOnceAndOneBegunBeforeEndsWithIt) {
  QWidget painted;
  painted.resize(120, 80);
  watchFirstFrame(&painted);
  painted.show();
  testing_support::spin(300);  // painted and flushed; nothing asks for another frame
  QElapsedTimer clock;
  clock.start();
  testing_support::runTask(afterFirstPaint(&painted, 5000));
  EXPECT_LT(clock.elapsed(), 1000) << "waited for a frame after the first";

  QWidget later;
  later.resize(120, 80);
  watchFirstFrame(&later);
  QTimer::singleShot(200, &later, [&later] { later.show(); });
  clock.restart();
  testing_support::runTask(afterFirstPaint(&later, 5000));
  EXPECT_GE(clock.elapsed(), 200) << "ended before the widget was shown";
  EXPECT_LT(clock.elapsed(), 2000);
}
