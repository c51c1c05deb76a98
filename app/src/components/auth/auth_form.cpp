/*
 * Runs sign-in and the two-step sign-up in one widget. The constructor builds the parts for all
 * faces once; render() then shows, hides and relabels them from step_, busy_, browserBusy_ and
 * message_, so code that changes this state calls it afterwards. A request sets busy_, renders and
 * spawns a coroutine that awaits the account, then clears the flag and renders again. The three
 * kinds of request share busy_, so only one runs at a time. The form can be deleted during a
 * request, so each coroutine checks that it still exists before touching it.
 */
#include "components/auth/auth_form.h"

#include "auth_state.h"
#include "components/auth/auth_controls.h"
#include "components/auth/auth_style.h"
#include "components/ui/text_view.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// "\s" of the web platform: the white space and line terminators of ECMAScript.
const QString kSpace = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");

}  // namespace

bool isValidEmail(const QString& text) {
  // \z, not $: "$" would also match before a final line break.
  static const QRegularExpression pattern(QStringLiteral("\\A[^%1@]+@[^%1@]+\\.[^%1@]+\\z").arg(kSpace));
  return pattern.match(text).hasMatch();
}

AuthForm::AuthForm(AuthAccount& account, bool signUp, std::function<void()> toggle, QWidget* parent)
    : QWidget(parent), account_(account), signUp_(signUp), toggle_(std::move(toggle)) {
  setObjectName(signUp ? QStringLiteral("AuthFormSignUp") : QStringLiteral("AuthFormSignIn"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto gap = [column](int px) { column->addSpacing(px); };

  // Titles, button labels and link actions are left empty here and filled in by the render() at
  // the end.
  title_ = new TextView;
  column->addWidget(title_);
  gap(auth_style::kTitleGap);
  subtitle_ = new TextView;
  column->addWidget(subtitle_);
  gap(auth_style::kSubtitleGap);
  stepBar_ = new SignUpStepBar(0);
  column->addWidget(stepBar_);
  gap(auth_style::kStepBarGap);
  browser_ = new PillButton({});
  column->addWidget(browser_);
  gap(auth_style::kBrowserGap);
  or_ = new OrDivider;
  column->addWidget(or_);
  gap(auth_style::kDividerGap);

  // The flag is read when Enter is pressed, not when the handler is made. The fields stay usable
  // during a request, and next() has no busy check of its own, so without this Enter could change
  // the step under a running request.
  const auto whenIdle = [this](void (AuthForm::*action)()) {
    return [this, action] {
      if (!busy_) (this->*action)();
    };
  };
  names_ = new QWidget;
  auto* namesRow = new QHBoxLayout(names_);
  // The gap below the names is a margin of their own container, so it disappears with them.
  // Spacing added to the column would stay when the row is hidden.
  namesRow->setContentsMargins(0, 0, 0, auth_style::kNamesGap);
  namesRow->setSpacing(auth_style::kNamesSpacing);
  firstField_ = new AuthField(
      {.label = QStringLiteral("First name"), .controller = &firstName_, .onSubmit = whenIdle(&AuthForm::next)});
  lastField_ = new AuthField(
      {.label = QStringLiteral("Last name"), .controller = &lastName_, .onSubmit = whenIdle(&AuthForm::next)});
  namesRow->addWidget(firstField_, 1);
  namesRow->addWidget(lastField_, 1);
  column->addWidget(names_);

  // Enter moves on to the password step when signing up, but submits directly when signing in,
  // where both fields are on one face.
  emailField_ = new AuthField({.label = QStringLiteral("Email"),
                               .controller = &email_,
                               .onSubmit = whenIdle(signUp ? &AuthForm::next : &AuthForm::submit),
                               .placeholder = QStringLiteral("you@example.com"),
                               .icon = auth_icons::mail});
  column->addWidget(emailField_);
  passwordField_ =
      new AuthField({.label = QStringLiteral("Password"),
                     .controller = &password_,
                     .onSubmit = whenIdle(&AuthForm::submit),
                     .placeholder = signUp ? QStringLiteral("At least 6 characters") : QStringLiteral("••••••••"),
                     .icon = auth_icons::lock,
                     .password = true});
  column->addWidget(passwordField_);
  gap(auth_style::kPasswordGap);
  messageBox_ = new AuthMessageBox;
  column->addWidget(messageBox_);

  forgotRow_ = new QWidget;
  auto* forgotLine = new QHBoxLayout(forgotRow_);
  forgotLine->setContentsMargins(0, auth_style::kForgotTop, 0, 0);
  forgotLine->addStretch(1);
  forgot_ = new TextLink(QString(), QStringLiteral("Forgot password?"), {}, true);
  forgotLine->addWidget(forgot_);
  column->addWidget(forgotRow_);
  gap(auth_style::kForgotGap);
  primary_ = new PillButton({.primary = true});
  column->addWidget(primary_);
  gap(auth_style::kPrimaryGap);
  bottomRow_ = new QWidget;
  auto* bottomLine = new QHBoxLayout(bottomRow_);
  bottomLine->setContentsMargins(0, 0, 0, 0);
  // The bottom link is later inserted at index 1, between these two stretches, which centres it.
  bottomLine->addStretch(1);
  bottomLine->addStretch(1);
  column->addWidget(bottomRow_);
  column->addStretch(1);

  // No face has been shown before this call, so it is not reported as a change of face.
  render();
  restyle();
}

// Members are destroyed before the QWidget base deletes its children, so leaving the fields to the
// base would let them outlive the controllers. Only direct children are listed, because each
// deletes its own; a recursive list would delete those twice.
AuthForm::~AuthForm() {
  // The fields listen to the form's controllers: they go first.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// The step counts only when signing up: step 0 asks for the details, any other for the password.
AuthForm::Face AuthForm::face() const {
  if (!signUp_) return Face::signIn;
  return step_ == 0 ? Face::details : Face::password;
}

// The message is also kept in message_, because render() sets the box from there and would
// otherwise wipe it.
void AuthForm::setMessage(std::optional<QString> message) {
  message_ = std::move(message);
  messageBox_->setMessage(message_, true);
}

void AuthForm::render() {
  const Face f = face();
  // The old face is compared before it is overwritten on the next line.
  const bool faceChanged = shownFace_ && *shownFace_ != f;
  shownFace_ = f;
  title_->setText(f == Face::signIn    ? QStringLiteral("Welcome back")
                  : f == Face::details ? QStringLiteral("Create your account")
                                       : QStringLiteral("Pick a password"));
  subtitle_->setVisible(f != Face::details);
  subtitle_->setText(f == Face::signIn ? QStringLiteral("Sign in to pick up where you left off.")
                                       : QStringLiteral("Last step. This is what signs you back in."));
  stepBar_->setVisible(f != Face::signIn);
  stepBar_->setStep(step_);
  const bool browserRow = f != Face::password;
  browser_->setVisible(browserRow);
  or_->setVisible(browserRow);
  // While any request runs, both buttons and the links get an empty action, which makes them
  // inert. Only a browser request turns this button's spinner.
  browser_->rebuild(
      {.label = signUp_ ? QStringLiteral("Sign up in your browser") : QStringLiteral("Continue in your browser"),
       .onPressed = busy_ ? std::function<void()>() : std::function<void()>([this] { googleSubmit(); }),
       .icon = auth_icons::globe,
       .primary = false,
       .loading = browserBusy_});
  names_->setVisible(f == Face::details);
  emailField_->setVisible(f != Face::password);
  passwordField_->setVisible(f != Face::details);
  messageBox_->setMessage(message_, true);
  forgotRow_->setVisible(f == Face::signIn);
  forgot_->setAction(busy_ ? std::function<void()>() : std::function<void()>([this] { sendReset(); }));
  const QString primaryLabel = f == Face::signIn    ? QStringLiteral("Sign in")
                               : f == Face::details ? QStringLiteral("Continue")
                                                    : QStringLiteral("Create account");
  std::function<void()> primaryAction;
  if (!busy_) {
    if (f == Face::details)
      primaryAction = [this] { next(); };
    else
      primaryAction = [this] { submit(); };
  }
  // The main button spins for every request except the browser's, so it also does during a
  // password reset, when busy_ is set and browserBusy_ is not.
  primary_->rebuild(
      {.label = primaryLabel, .onPressed = primaryAction, .primary = true, .loading = busy_ && !browserBusy_});

  // The bottom link's words differ by face: it is rebuilt whenever the face changes.
  const QString lead = f == Face::signIn    ? QStringLiteral("Don't have an account? ")
                       : f == Face::details ? QStringLiteral("Already have an account? ")
                                            : QStringLiteral("Wrong details? ");
  const QString act = f == Face::signIn    ? QStringLiteral("Create one")
                      : f == Face::details ? QStringLiteral("Sign in")
                                           : QStringLiteral("Go back");
  std::function<void()> bottomAction;
  if (!busy_) {
    if (f == Face::password) {
      // Going back keeps what was typed, since only the step and the message are reset.
      bottomAction = [this] {
        step_ = 0;
        message_.reset();
        render();
      };
    } else {
      bottomAction = [this] {
        // The toggle replaces (and so deletes) this form: nothing runs after it.
        if (auto t = toggle_) t();
      };
    }
  }
  // A link's words are fixed once it is made, so a different lead-in calls for a new link, while
  // the same one only gets a new action. The old link may be the one whose click led here, as with
  // "Go back", so it is deleted later, from the event loop, and hidden now to keep it from showing
  // beside its successor.
  if (!bottom_ || bottom_->leadIn() != lead) {
    auto* line = static_cast<QHBoxLayout*>(bottomRow_->layout());
    if (bottom_) {
      bottom_->hide();
      bottom_->deleteLater();
    }
    bottom_ = new TextLink(lead, act, bottomAction);
    line->insertWidget(1, bottom_);
  } else {
    bottom_->setAction(bottomAction);
  }
  updateGeometry();
  if (faceChanged && onFaceChanged_) onFaceChanged_();
}

// Parts that store a style or palette are set again one by one; the buttons, links, divider and
// step bar read their colours as they paint, so the repaint at the end is enough for them.
void AuthForm::restyle() {
  const AuthSite& s = authSiteOf(this);
  title_->setStyle(s.title());
  subtitle_->setStyle(s.caption());
  for (AuthField* f : {firstField_, lastField_, emailField_, passwordField_}) f->restyle();
  messageBox_->restyle();
  update();
  for (QWidget* w : findChildren<QWidget*>()) w->update();
}

// Reports the first failing check in the order of the fields. Values are trimmed, so a name of
// spaces alone counts as missing. The step advances only when all the checks pass.
void AuthForm::next() {
  if (firstName_.text().trimmed().isEmpty() || lastName_.text().trimmed().isEmpty()) {
    setMessage(QStringLiteral("Enter your first and last name."));
  } else if (email_.text().trimmed().isEmpty()) {
    setMessage(QStringLiteral("Enter an email."));
  } else if (!isValidEmail(email_.text().trimmed())) {
    setMessage(QStringLiteral("Enter a valid email address."));
  } else {
    message_.reset();
    step_ = 1;
  }
  render();
}

// Signing in does not pass through next(), so the email is checked here as well. Each failed check
// returns before busy_ is set, which leaves the form usable. The flag goes up before the coroutine
// is spawned, because the coroutine is what clears it.
void AuthForm::submit() {
  if (busy_) return;
  const QString email = email_.text().trimmed();
  const QString password = password_.text();  // as typed: spaces are part of a password
  const QString first = firstName_.text().trimmed();
  const QString last = lastName_.text().trimmed();
  if (email.isEmpty() || password.isEmpty()) {
    setMessage(QStringLiteral("Enter an email and password."));
    return;
  }
  if (!isValidEmail(email)) {
    setMessage(QStringLiteral("Enter a valid email address."));
    return;
  }
  if (signUp_ && (first.isEmpty() || last.isEmpty())) {
    setMessage(QStringLiteral("Enter your first and last name."));
    return;
  }
  busy_ = true;
  message_.reset();
  render();
  engine::spawn(runSubmit(signUp_, email, password, first, last), "sign-in form");
}

// The texts are taken by value, so they live in the coroutine and do not depend on the form during
// the wait. A failure is likewise kept in a local until the form is known to exist. On success no
// message is set, and the form just becomes idle again.
QCoro::Task<void> AuthForm::runSubmit(bool signUp, QString email, QString password, QString first, QString last) {
  auto alive = engine::watch(this);
  std::optional<QString> failure;
  try {
    auto request = signUp ? account_.signUp(email, password, first, last) : account_.signIn(email, password);
    co_await std::move(request);
  } catch (...) {
    failure = friendlyAuthError(std::current_exception());
  }
  if (!alive) co_return;
  busy_ = false;
  if (failure) message_ = failure;
  render();
}

void AuthForm::sendReset() {
  if (busy_) return;
  const QString email = email_.text().trimmed();
  // An empty address fails this check too, so one message serves both a missing and a malformed
  // address.
  if (!isValidEmail(email)) {
    setMessage(QStringLiteral("Enter your email address first."));
    return;
  }
  busy_ = true;
  message_.reset();
  render();
  engine::spawn(runReset(email), "password reset");
}

// Success and failure both end in words for the user, so the outcome is a plain string and always
// replaces the message.
QCoro::Task<void> AuthForm::runReset(QString email) {
  auto alive = engine::watch(this);
  QString outcome;
  try {
    auto request = account_.sendPasswordReset(email);
    co_await std::move(request);
    // The same words whether or not the address has an account.
    outcome = QStringLiteral("If that address has an account, a reset link is on its way.");
  } catch (...) {
    outcome = friendlyAuthError(std::current_exception());
  }
  if (!alive) co_return;
  busy_ = false;
  message_ = outcome;
  render();
}

void AuthForm::googleSubmit() {
  if (busy_) return;
  busy_ = true;
  // Set along with busy_ so that the spinner appears on the browser button and not on the main
  // one.
  browserBusy_ = true;
  message_.reset();
  render();
  engine::spawn(runBrowser(), "browser sign-in");
}

QCoro::Task<void> AuthForm::runBrowser() {
  auto alive = engine::watch(this);
  std::optional<QString> failure;
  try {
    auto request = account_.signInWithBrowser();
    co_await std::move(request);
  } catch (...) {
    failure = friendlyAuthError(std::current_exception());
  }
  if (!alive) co_return;
  // Both flags must drop before the render: with browserBusy_ left set, the browser button would
  // go on spinning and refuse presses.
  busy_ = false;
  browserBusy_ = false;
  if (failure) message_ = failure;
  render();
}
