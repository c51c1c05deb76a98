// The sign-in page, its form and the verification view on a scripted account: the check orders,
// what is sent, the busy states, what a failure keeps, and requests that outlive their view.
#include "fake_account.h"
#include "test_loop.h"
#include "accessible_tree.h"
#include "picture_probes.h"
#include "screen_probes.h"

#include "app_dirs.h"
#include "auth_state.h"
#include "components/auth/auth_backdrop.h"
#include "components/auth/auth_controls.h"
#include "components/auth/auth_form.h"
#include "components/auth/auth_page.h"
#include "components/auth/auth_style.h"
#include "components/auth/brand_panel.h"
#include "components/auth/verify_email.h"
#include "components/ui/brand_glyph.h"
#include "components/ui/pressable.h"
#include "components/ui/text_view.h"
#include "components/window/window_drag_area.h"
#include "object_store.h"
#include "model/settings_writer.h"
#include "oauth.h"
#include "theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QTest>

using namespace signin_test;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// Types through key events on the field's inner line edit, so text arrives by the same route as a
// person's typing. The assertion ends this helper alone: after a failure the calling test runs on.
void type(AuthField* field, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(field->editor());
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  // With the old text selected, the first key replaces it; without this, typing into a filled
  // field would add to what is there.
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

void pressEnter(AuthField* field) { QTest::keyClick(field->editor(), Qt::Key_Return); }

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// Wraps the error as a pointer because a held request is ended with one. The message is empty by
// default, so a sentence the form then shows must have been chosen from the code.
std::exception_ptr accountError(const char* code, const char* message = "") {
  return std::make_exception_ptr(cloud::AuthException(QString::fromLatin1(code), QString::fromLatin1(message)));
}

// The closing false is what makes the page show the verification view. A null address is allowed
// and gives the wording without one.
AccountUser unverified(QString email = QStringLiteral("new@example.org")) {
  return AccountUser{QStringLiteral("uid-1"), std::move(email), QStringLiteral("Ada Lovelace"), std::nullopt, false};
}

// Each test gets its own account and a shown page. The account answers at once unless a test sets
// hold, in which case the request waits in account.last until finish is called on it.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The active palette is shared by the whole process, so it is set before the page is built,
    // whatever an earlier test left behind.
    AppColors::setActive(AppPalette::light());
    page = std::make_unique<AuthPage>(account);
    page->resize(1240, 820);
    page->show();
    spin(30);  // laid out, as before any click a person can make
  }
  // Asks the page each time. Switching modes or changing the user can replace the form, so a
  // pointer kept across such a step may dangle.
  AuthForm* form() const { return page->form(); }
  // Expects a page in sign-in mode: the toggle flips the mode, so a second call would lead back
  // and fail the assertion. The spin lets the new form be laid out before it is clicked.
  void toSignUp() {
    page->toggleView();
    spin(30);
    ASSERT_TRUE(form()->signUp());
  }

  // Declared before the page so that it is destroyed after it; the page works on this account for
  // as long as it exists.
  FakeAccount account;
  std::unique_ptr<AuthPage> page;
};

}  // namespace

TEST(EmailRule, TheShapeTheFormAccepts) {
  struct Case {
    QString text;
    bool valid;
  } cases[] = {
      {"a@b.c", true},
      {"a@b.c.d", true},
      {"first.last+tag@sub.example.org", true},
      {"a@b", false},
      {"a b@c.d", false},
      {"@b.c", false},
      {"a@@b.c", false},
      {"a@.b", false},
      {"a@b.", false},
      {" a@b.c", false},  // the form trims first; the rule itself takes the text as it is
      {"a@b.c\n", false},
      {QStringLiteral("a\u00A0b@c.d"), false},
      {QStringLiteral("a@b\u2003c.d"), false},
      {QStringLiteral("a@b.c\uFEFF"), false},
      {"", false},
  };
  // The rows with U+00A0, U+2003 and U+FEFF hold the rule to more than ASCII white space, and the
  // one ending in a line feed catches a pattern whose end anchor tolerates a final newline.
  for (const Case& c : cases) EXPECT_EQ(isValidEmail(c.text), c.valid) << c.text.toStdString();
}

