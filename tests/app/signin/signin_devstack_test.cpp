// The sign-in page on the real account state against the dev stack, on a private X display:
// the sentences of what the account service really answers, and a picture of every face in the
// light and the dark palette.
#include "account_fixture.h"

#include "components/auth/auth_controls.h"
#include "components/auth/auth_form.h"
#include "components/auth/auth_page.h"
#include "components/auth/verify_email.h"
#include "theme.h"

#include <QDir>
#include <QImage>

namespace {

using account_test::AccountFixture;
using testing_support::artifactsDir;
using testing_support::spin;
using testing_support::waitUntil;

class SignInOnStack : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    startState();
  }
  void TearDown() override {
    // The page is built on *state, so it goes before the base class takes the fixture down. The
    // palette is global and would otherwise stay dark for the next test.
    page.reset();
    AppColors::setActive(AppPalette::light());
    AccountFixture::TearDown();
  }
  void showPage() {
    page = std::make_unique<AuthPage>(*state);
    page->resize(1240, 820);
    page->show();
    spin(100);
  }
  // Submits the form and waits until it is idle again.
  void submitAndSettle() {
    page->form()->submit();
    // The form is fetched on each poll since the page can drop it for another view. The wait
    // relies on submit turning busy on before it returns.
    ASSERT_TRUE(waitUntil([&] { return page->form() && !page->form()->busy(); }, 10000));
  }
  void shoot(const QString& name) {
    ASSERT_TRUE(waitUntil([&] { return !page->switcher()->animating(); }));
    spin(300);
    QDir().mkpath(artifactsDir());
    const QImage image = page->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QDir(artifactsDir()).filePath(name + ".png")));
  }
  std::unique_ptr<AuthPage> page;
};

TEST_F(SignInOnStack, WhatTheServiceAnswersReadsAsTheFixedSentences) {
  // The first and third cases need this account; the second and fourth use addresses that have
  // none. A wrong password and an unknown address must read the same.
  authModule->createAccount("ada@example.org", "correct horse 1", true);
  showPage();
  struct Case {
    bool signUp;
    QString email, password, sentence;
  } cases[] = {
      {false, "ada@example.org", "wrong horse", "Incorrect email or password."},
      {false, "nobody@example.org", "whatever1", "Incorrect email or password."},
      {true, "ada@example.org", "another one", "An account with this email already exists."},
      {true, "bob@example.org", "short", "Password must be at least 6 characters."},
  };
  for (const Case& c : cases) {
    if (page->form()->signUp() != c.signUp) page->toggleView();
    // Fetched after the switch, as toggling may replace the form.
    AuthForm* f = page->form();
    f->firstName().setText("Ada");
    f->lastName().setText("Lovelace");
    f->email().setText(c.email);
    f->password().setText(c.password);
    submitAndSettle();
    EXPECT_EQ(page->form()->message(), c.sentence) << c.email.toStdString();
    EXPECT_EQ(page->form()->password().text(), c.password);
  }
}

TEST_F(SignInOnStack, EveryFaceInBothPalettes) {
  // A new account then stays unverified, which is what brings up the verify view below.
  authModule->setAutoVerify(false);
  for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
    const QString theme = palette == &AppPalette::dark() ? "dark" : "light";
    AppColors::setActive(*palette);
    showPage();
    page->form()->email().setText("ada@example.org");
    page->form()->password().setText("nope nope");
    submitAndSettle();
    shoot("signin_face_signin_" + theme);

    page->toggleView();
    page->form()->firstName().setText("Ada");
    page->form()->lastName().setText("Lovelace");
    // The theme makes the address differ, "adalight" and then "adadark": the account of the first
    // pass still exists, so the same address would be refused in the second.
    page->form()->email().setText("ada" + theme + "@example.org");
    shoot("signin_face_details_" + theme);
    page->form()->next();
    shoot("signin_face_password_" + theme);

    page->form()->password().setText("secret-1");
    page->form()->submit();
    ASSERT_TRUE(waitUntil([&] { return page->verifyView() != nullptr; }, 10000));
    page->verifyView()->check();
    // Checking while unverified leaves a message; waiting for it puts it in the picture.
    ASSERT_TRUE(waitUntil([&] { return page->verifyView()->message().has_value(); }, 10000));
    shoot("signin_face_verify_" + theme);
    // Both passes share one state, so the first must end signed out for the second page to start
    // on the form.
    testing_support::runTask(state->signOut());
    ASSERT_TRUE(waitUntil([&] { return page->form() != nullptr; }, 10000));
    page.reset();
  }
}

}  // namespace
