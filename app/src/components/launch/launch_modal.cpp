/*
 * Runs a three-step dialog that gathers what a live session needs and then starts it. State sits
 * in members and text controllers; a state change goes through rebuild(), which makes the current
 * step and footer anew from those members, so widgets hold nothing that must outlast a step.
 * Settings and resumes are read in the background and trigger a rebuild when they arrive.
 * bootEngineAndStart() checks the microphone, locks the dialog, prepares the texts, fills the
 * shared config and launches. Work that waits must check that the dialog still lives before
 * touching it again.
 */
#include "components/launch/launch_modal.h"

#include "components/resume/save_resume_projects.h"
#include "components/launch/interview_type_picker.h"
#include "components/launch/launch_style.h"
#include "components/ui/app_dialog.h"
#include "components/ui/company_logo.h"
#include "components/ui/company_picker.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_checkbox.h"
#include "components/ui/premium_select.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/text_view.h"
#include "core/llm_service.h"
#include "fonts_icons.h"
#include "model/session_languages.h"
#include "model/settings_writer.h"
#include "resume_upload.h"
#include "theme.h"

#include <engine/failure_log.h>
#include <engine/task.h>

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QVBoxLayout>

// QtInfoMsg lets info messages through by default, so the line logged just before a session starts
// shows without extra logging rules, while debug output stays off.
Q_LOGGING_CATEGORY(lcLaunch, "vantrelle.launch", QtInfoMsg)