// Rows with two faults show which check wins: a blank last name with the address "bad" reports the
// name. Spaces alone count as empty, while spaces around a good address do not spoil it.
TEST_F(FormTest, TheDetailsStepChecksNamesThenAddressThenItsShapeAndSendsNothing) {
  toSignUp();
  struct Case {
    QString first, last, email;
    std::optional<QString> message;
  } cases[] = {
      {"", "Lovelace", "", "Enter your first and last name."},
      {"Ada", "   ", "bad", "Enter your first and last name."},
      {"Ada", "Lovelace", "   ", "Enter an email."},
      {"Ada", "Lovelace", "ada@example", "Enter a valid email address."},
      {"Ada", "Lovelace", "  ada@example.org  ", std::nullopt},
  };
  // The accepted row has to stay last. It moves the form to step 1 and nothing in the loop leads
  // back, so a refused row after it would find the wrong step.
  for (const Case& c : cases) {
    form()->firstName().setText(c.first);
    form()->lastName().setText(c.last);
    form()->email().setText(c.email);
    form()->next();
    EXPECT_EQ(form()->message(), c.message) << c.email.toStdString();
    EXPECT_EQ(form()->step(), c.message ? 0 : 1);
  }
  EXPECT_TRUE(account.calls.empty());
  EXPECT_EQ(form()->stepBar()->caption(), "STEP 2 OF 2");
  EXPECT_EQ(form()->titleView()->text(), "Pick a password");
}

// The order is missing address or password, then the address's shape, then the names. With "a@b"
// and both names empty the shape is reported, the reverse of the details step, where names come
// first.
TEST_F(FormTest, SubmitChecksInItsOrderInBothModes) {
  struct Case {
    bool signUp;
    QString email, password, first, last;
    QString message;
  } cases[] = {
      {false, "", "secret", "", "", "Enter an email and password."},
      {false, "a@b.c", "", "", "", "Enter an email and password."},
      {false, "a@b", "secret", "", "", "Enter a valid email address."},
      {true, "a@b.c", "", "Ada", "Lovelace", "Enter an email and password."},
      {true, "a@b", "secret", "", "", "Enter a valid email address."},
      {true, "a@b.c", "secret", "Ada", " ", "Enter your first and last name."},
  };
  for (const Case& c : cases) {
    // Toggles when the row's mode differs from the form's, which happens once as the rows are
    // grouped by mode. The toggle yields a new form, so the fields are filled afterwards.
    if (form()->signUp() != c.signUp) page->toggleView();
    form()->email().setText(c.email);
    form()->password().setText(c.password);
    form()->firstName().setText(c.first);
    form()->lastName().setText(c.last);
    // Called directly, without going through next(), so the sign-up rows show that submit checks
    // the names itself and does not rely on the details step.
    form()->submit();
    EXPECT_EQ(form()->message(), c.message) << c.email.toStdString() << "/" << c.password.toStdString();
    EXPECT_FALSE(form()->busy());
  }
  EXPECT_TRUE(account.calls.empty());
}

TEST_F(FormTest, SignInSendsTheTrimmedAddressAndThePasswordAsTypedOnceWhileBusy) {
  // Keeps the request unanswered, so the busy state lasts until the test ends it.
  account.hold = true;
  type(form()->emailField(), "  ada@example.org ");
  type(form()->passwordField(), "  pass word  ");
  pressEnter(form()->passwordField());
  // The second Enter and the click both fall in the busy time; the single recorded call shows that
  // neither the keyboard nor the pill can send again.
  pressEnter(form()->passwordField());
  click(form()->primaryPill());
  ASSERT_EQ(account.calls.size(), 1u);
  EXPECT_EQ(account.calls[0].name, "signIn");
  EXPECT_EQ(account.calls[0].args, (QStringList{"ada@example.org", "  pass word  "}));

  // Busy: the main pill spins without an action, the browser pill is still but inert, links too.
  EXPECT_TRUE(form()->primaryPill()->isLoading());
  EXPECT_FALSE(form()->primaryPill()->hasOnPressed());
  EXPECT_FALSE(form()->browserPill()->isLoading());
  EXPECT_FALSE(form()->browserPill()->hasOnPressed());
  EXPECT_FALSE(form()->forgotLink()->hasAction());
  EXPECT_FALSE(form()->bottomLink()->hasAction());

  // Ends the held request with a failure. The checks follow without a spin, so the form has to
  // take the answer within this call.
  account.last->finish(accountError("wrong-password"));
  EXPECT_FALSE(form()->busy());
  EXPECT_EQ(form()->message(), "Incorrect email or password.");
  // Nothing typed is lost.
  EXPECT_EQ(form()->email().text(), "  ada@example.org ");
  // The field keeps its outer spaces: trimming applies to the address that is sent, not to what
  // the form shows.
  EXPECT_EQ(form()->password().text(), "  pass word  ");
  EXPECT_TRUE(form()->primaryPill()->hasOnPressed());
}

// The password is not trimmed before the check for emptiness, unlike names and address, so three
// spaces pass and reach the account as three spaces.
TEST_F(FormTest, ASpacesOnlyPasswordIsSentAsIs) {
  type(form()->emailField(), "ada@example.org");
  type(form()->passwordField(), "   ");
  form()->submit();
  ASSERT_EQ(account.calls.size(), 1u);
  EXPECT_EQ(account.calls[0].args.at(1), "   ");
  EXPECT_EQ(form()->message(), std::nullopt);
}

TEST_F(FormTest, ARequestThatOutlivesItsFormTouchesNothing) {
  account.hold = true;
  form()->email().setText("ada@example.org");
  form()->password().setText("secret1");
  form()->submit();
  ASSERT_TRUE(account.last);
  // A handle of the test's own, so the request can still be answered once the form that started it
  // is gone.
  auto pending = account.last;
  page.reset();
  // Under the sanitizer a touch of the deleted form fails here.
  pending->finish(accountError("wrong-password"));
  // Gives anything queued by the answer a chance to run, so a late touch of the deleted form
  // happens inside this test.
  spin(20);
  SUCCEED();
}

TEST_F(FormTest, TwoStepSignUpKeepsEverythingWhenTheServiceRefuses) {
  toSignUp();
  account.hold = true;
  type(form()->firstNameField(), " Ada ");
  form()->lastName().setText("Lovelace");
  form()->email().setText("ada@example.org");
  // The same pill does both jobs: this click checks the details and moves to step 1, the next one
  // sends all four values.
  click(form()->primaryPill());
  ASSERT_EQ(form()->step(), 1);
  form()->password().setText("secret1");
  click(form()->primaryPill());
  ASSERT_EQ(account.calls.size(), 1u);
  EXPECT_EQ(account.calls[0].args, (QStringList{"ada@example.org", "secret1", "Ada", "Lovelace"}));
  account.last->finish(accountError("email-already-in-use"));
  EXPECT_EQ(form()->message(), "An account with this email already exists.");
  EXPECT_EQ(form()->step(), 1);
  // The request carried "Ada" while the field still holds " Ada ", so trimming does not write back
  // into the form.
  EXPECT_EQ(form()->firstName().text(), " Ada ");

  // "Go back" returns to the details with the message cleared and the values kept.
  form()->bottomLink()->click();
  EXPECT_EQ(form()->step(), 0);
  EXPECT_EQ(form()->message(), std::nullopt);
  EXPECT_EQ(form()->email().text(), "ada@example.org");
}