namespace {

// Stands in for the type's own description on the Details step when the round is a phone call.
constexpr char kPhoneHint[] =
    "Put the handset on speaker. One microphone hears both sides, and the answer opens in an ordinary window.";
// Takes the place of both microphone toggles on the Setup step, which a phone call does not offer.
constexpr char kPhoneCallout[] =
    "Nothing to set up for a phone call. This computer's microphone hears both sides, so keep the handset on "
    "speaker.";

// A row that toggles its value wherever it is clicked; the check box in it reports on its own.
class ToggleRow : public Pressable {
 public:
  // The row does not flip itself: value is fixed for its lifetime, and the owner is expected to
  // build a new row once onChanged has stored the new state.
  ToggleRow(bool value, QString title, std::optional<QString> explanation, std::function<void(bool)> onChanged,
            QWidget* parent = nullptr)
      : Pressable(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(launch_style::kToggleSpacing);
    box_ = new PremiumCheckbox(value, onChanged, this);
    row->addWidget(box_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(launch_style::kToggleTextGap);
    auto* t = new TextView(
        title, defaultTextStyle().withSize(launch_style::kToggleTitleSize).withColor(AppColors::textSecondary()), this);
    texts->addWidget(t);
    if (explanation) {
      auto* e = new TextView(*explanation,
                             defaultTextStyle()
                                 .withSize(launch_style::kToggleExplanationSize)
                                 .withColor(AppColors::textMuted())
                                 .withLineHeight(launch_style::kToggleExplanationLineHeight),
                             this);
      texts->addWidget(e);
    }
    row->addLayout(texts, 1);
    // Reports the opposite of the value the row was built with. A row built with false reports
    // true; the rebuild that follows makes a row with true, whose press reports false.
    setOnPressed([value, onChanged] {
      if (onChanged) onChanged(!value);
    });
  }
  PremiumCheckbox* box() const { return box_; }

 private:
  PremiumCheckbox* box_;
};

// Stacks widgets from top to bottom, each with its own gap below. Adding a widget to the layout
// makes w its parent, so the caller hands over ownership of the items and owns only the returned
// column.
QWidget* column(std::initializer_list<std::pair<QWidget*, int>> items) {
  auto* w = new QWidget();
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  for (auto [widget, gapAfter] : items) {
    // A null entry is an absent optional row. It is skipped together with its gap, so callers can
    // list it without a branch.
    if (!widget) continue;
    col->addWidget(widget);
    if (gapAfter > 0) col->addSpacing(gapAfter);
  }
  return w;
}

}  // namespace

QString clearDefaultSessionTitle(const QString& title) {
  // The match is exact: "New Interview Session" becomes empty, while "New Interview Session 2"
  // counts as the user's own and stays.
  return title == QLatin1String(kDefaultSessionTitle) ? QString() : title;
}

// Each entry is a plain forwarding function that hands back the callee's task. The leading :: on
// some calls is needed, because inside this struct the bare name would find the member of the same
// name instead of the free function.
LaunchModalCalls LaunchModalCalls::real() {
  LaunchModalCalls c;
  c.microphoneReady = [](QWidget* context, InterviewType type, bool phone) {
    return ::microphoneReady(context, type, phone);
  };
  c.summarizeText = [](QString kind, int max, QString text) {
    return answers::summarizeText(std::move(kind), max, std::move(text));
  };
  c.withCandidateName = [](ObjectDatabase db, CachedResume resume) {
    return ::withCandidateName(db, std::move(resume));
  };
  c.saveResumeProjects = [](ObjectDatabase db, CachedResume resume, QString text) {
    return ::saveResumeProjects(db, std::move(resume), std::move(text));
  };
  c.startSession = [](QWidget* context, LaunchConfigRef config, ObjectDatabase db, StartFlags flags) {
    return ::startSession(context, std::move(config), std::move(db), flags);
  };
  c.showNotice = [](QWidget* context, QString title, QString message) {
    return showNoticeDialog(context, std::move(title), std::move(message));
  };
  return c;
}

QCoro::Task<void> LaunchModal::show(QWidget* context, ObjectDatabase db) {
  auto showing = show(context, std::move(db), LaunchModalCalls::real());
  co_await std::move(showing);
}

QCoro::Task<void> LaunchModal::show(QWidget* context, ObjectDatabase db, LaunchModalCalls calls) {
  // The factory keeps its own copies of db and calls, so building the dialog does not depend on
  // this function's arguments.
  auto* route = new DialogRoute([db, calls](DialogRoute&) -> QWidget* { return new LaunchModal(db, calls); }, true);
  route->setBarrierOpacity(launch_style::kBarrierOpacity);
  route->setEntrance(launch_style::kEntranceScale, launch_style::kEntranceSlide);
  Navigator* nav = Navigator::of(context);
  auto pushing = nav->pushFor<bool>(route);
  co_await std::move(pushing);
}

// The config gets the default title and type only as a start. The title and type the user edits
// live in title_ and type_ and are copied into the config when the session starts.
LaunchModal::LaunchModal(ObjectDatabase db, LaunchModalCalls calls, QWidget* parent)
    : StepDialog({}, parent),
      db_(std::move(db)),
      calls_(std::move(calls)),
      config_(std::make_shared<LaunchConfig>(QString::fromUtf8(kDefaultSessionTitle), InterviewType::defaultInterview)),
      title_(QString::fromUtf8(kDefaultSessionTitle)) {
  setObjectName(QStringLiteral("launchModal"));
  // The first build comes before the reads, so the dialog shows defaults at once and each read
  // replaces them with a later rebuild.
  rebuild();
  if (db_) {
    engine::spawn(readSettings(), "new-session settings");
    engine::spawn(readResumes(), "new-session resumes");
  } else {
    // Without a database there is nothing to wait for: loaded() is true at once, and the defaults
    // stand, with "en" as the language and an empty resume list.
    settingsLoaded_ = resumesLoaded_ = true;
  }
}

// C++ destroys this class's members before the QWidget base deletes its children, so leaving the
// children to the base would have the fields outlive their controllers.
LaunchModal::~LaunchModal() {
  // The fields listen to the text controllers, which go with this object: the fields go first.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

// ---- reading -------------------------------------------------------------------------------------

QCoro::Task<void> LaunchModal::readSettings() {
  // The dialog can be destroyed while the read waits. This watch is tested after the wait, before
  // any member is touched.
  auto alive = engine::watch(this);
  std::optional<AppSettings> settings;
  try {
    auto reading = readAppSettings(db_);
    settings = co_await std::move(reading);
  } catch (...) {
    engine::logFailure("New-session settings read failed: ", std::current_exception());
  }
  if (!alive) co_return;
  // A failed read leaves settings empty and takes the same fallbacks as unset values: no extra
  // instructions, prose, concise and "en". The dialog therefore stays usable when the settings
  // cannot be read.
  extraInstructions_ = settings ? settings->contextAdditionalPrompt.trimmed() : QString();
  hasExtraInstructions_ = !extraInstructions_.isEmpty();
  // Format and length have no control in this dialog, so they go straight into the config here and
  // not at the start, unlike the language.
  config_->answerFormat = settings ? settings->answerFormat : AnswerFormat::prose;
  config_->answerLength = settings ? settings->answerLength : AnswerLength::concise;
  language_ = settings && settings->sessionLanguage ? *settings->sessionLanguage : QStringLiteral("en");
  settingsLoaded_ = true;
  rebuild();
}

QCoro::Task<void> LaunchModal::readResumes() {
  auto alive = engine::watch(this);
  // Stays empty when the read fails, which the Context step then shows as a library with no
  // resumes.
  std::vector<CachedResume> all;
  try {
    auto reading = db_->readTxn([](objectdb::Txn& txn) { return txn.getAll<CachedResume>(); });
    all = co_await std::move(reading);
  } catch (...) {
    engine::logFailure("New-session resume read failed: ", std::current_exception());
  }
  if (!alive) co_return;
  resumes_ = std::move(all);
  resumesLoaded_ = true;
  rebuild();
}

// ---- state changes -------------------------------------------------------------------------------

void LaunchModal::setStep(int step) {
  // While a start is running the step is frozen, whoever calls this. The footer and the step
  // header also drop their handlers then.
  if (busy_) return;
  // Keeps the index within the three steps, so 3 becomes 2 and -1 becomes 0; rebuild() treats
  // anything but 0 and 1 as Setup.
  step_ = std::clamp(step, 0, 2);
  rebuild();
}

void LaunchModal::setType(InterviewType type) {
  type_ = type;
  // A phone call hides both toggles, yet the start still passes these flags on. Clearing them
  // keeps a choice made for another type from applying unseen; switching back finds both off.
  if (type == InterviewType::phoneCall) {
    usePhoneMicrophone_ = false;
    remoteMicOnHeadphones_ = false;
  }
  rebuild();
}

void LaunchModal::pickResume(std::optional<CachedResume> resume) {
  // Both stored texts must be taken before resume_ is replaced below. projectsForResume weighs the
  // text now in the field against what the old and the new resume hold.
  const std::optional<QString> previous = resume_ ? resume_->projects : std::nullopt;
  const std::optional<QString> next = resume ? resume->projects : std::nullopt;
  projects_.setText(projectsForResume(projects_.text(), previous, next));
  resume_ = std::move(resume);
  rebuild();
}

void LaunchModal::setLanguage(const QString& code) {
  language_ = code;
  rebuild();
  if (!db_) return;
  // The write runs apart from the dialog and may finish after it has closed. The lambda captures
  // nothing and gets db and code as parameters, because parameters are kept in the coroutine's
  // frame, whereas captures would vanish with the temporary lambda at the first wait.
  engine::spawn(
      [](ObjectDatabase db, QString code) -> QCoro::Task<void> {
        auto writing = updateAppSettings(db, [code](AppSettings& s) { s.sessionLanguage = code; });
        co_await std::move(writing);
      }(db_, code),
      "session language");
}

void LaunchModal::setPhoneMicrophone(bool on) {
  usePhoneMicrophone_ = on;
  // The headphones row is shown only under an active phone microphone, so its answer must not stay
  // on once that row is gone.
  if (!on) remoteMicOnHeadphones_ = false;
  rebuild();
}

void LaunchModal::setHeadphones(bool on) {
  remoteMicOnHeadphones_ = on;
  rebuild();
}

// ---- the start -----------------------------------------------------------------------------------

QCoro::Task<QString> LaunchModal::summarizedJd(LaunchModalCalls calls, QString text) {
  const QString trimmed = text.trimmed();
  // A blank job description costs no summarizer call and gives an empty summary.
  if (trimmed.isEmpty()) co_return QString();
  std::exception_ptr failure;
  QString summary;
  try {
    auto summarizing = calls.summarizeText(QStringLiteral("job description"), kJdSummaryLength, trimmed);
    summary = co_await std::move(summarizing);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return summary;
  engine::logFailure("JD summarize failed, using raw text: ", failure);
  // The fallback keeps to the length asked of the summarizer: of a 2,000-character posting the
  // first 600 characters are used, and a 300-character one goes in whole.
  co_return trimmed.left(kJdSummaryLength);
}

QCoro::Task<QString> LaunchModal::resumeSummary(LaunchModalCalls calls, ObjectDatabase db,
                                                std::optional<CachedResume> resume) {
  if (!resume) co_return QString();
  // Without a database the backfill is skipped, and the summary the resume already carries is
  // used.
  if (!db) co_return resume->summary;
  // Starts as the resume's present summary, so a failed backfill changes nothing and the start
  // goes on.
  QString summary = resume->summary;
  try {
    auto backfilling = calls.withCandidateName(db, *resume);
    summary = co_await std::move(backfilling);
  } catch (...) {
    engine::logFailure("Resume name backfill failed: ", std::current_exception());
  }
  co_return summary;
}

QCoro::Task<void> LaunchModal::bootEngineAndStart() {
  // busy_ is set only once the microphone check has passed, so starting_ is what stops a second
  // press or Enter during the check.
  if (busy_ || starting_) co_return;
  starting_ = true;
  auto alive = engine::watch(this);
  // Copied so that the functions stay valid if the dialog, and calls_ with it, is destroyed during
  // a wait.
  LaunchModalCalls calls = calls_;
  bool ready = false;
  try {
    auto checking = calls.microphoneReady(this, type_, usePhoneMicrophone_);
    ready = co_await std::move(checking);
  } catch (...) {
    engine::logFailure("Microphone check failed: ", std::current_exception());
  }
  // alive must be tested first, since shownNow() reads this object. A dialog that was closed
  // during the check starts nothing.
  if (!alive || !shownNow()) co_return;
  if (!ready) {
    // A check that says no or throws ends here with no notice from this dialog; clearing the flag
    // lets the user press start again.
    starting_ = false;
    co_return;
  }
  // From here the rebuilt footer shows the start button loading, and its buttons do nothing.
  busy_ = true;
  rebuild();

  // From here on the start runs on its own copies: the dialog may close while it waits.
  LaunchConfigRef config = config_;
  ObjectDatabase db = db_;
  std::optional<CachedResume> resume = resume_;
  const QString projectsText = projects_.text();
  const StartFlags flags{.remoteMicOnHeadphones = remoteMicOnHeadphones_, .usePhoneMicrophone = usePhoneMicrophone_};
  // A handler may not contain co_await, so the exception is stored here and the notice is awaited
  // after the try block.
  std::exception_ptr failure;
  try {
    const QString title = title_.text().trimmed();
    // The default returns when the field is blank, for example after a click cleared it and
    // nothing was typed.
    config->title = title.isEmpty() ? QString::fromUtf8(kDefaultSessionTitle) : title;
    config->interviewType = type_;
    config->language = language_;
    config->extraInstructions = hasExtraInstructions_ ? extraInstructions_.trimmed() : QString();

    // Both summaries run at once.
    auto resumeTask = resumeSummary(calls, db, resume);
    // A QCoro task begins running when it is called, so both are under way before the first wait
    // below. The job description is also read before that wait, while the dialog surely still
    // exists.
    auto jdTask = summarizedJd(calls, jd_.text());
    const QString resumeText = co_await std::move(resumeTask);
    const QString jdText = co_await std::move(jdTask);

    config->resumeSummary = resumeText;
    config->projects = projectsText.trimmed();
    // The projects text is stored even if the dialog was closed meanwhile; only the session start
    // further down depends on it being open.
    if (resume && db) {
      // The same resume the backfill read, with the summary it may have stored, so this write
      // cannot put the old summary back.
      resume->summary = resumeText;
      auto saving = calls.saveResumeProjects(db, *resume, projectsText);
      resume = co_await std::move(saving);
      // A start that fails after this must not compare a retry against the text before it.
      if (alive && resume_ && resume_->isarId == resume->isarId) resume_ = resume;
    }
    config->jdSummary = jdText;
    // The summaries and the save may have taken a while. If the user closed the dialog in that
    // time, no session is started.
    if (alive && shownNow()) {
      qCInfo(lcLaunch) << "session starting";
      auto starting = calls.startSession(this, config, db, flags);
      co_await std::move(starting);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // After a start without an exception busy_ and starting_ stay set, so this dialog cannot launch
  // a second session.
  if (!failure) co_return;
  engine::logFailure("Engine Boot Failure: ", failure);
  if (!alive || !shownNow()) co_return;
  // The controls come back before the notice is awaited, so the dialog is ready for another try
  // with all entries kept.
  busy_ = false;
  starting_ = false;
  rebuild();
  auto telling = calls.showNotice(this, QString::fromUtf8(kStartFailedTitle), startFailureMessage(failure));
  co_await std::move(telling);
}

// A dialog that sits in no route counts as shown, so it can also be used without a navigator.
bool LaunchModal::shownNow() const {
  // A popped route still plays its exit: the dialog is closed from the moment it left the stack.
  const Route* route = Route::of(this);
  return !route || route->isActive();
}

// ---- building ------------------------------------------------------------------------------------

void LaunchModal::rebuild() {
  // The replaced step goes out of sight at once; its deletion waits for the event loop.
  if (QWidget* old = props().body) old->hide();
  if (QWidget* old = props().footer) old->hide();
  StepDialogProps p;
  p.title = QStringLiteral("New session");
  p.steps = {QStringLiteral("Details"), QStringLiteral("Context"), QStringLiteral("Setup")};
  p.current = step_;
  // Without a handler the step header cannot move the dialog during a start.
  if (!busy_) p.onStep = [this](int i) { setStep(i); };
  p.body = step_ == 0 ? buildDetails() : step_ == 1 ? buildContext() : buildSetup();
  p.footer = buildFooter();
  StepDialog::rebuild(std::move(p));
}

QWidget* LaunchModal::buildDetails() {
  PremiumTextBoxProps tp;
  tp.controller = &title_;
  tp.placeholder = QStringLiteral("e.g. Senior Full-Stack Engineer");
  tp.maxLines = 1;
  // Enter in the title field starts the session from the first step; the later steps can be left
  // at their defaults.
  tp.onSubmitted = [this](const QString&) { engine::spawn(bootEngineAndStart(), "session start"); };
  auto* titleBox = new PremiumTextBox(tp);
  titleBox->setObjectName(QStringLiteral("launchTitle"));
  // Each visit to this step makes a new editor. The QPointer turns null when the old one is
  // deleted, so the filter never compares against a dangling pointer.
  titleEditor_ = titleBox->editor();
  titleEditor_->installEventFilter(this);

  CompanyPickerProps cp;
  cp.initialName = config_->companyName;
  cp.initialDomain = config_->companyDomain;
  // Writes straight into the shared config, which is why a rebuilt picker can take its initial
  // name and domain from there. Capturing the handle instead of this keeps the callback
  // independent of the dialog.
  cp.onChanged = [config = config_](std::optional<QString> name, std::optional<QString> domain) {
    config->companyName = std::move(name);
    config->companyDomain = std::move(domain);
  };
  auto* company = new CompanyPicker(cp);

  auto* picker = new InterviewTypePicker(type_, [this](InterviewType t) { setType(t); });
  picker->setObjectName(QStringLiteral("launchType"));
  auto* hint = new TextView(type_ == InterviewType::phoneCall ? QString::fromUtf8(kPhoneHint) : description(type_),
                            defaultTextStyle()
                                .withSize(launch_style::kHintSize)
                                .withColor(AppColors::textTertiary())
                                .withLineHeight(launch_style::kHintLineHeight));
  hint->setObjectName(QStringLiteral("launchTypeHint"));
  hint->setMaxLines(launch_style::kHintLines);
  hint->setFixedHeight(launch_style::kHintHeight);

  return column({{new FieldLabel(QStringLiteral("Session title")), 0},
                 {titleBox, launch_style::kFieldGap},
                 {new FieldLabel(QStringLiteral("Company (optional)")), 0},
                 {company, launch_style::kFieldGap},
                 {new FieldLabel(QStringLiteral("Format")), 0},
                 {picker, launch_style::kPickerGap},
                 {hint, 0}});
}

QWidget* LaunchModal::buildContext() {
  using Choice = std::optional<CachedResume>;
  PremiumSelectProps<Choice> sp;
  // The empty choice comes first and is what detaches a resume. Its label depends on whether the
  // library has any resume to offer.
  sp.items.push_back(std::nullopt);
  for (const CachedResume& r : resumes_) sp.items.push_back(r);
  sp.value = Choice(resume_);
  const bool none = resumes_.empty();
  sp.label = [none](const Choice& c) {
    if (c) return c->fileName;
    return none ? QStringLiteral("No resume uploaded yet") : QStringLiteral("No resume attached");
  };
  sp.onChanged = [this](const Choice& c) { pickResume(c); };
  const QString shown = sp.label(Choice(resume_));
  auto* select = new PremiumSelect<Choice>(sp);
  select->setObjectName(QStringLiteral("launchResume"));
  // The accessible name carries the current choice; picking another resume rebuilds the step and
  // so renews it.
  select->setAccessibleName(shown);

  auto* projects = new ProjectsField(&projects_);

  PremiumTextBoxProps jp;
  jp.controller = &jd_;
  jp.placeholder = QStringLiteral("Paste the posting to ground answers in the role");
  jp.keyboardType = KeyboardType::multiline;
  jp.minLines = launch_style::kJdLines;
  jp.maxLines = launch_style::kJdLines;
  jp.maxLength = 20000;
  auto* jd = new PremiumTextBox(jp);
  jd->setObjectName(QStringLiteral("launchJd"));

  return column({{new FieldLabel(QStringLiteral("Resume")), 0},
                 {select, launch_style::kFieldGap},
                 {projects, launch_style::kFieldGap},
                 {new FieldLabel(QStringLiteral("Job description")), 0},
                 {jd, 0}});
}

QWidget* LaunchModal::buildSetup() {
  PremiumSelectProps<QString> lp;
  for (const SessionLanguage& l : sessionLanguages()) lp.items.push_back(l.code);
  lp.value = language_;
  // The items are language codes, and only the label turns a code into a name, so the stored value
  // does not depend on the wording shown.
  lp.label = [](const QString& code) { return sessionLanguageName(code); };
  lp.onChanged = [this](const QString& code) { setLanguage(code); };
  auto* language = new PremiumSelect<QString>(lp);
  language->setObjectName(QStringLiteral("launchLanguage"));

  QWidget* options = nullptr;
  if (type_ == InterviewType::phoneCall) {
    options = new StepCallout(Icons::info, QString::fromUtf8(kPhoneCallout));
    options->setObjectName(QStringLiteral("launchPhoneCallout"));
  } else {
    auto* phone = new ToggleRow(usePhoneMicrophone_, QStringLiteral("Use the phone companion as the microphone"),
                                std::nullopt, [this](bool on) { setPhoneMicrophone(on); });
    phone->setObjectName(QStringLiteral("launchPhoneMic"));
    // Stays null while the phone microphone is off. column() then leaves the row out, and the gap
    // above it is set to 0 as well.
    QWidget* headphones = nullptr;
    if (usePhoneMicrophone_) {
      auto* row = new ToggleRow(
          remoteMicOnHeadphones_, QStringLiteral("I'm on headphones or Bluetooth, not speakers"),
          QStringLiteral("The phone can't hear the interviewer if their audio never leaves your ears. Turn this on "
                         "and Vantrelle captures the desktop audio digitally instead."),
          [this](bool on) { setHeadphones(on); });
      row->setObjectName(QStringLiteral("launchHeadphones"));
      headphones = new QWidget();
      auto* indent = new QHBoxLayout(headphones);
      indent->setContentsMargins(launch_style::kHeadphonesIndent);
      indent->addWidget(row);
    }
    options = column({{phone, headphones ? launch_style::kHeadphonesGap : 0}, {headphones, 0}});
  }
  return column({{new FieldLabel(QStringLiteral("Language")), 0}, {language, launch_style::kFieldGap}, {options, 0}});
}

QWidget* LaunchModal::buildFooter() {
  auto* footer = new QWidget();
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(launch_style::kFooterButtonGap);
  row->addStretch(1);
  // Captures by reference, which holds because it is called only within this function. While busy
  // the action is dropped, so the button is built without a press handler.
  auto button = [&](const char* name, QString label, PremiumButtonVariant variant, std::function<void()> action) {
    PremiumButtonProps bp;
    bp.label = std::move(label);
    bp.variant = variant;
    if (!busy_) bp.onPressed = std::move(action);
    auto* b = new PremiumButton(bp);
    b->setObjectName(QString::fromLatin1(name));
    row->addWidget(b);
    return b;
  };
  if (step_ > 0)
    button("launchBack", QStringLiteral("Back"), PremiumButtonVariant::secondary, [this] { setStep(step_ - 1); });
  if (step_ != 2)
    button("launchNext", QStringLiteral("Next"), PremiumButtonVariant::secondary, [this] { setStep(step_ + 1); });
  // Present on every step. With Back and Next around it, Details shows two buttons, Context three
  // and Setup two.
  PremiumButton* start = button("launchStart", QStringLiteral("Start session"), PremiumButtonVariant::primary,
                                [this] { engine::spawn(bootEngineAndStart(), "session start"); });
  if (busy_) {
    PremiumButtonProps bp = start->props();
    bp.loading = true;
    start->rebuild(bp);
  }
  return footer;
}

bool LaunchModal::eventFilter(QObject* watched, QEvent* event) {
  // Clicking into the title clears it only while it is still the default, so the user need not
  // delete it by hand. Moving there by keyboard leaves it.
  if (watched == titleEditor_ && event->type() == QEvent::MouseButtonPress)
    title_.setText(clearDefaultSessionTitle(title_.text()));
  // The press is not consumed here; the base class decides, so the editor can still place its
  // cursor.
  return StepDialog::eventFilter(watched, event);
}