TEST_F(FormTest, ResetNeedsAnAddressAndAnswersNeutrallyOrWithTheRefusal) {
  form()->forgotLink()->click();
  EXPECT_EQ(form()->message(), "Enter your email address first.");
  EXPECT_EQ(account.count("sendPasswordReset"), 0);

  // The address is trimmed for the reset as it is for signing in, and the answer is worded to hold
  // whether or not an account exists.
  form()->email().setText(" ada@example.org ");
  form()->forgotLink()->click();
  EXPECT_EQ(account.calls.back().args, QStringList{"ada@example.org"});
  EXPECT_EQ(form()->message(), "If that address has an account, a reset link is on its way.");

  // Makes the next request fail. The refusal's own sentence is shown word for word, unlike errors
  // known by a code, which the form words itself.
  account.nextError =
      std::make_exception_ptr(AuthEmailRefused("Disposable email addresses are not allowed.", "email_disposable"));
  form()->forgotLink()->click();
  EXPECT_EQ(form()->message(), "Disposable email addresses are not allowed.");
}

TEST_F(FormTest, BrowserSignInSpinsItsOwnPillAndShowsACancellation) {
  account.hold = true;
  click(form()->browserPill());
  EXPECT_TRUE(form()->browserBusy());
  EXPECT_TRUE(form()->browserPill()->isLoading());
  EXPECT_FALSE(form()->primaryPill()->isLoading());
  EXPECT_FALSE(form()->primaryPill()->hasOnPressed());
  // A click on the spinning pill must do nothing; the count of one below would be two if it still
  // had its action.
  click(form()->browserPill());
  EXPECT_EQ(account.count("signInWithBrowser"), 1);
  account.last->finish(std::make_exception_ptr(SignInException("Sign-in was cancelled.")));
  EXPECT_EQ(form()->message(), "Sign-in was cancelled.");
  EXPECT_FALSE(form()->browserPill()->isLoading());
  EXPECT_TRUE(form()->browserPill()->hasOnPressed());
}

TEST_F(FormTest, SwitchingModesGivesAFreshFormAndTheViewFollowsTheAccount) {
  form()->email().setText("ada@example.org");
  form()->submit();  // no password: a message
  ASSERT_TRUE(form()->message());
  // Two toggles lead back to sign-in mode, yet the typed address and the message are gone, because
  // the form is a new one and not the old one shown again.
  page->toggleView();
  page->toggleView();
  EXPECT_FALSE(form()->signUp());
  EXPECT_EQ(form()->email().text(), "");
  EXPECT_EQ(form()->message(), std::nullopt);

  page->toggleView();  // sign-up, then an unverified account arrives
  account.setUser(unverified());
  ASSERT_NE(page->verifyView(), nullptr);
  EXPECT_EQ(page->switcher()->key(), "verify");
  // Signing out brings back a form in the mode last used.
  account.setUser(std::nullopt);
  ASSERT_NE(form(), nullptr);
  // The verification view stood in between, so the mode has to be remembered outside the form that
  // was replaced.
  EXPECT_TRUE(form()->signUp());
}

TEST_F(FormTest, TheDragStripCoversTheTopAndATallFormScrolls) {
  EXPECT_EQ(page->dragStrip()->geometry(), QRect(0, 0, 1240, 44));
  // childAt gives the topmost child at a point, so these two probes, far apart across the width,
  // fail if something is stacked over the strip.
  EXPECT_EQ(page->childAt(QPoint(200, 20)), page->dragStrip());
  EXPECT_EQ(page->childAt(QPoint(900, 20)), page->dragStrip());
  page->toggleView();
  // At a height of 420 the sign-up form no longer fits; a scroll bar maximum above zero means
  // there is content beyond the visible part.
  page->resize(1240, 420);
  spin(50);
  EXPECT_GT(page->formScroll()->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(page->brandPanel()->geometry().top(), 0);
}

// A screen reader reads the page's headings, texts, fields, buttons and links by name and role.
TEST_F(FormTest, AssistiveTechnologyReadsTheSignInPage) {
  using testing_support::findAccessible;
  const auto tree = testing_support::accessibleTree(page.get());
  const std::string all = testing_support::describeAccessible(tree);
  EXPECT_TRUE(findAccessible(tree, QAccessible::Heading, "Welcome back")) << all;
  EXPECT_TRUE(findAccessible(tree, QAccessible::StaticText, "Sign in to pick up where you left off.")) << all;
  // The headline breaks its lines with newlines, while the accessible name is expected on one
  // line, hence the replacement.
  EXPECT_TRUE(findAccessible(tree, QAccessible::Heading, page->brandPanel()->headline().replace('\n', ' '))) << all;
  const auto* signIn = findAccessible(tree, QAccessible::Button, "Sign in");
  ASSERT_TRUE(signIn) << all;
  EXPECT_FALSE(signIn->state.disabled);
  EXPECT_TRUE(findAccessible(tree, QAccessible::Link, "Forgot password?")) << all;
  int fields = 0;
  // Each comparison adds 1 or 0, so this counts the editable nodes. The bound is a minimum and
  // leaves room for further fields.
  for (const auto& n : tree) fields += n.role == QAccessible::EditableText;
  EXPECT_GE(fields, 2) << "address and password";
}

// The product mark beside the name is 22 px and stands on the name's line.
TEST_F(FormTest, TheBrandMarkBesideTheNameIs22Pixels) {
  auto* glyph = page->brandPanel()->findChild<BrandGlyph*>();
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->size(), QSize(22, 22));
  const QImage shot = page->grab().toImage();
  // The middle column of the 22 px mark, one pixel below its top edge, carried into the page's
  // coordinates to match the picture.
  const QPoint topMiddle = glyph->mapTo(page.get(), QPoint(11, 1));
  EXPECT_TRUE(testing_support::pixelIs(shot, topMiddle, QColor(0x00, 0x4E, 0x23), 10)) << "the mark's own green";
  // Keeps a cut-out with 8 px around the mark, 22 + 2 * 8 = 38 high, and wide enough to take in
  // what stands beside it. No check depends on it.
  testing_support::keepPicture(page->grab(QRect(glyph->mapTo(page.get(), QPoint(-8, -8)), QSize(140, 38))).toImage(),
                               "signin_brand_mark.png");
}

TEST_F(FormTest, BrandTextsSayWhatThisPlatformDoes) {
  EXPECT_FALSE(page->brandPanel()->description().contains("Hidden from screen share"));
  // The apostrophe is the curly one; a headline written with a straight one would slip past this
  // check.
  EXPECT_FALSE(page->brandPanel()->headline().contains("can’t see"));
  EXPECT_FALSE(page->brandPanel()->platformLine().contains("MACOS"));
}

// ---- backdrop -----------------------------------------------------------------------------------

// The first frame draws the backdrop straight away while its copy is built on a worker; what it
// draws is what the copy shows on later frames, the rounded corners' blended edge included. A
// pixel ratio off the whole numbers waits for the copy.
TEST(AuthBackdrop, TheFirstFrameDrawnStraightIsWhatLaterFramesCopy) {
  const QSize size(1240, 820);
  QPainterPath clip;
  // As the page clips it.
  const double radius = auth_style::kFrameRadius;
  // The clip lies 1 px inside the frame and its radius is 1 px smaller, which keeps both curves
  // around the same centre.
  clip.addRoundedRect(QRectF(QPointF(), size).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  for (const auto& [name, palette] : testing_support::bothPalettes()) {
    for (const qreal dpr : {1.0, 2.0, 1.5}) {
      SCOPED_TRACE(testing::Message() << name << " at " << dpr);
      const AuthSite& site = authSiteFor(palette);
      // A new cache for each palette and ratio; a reused one could already hold a copy, and the
      // first frame would no longer be a first frame.
      AuthBackdropCache cache;
      // Paints one frame on a transparent picture in logical units: at 1.5 the 1240 x 820 page
      // becomes 1860 x 1230 pixels. The transparent ground lets the corner's alpha be checked.
      const auto frame = [&] {
        QImage out(size * dpr, QImage::Format_ARGB32_Premultiplied);
        out.setDevicePixelRatio(dpr);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        cache.paint(p, size, site, dpr, clip, int(radius) + 1);
        return out;
      };
      const QImage first = frame();
      const bool whole = dpr == std::round(dpr);
      EXPECT_EQ(cache.builds(), whole ? 0 : 1) << "the first frame waits for no build";
      EXPECT_EQ(first.pixelColor(0, 0).alpha(), 0) << "outside the rounded corner";
      EXPECT_EQ(first.pixelColor(first.rect().center()).alpha(), 255);
      // Obtains the built copy before the second frame. At 1 and 2 this takes the count from 0 to
      // 1; at 1.5 the first frame already made the one build, and it stays at 1.
      cache.image(size, site, dpr);
      const QImage later = frame();
      EXPECT_EQ(cache.builds(), 1) << "later frames copy the one build";
      // One level of difference is allowed, since blending directly and blending by way of a copy
      // may round differently at the edge.
      EXPECT_LE(testing_support::largestDifference(first, later), 1);
    }
  }
}

// The host's layout gives the shown page its size while the window manager maps the window: the
// backdrop for that size is built then, and the first frame copies it instead of drawing it.
TEST(AuthBackdrop, APageSizedWhileShownCopiesItsBackdropInItsFirstFrame) {
  AppColors::setActive(AppPalette::light());
  FakeAccount account;
  QWidget host;
  host.resize(1240, 820);
  // Created before the host is shown, so it is shown along with it; a child added to a visible
  // parent stays hidden until shown itself.
  auto* page = new AuthPage(account, &host);
  host.show();
  page->resize(1240, 820);
  // The backdrop for the new size is built on a worker. Waiting for the pool makes sure it is
  // ready, so the outcome does not hang on timing.
  QThreadPool::globalInstance()->waitForDone();
  // Read after the worker is done: the count rises when a frame takes the finished build, so a
  // frame that drew the backdrop itself would leave it unchanged.
  const int before = page->backdropBuilds();
  host.grab();
  EXPECT_EQ(page->backdropBuilds(), before + 1) << "the first frame drew the backdrop: none was built at its size";
}

// ---- theme toggle ---------------------------------------------------------------------------------

class ThemeToggleTest : public FormTest {
 protected:
  // The store is reset while its directory still exists, as the temporary directory is a member
  // and goes after this. Mode and directories are shared by the process and would otherwise leak
  // into later tests.
  void TearDown() override {
    runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
    appThemeMode().setValue(ThemeMode::light);
  }
  QTemporaryDir dir;
};

TEST_F(ThemeToggleTest, SystemGoesDarkFirstAndTheChoiceIsStoredInTheOpenDatabase) {
  // No database open: the mode changes and nothing is stored.
  appThemeMode().setValue(ThemeMode::system);
  click(page->themeToggle());
  EXPECT_EQ(appThemeMode().value(), ThemeMode::dark);

  setAppDirsOverrides(AppDirsOverrides{dir.path() + "/support", dir.path() + "/Documents", {}});
  ObjectDatabase db = runTask(openObjectStoreForUser(std::nullopt));
  click(page->themeToggle());
  EXPECT_EQ(appThemeMode().value(), ThemeMode::light);
  // The click changes the mode at once but the write finishes later, so the stored value is
  // polled. Settings may also be missing until the first write.
  ASSERT_TRUE(waitUntil([&] {
    auto s = runTask(readAppSettings(db));
    return s && s->themeMode == "light";
  }));
  // A second change shows that an existing record is updated too, and not merely created the first
  // time.
  click(page->themeToggle());
  ASSERT_TRUE(waitUntil([&] {
    auto s = runTask(readAppSettings(db));
    return s && s->themeMode == "dark";
  }));
}

TEST_F(ThemeToggleTest, TheTooltipFollowsThePaletteShown) {
  EXPECT_EQ(page->themeToggle()->toolTip(), "Switch to dark theme");
  AppColors::setActive(AppPalette::dark());
  // The page has to be told to restyle after the palette changes. The tooltip names the theme a
  // click would lead to, the opposite of the one shown.
  page->restyle();
  EXPECT_EQ(page->themeToggle()->toolTip(), "Switch to light theme");
  AppColors::setActive(AppPalette::light());
}

// ---- verification view ----------------------------------------------------------------------------

class VerifyTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    account.setUser(unverified());
    ASSERT_NE(view(), nullptr);
  }
  // Null while the page shows a form, so it is good for use after an unverified account has been
  // set.
  VerifyEmail* view() const { return page->verifyView(); }
};

TEST_F(VerifyTest, NamesTheAddressOrTheInbox) {
  EXPECT_EQ(view()->sentence()->text(), "Click the link we sent to new@example.org, then come back and continue.");
  // A second account update while the view is showing must change its sentence; the null address
  // selects the "your inbox" wording.
  account.setUser(unverified(QString()));
  EXPECT_EQ(view()->sentence()->text(), "Click the link we sent to your inbox, then come back and continue.");
}

TEST_F(VerifyTest, ReCheckAndResendShowTheirOutcomes) {
  account.hold = true;
  click(view()->resendPill());
  // The first pill spins although the second was clicked; nothing else can start.
  EXPECT_TRUE(view()->checkPill()->isLoading());
  EXPECT_FALSE(view()->resendPill()->isLoading());
  EXPECT_FALSE(view()->resendPill()->hasOnPressed());
  EXPECT_FALSE(view()->signOutLink()->hasAction());
  // Finishing without an error means the message was sent, so the outcome is a notice and error()
  // stays false.
  account.last->finish();
  EXPECT_EQ(view()->message(), "Sent -- check your inbox.");
  EXPECT_FALSE(view()->error());

  click(view()->checkPill());
  // The empty first argument means the request itself succeeded; false is its answer, that the
  // address is still unverified. The view treats that answer as an error.
  account.last->finish({}, false);
  EXPECT_EQ(view()->message(), "That address still reads as unverified. Click the link, then try again.");
  EXPECT_TRUE(view()->error());

  click(view()->resendPill());
  account.last->finish(
      std::make_exception_ptr(AuthEmailRefused("Could not send that email. Try again.", std::nullopt)));
  EXPECT_EQ(view()->message(), "Could not send that email. Try again.");
  EXPECT_TRUE(view()->error());

  click(view()->checkPill());
  account.last->finish({}, true);
  // A positive answer clears the earlier refusal and adds no text of its own.
  EXPECT_EQ(view()->message(), std::nullopt);
  EXPECT_EQ(account.count("refreshVerification"), 2);
}

TEST_F(VerifyTest, SignOutIsStartedAndARunningCheckOutlivesTheView) {
  view()->signOutLink()->click();
  EXPECT_EQ(account.count("signOut"), 1);

  account.hold = true;
  click(view()->checkPill());
  // Taken before the user changes, so the check can still be answered after its view has gone.
  auto pending = account.last;
  account.setUser(std::nullopt);  // the view leaves the screen
  spin(20);
  // The answer arrives for a view that is no longer shown; the spin after it lets queued work run
  // before the form is looked for.
  pending->finish({}, true);
  spin(20);
  EXPECT_NE(form(), nullptr);
}
