/*
 * Collects the data of a scheduled session in four steps and sends it to the backend as a new
 * session or as a change to an existing one. The state lives in members and text controllers; a
 * change of step, choice or saving state rebuilds body and footer from them. Settings and stored
 * resumes load in the background and are merged in without overriding what the user chose. Saving
 * checks the time and the sign-in first, stores edited projects with the chosen resume, sends the
 * request, and then closes the dialog or shows the error in the footer.
 */
#include "components/upcoming/schedule_dialog.h"

#include "backend_api.h"
#include "components/upcoming/prepared_sessions.h"
#include "components/resume/save_resume_projects.h"
#include "components/launch/interview_type_picker.h"
#include "components/ui/app_dialog.h"
#include "components/ui/company_logo.h"
#include "components/ui/company_picker.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_select.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/text_view.h"
#include "components/upcoming/upcoming_style.h"
#include "core/ordered_json.h"
#include "fonts_icons.h"
#include "model/session_languages.h"
#include "model/settings_writer.h"

#include <engine/clock.h>
#include <engine/task.h>

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

// The position is the step number: goToStep's upper bound, buildBody's cases and buildFooter's
// test for the last step all depend on there being these four in this order.
const std::vector<QString>& stepNames() {
  static const std::vector<QString> names{QStringLiteral("Details"), QStringLiteral("When"), QStringLiteral("Context"),
                                          QStringLiteral("Instructions")};
  return names;
}

QString shortDate(const QDate& d) { return QLocale::c().toString(d, QStringLiteral("ddd, MMM d")); }

// Turns an empty text into none, which the request leaves out or writes as null.
std::optional<QString> nonEmpty(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// Always UTC with milliseconds, for example "2030-01-05T14:30:00.000Z", so the text does not
// depend on the user's time zone.
QString isoUtc(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

QWidget* group(QVBoxLayout* column, const QString& caption, QWidget* field, int gapBefore) {
  if (gapBefore) column->addSpacing(gapBefore);
  column->addWidget(new FieldLabel(caption));
  column->addWidget(field);
  return field;
}

}  // namespace

// Today and the 89 days after it. Whole dates are added, so a day of 23 or 25 hours neither skips
// nor repeats one.
std::vector<QDate> bookableDates(const QDateTime& now) {
  std::vector<QDate> out;
  const QDate today = now.toLocalTime().date();
  for (int i = 0; i < 90; ++i) out.push_back(today.addDays(i));
  return out;
}

// One hour ahead, rounded up to the half hour, seconds dropped. At 10:10 this is 11:10 plus 20
// minutes, so 11:30; at 10:31:45 it is 11:31:45 plus 29 minutes, so 12:00. A minute already on the
// half hour gets no addition: 10:00:20 gives 11:00.
QDateTime defaultBookingTime(const QDateTime& now) {
  QDateTime t = now.toLocalTime().addSecs(3600);
  const int minute = t.time().minute();
  if (minute % 30 != 0) t = t.addSecs(qint64(30 - minute % 30) * 60);
  return t.addMSecs(-(qint64(t.time().second()) * 1000 + t.time().msec()));
}

QString bookingSummary(const QDateTime& start, const QDateTime& now) {
  const QDateTime local = start.toLocalTime();
  // Counts local calendar days, so an early start after midnight is "tomorrow" even when it is an
  // hour away. An earlier time of the same day still reads "today", as only the date is compared.
  const qint64 days = now.toLocalTime().date().daysTo(local.date());
  QString when;
  if (days < 0)
    when = QStringLiteral("already passed");
  else if (days == 0)
    when = QStringLiteral("today");
  else if (days == 1)
    when = QStringLiteral("tomorrow");
  else
    when = QStringLiteral("in %1 days").arg(days);
  return shortDate(local.date()) + QStringLiteral(" at ") + QLocale::c().toString(local, QStringLiteral("h:mm AP")) +
         QStringLiteral(", ") + when;
}

QString scheduleDateLabel(const QDate& day, const QDateTime& now) {
  const qint64 days = now.toLocalTime().date().daysTo(day);
  if (days == 0) return QStringLiteral("Today, ") + shortDate(day);
  if (days == 1) return QStringLiteral("Tomorrow, ") + shortDate(day);
  return shortDate(day);
}

// Expects minutes since midnight from 0 to 1439: 870 is 14 and 30, shown as "2:30 PM".
QString scheduleTimeLabel(int minuteOfDay) {
  return QLocale::c().toString(QTime(minuteOfDay / 60, minuteOfDay % 60), QStringLiteral("h:mm AP"));
}

// Turns a date and a wall time into a moment, also for a time that the clocks skip when they go
// forward on that day.
QDateTime localStartOf(const QDate& day, int minuteOfDay) {
  const QTime time(minuteOfDay / 60, minuteOfDay % 60);
  QDateTime t(day, time);
  // For a skipped time Qt may give an invalid value or move the time, so both are tested before
  // the result is used.
  if (t.isValid() && t.time() == time) return t;
  // In a gap: the wall time read with the offset before the gap.
  const int before = day.startOfDay().offsetFromUtc();
  // Example with clocks going from 2:00 to 3:00 and an offset of -5 hours before that: 2:30 read
  // as UTC plus 5 hours is 7:30 UTC, which is 3:30 local time under the new offset.
  return QDateTime(day, time, Qt::UTC).addSecs(-before).toLocalTime();
}

// Writes the request for both cases. A new session leaves out the fields that are empty; an edit
// writes null for them, so that a value the user removed is cleared and not silently kept.
QByteArray scheduleRequestBody(const ScheduleForm& form, const std::optional<ScheduledSession>& existing,
                               const std::optional<ScheduledSession>& prefill) {
  const bool editing = existing.has_value();
  answers::OrderedJsonWriter w;
  w.beginObject();
  const QString title = form.title.trimmed();
  // A blank title is replaced, so the request carries a non-empty one in both cases.
  w.string(u"title", title.isEmpty() ? QStringLiteral("Interview") : title);
  w.string(u"interviewType", nameOf(form.type));
  w.string(u"language", form.language);
  if (form.startTime)
    w.string(u"startTime", isoUtc(*form.startTime));
  else if (editing)
    w.null(u"startTime");
  // The last argument decides about a missing value: null when true, no key at all when false.
  auto optional = [&](QStringView key, const std::optional<QString>& value, bool always) {
    if (value)
      w.string(key, *value);
    else if (always)
      w.null(key);
  };
  optional(u"companyName", form.companyName, editing);
  optional(u"companyDomain", form.companyDomain, editing);
  // A new session made from an old one has to carry the summary itself, even when the choice is
  // the kept one. An edit with the kept choice writes no key, while "No resume" on an edit writes
  // null.
  if (!editing) {
    if (form.resume.resumeSummary) w.string(u"resumeSummary", *form.resume.resumeSummary);
  } else if (!form.resume.keep) {
    optional(u"resumeSummary", form.resume.resumeSummary, true);
  }
  optional(u"projects", nonEmpty(form.projects.trimmed()), editing);
  optional(u"additionalPrompt", nonEmpty(form.instructions.trimmed()), editing);
  // The box was filled with the stored summary, so comparing against it tells whether the user
  // typed something. Changed text goes out as jdText, and emptying it on an edit sends jdSummary
  // as null. Unchanged text is left out of an edit, and a copy sends it as jdSummary, since it is
  // a summary already. With both empty nothing is written.
  const QString jd = form.jd.trimmed();
  const QString prefilled = prefill && prefill->jdSummary ? *prefill->jdSummary : QString();
  if (jd != prefilled) {
    if (!jd.isEmpty())
      w.string(u"jdText", jd);
    else if (editing)
      w.null(u"jdSummary");
  } else if (!editing && !jd.isEmpty()) {
    w.string(u"jdSummary", jd);
  }
  w.endObject();
  return w.text().toUtf8();
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<void> ScheduleDialog::show(QWidget* context, ObjectDatabase database,
                                       std::optional<ScheduledSession> existing,
                                       std::optional<ScheduledSession> templateSession) {
  // The lambda holds its own copies of the arguments, so it does not depend on this function's
  // parameters.
  auto showing = showAppDialog<bool>(context, [database, existing, templateSession](DialogRoute& route) -> QWidget* {
    route.setBarrierOpacity(upcoming_style::kDialogBarrierOpacity);
    return new ScheduleDialog(route, database, existing, templateSession);
  });
  // The dialog's result is dropped: callers are not told whether something was saved.
  co_await std::move(showing);
}

// prefill_ and editing_ are set from the member existing_, as the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so existing_ has to be declared
// before these two. The base gets empty props, which rebuildDialog replaces at the end of the
// constructor.
ScheduleDialog::ScheduleDialog(DialogRoute& route, ObjectDatabase database, std::optional<ScheduledSession> existing,
                               std::optional<ScheduledSession> templateSession)
    : StepDialog({}),
      route_(&route),
      database_(std::move(database)),
      existing_(std::move(existing)),
      prefill_(existing_ ? existing_ : std::move(templateSession)),
      editing_(existing_.has_value()) {
  const QDateTime now = engine::wallNow();
  // The same filling serves an edit and a copy of an old session. The old start is not taken over
  // here: a copy gets a fresh default time below.
  if (prefill_) {
    title_.setText(prefill_->title);
    jd_.setText(prefill_->jdSummary.value_or(QString()));
    instructions_.setText(prefill_->additionalPrompt.value_or(QString()));
    projects_.setText(prefill_->projects.value_or(QString()));
    type_ = prefill_->interviewType;
    companyName_ = prefill_->companyName;
    companyDomain_ = prefill_->companyDomain;
  }
  // The fallback is shown until loadSettings finds the language set by the user.
  language_ = prefill_ && prefill_->language ? *prefill_->language : QStringLiteral("en");

  std::optional<QDateTime> initial;
  // An edit of a session without a time starts with no day, so it stays unbooked unless the user
  // picks one.
  if (editing_) {
    if (existing_->startTime) initial = existing_->startTime->toLocalTime();
  } else {
    initial = defaultBookingTime(now);
  }
  if (initial) {
    day_ = initial->date();
    // Rounded down to a half hour, because the time list has only those: 14:47 is minute 887, and
    // 887 / 30 * 30 gives 870, so 14:30 is shown. The stored time itself is untouched by this.
    minuteOfDay_ = (initial->time().hour() * 60 + initial->time().minute()) / 30 * 30;
  } else {
    // The day stays empty, but the time gets a useful value for the moment a date is picked.
    const QTime t = defaultBookingTime(now).time();
    minuteOfDay_ = (t.hour() * 60 + t.minute()) / 30 * 30;
  }

  // The kept summary has to be the first entry, since loadResumes looks for it there and takes
  // index 0 for it. It has no stored resume attached, so saving with it writes nothing to the
  // resume store.
  if (prefill_ && prefill_->resumeSummary)
    choices_.push_back(
        {editing_ ? QStringLiteral("Keep the current resume summary") : QStringLiteral("Same resume summary as before"),
         prefill_->resumeSummary, prefill_->projects, std::nullopt, true});
  choices_.push_back({QStringLiteral("No resume"), std::nullopt, std::nullopt, std::nullopt, false});
  resume_ = 0;

  // The dialog is complete before the loads begin; each load rebuilds it later if the visible step
  // shows its data.
  rebuildDialog();
  // A language from the prefilled session wins over the one in the settings, so the settings are
  // not read then.
  if (database_ && !(prefill_ && prefill_->language)) engine::spawn(loadSettings(), "schedule dialog settings");
  if (database_) engine::spawn(loadResumes(), "schedule dialog resumes");
}

// The fields listen to the dialog's controllers, which go before the base class deletes children.
ScheduleDialog::~ScheduleDialog() {
  const QList<QWidget*> bodies = findChildren<QWidget*>(QStringLiteral("scheduleStep"), Qt::FindDirectChildrenOnly);
  for (QWidget* body : bodies) delete body;
}

// Can finish at any time after the dialog opened, or after it has gone, hence the check before the
// first use of a member.
QCoro::Task<void> ScheduleDialog::loadSettings() {
  auto alive = engine::watch(this);
  auto reading = readAppSettings(database_);
  const std::optional<AppSettings> settings = co_await std::move(reading);
  if (!alive) co_return;
  // A language the user already chose stays.
  if (languagePicked_ || !settings || !settings->sessionLanguage) co_return;
  language_ = *settings->sessionLanguage;
  // Only the first step shows the language. Rebuilding another one would replace the fields the
  // user is typing in for no gain.
  if (step_ == 0) rebuildDialog();
}

// Replaces the short initial list with one that holds the stored resumes, and finds the current
// choice again in it, because the positions have shifted.
QCoro::Task<void> ScheduleDialog::loadResumes() {
  auto alive = engine::watch(this);
  auto reading = cachedResumes(database_).getAll();
  const std::vector<CachedResume> resumes = co_await std::move(reading);
  if (!alive) co_return;
  // Read after the wait, so that it is the choice made meanwhile, and copied, because choices_ is
  // replaced below.
  const ScheduleResumeChoice chosen = choices_[size_t(resume_)];
  std::vector<ScheduleResumeChoice> next;
  if (!choices_.empty() && choices_.front().keep) next.push_back(choices_.front());
  next.push_back({QStringLiteral("No resume"), std::nullopt, std::nullopt, std::nullopt, false});
  for (const CachedResume& r : resumes) next.push_back({r.fileName, nonEmpty(r.summary), r.projects, r, false});
  // "No resume" stands directly before the resumes: with a kept entry and 3 resumes the list has 5
  // entries, and 5 - 3 - 1 is index 1. Without a kept entry it is index 0.
  int index = chosen.keep ? 0 : int(next.size()) - int(resumes.size()) - 1;
  // A stored resume is matched by its id and not by name or place. If it is no longer there, the
  // choice falls back to "No resume".
  if (chosen.resume) {
    for (size_t i = 0; i < next.size(); ++i)
      if (next[i].resume && next[i].resume->isarId == chosen.resume->isarId) index = int(i);
  }
  choices_ = std::move(next);
  resume_ = index;
  if (step_ == 2) rebuildDialog();
}

// Steps run from 0 to 3. Nothing moves while a save runs, and the error of the last attempt is
// dropped, since it belongs to the state being left.
void ScheduleDialog::goToStep(int step) {
  if (saving_ || step < 0 || step > 3) return;
  step_ = step;
  error_.reset();
  rebuildDialog();
}

void ScheduleDialog::setLanguage(const QString& code) {
  // Tells loadSettings, which may still be waiting, not to overwrite this choice.
  languagePicked_ = true;
  language_ = code;
  rebuildDialog();
}

void ScheduleDialog::setInterviewType(InterviewType type) {
  type_ = type;
  rebuildDialog();
}

void ScheduleDialog::setDay(std::optional<QDate> day) {
  // From now on startTime() uses the pickers and no longer the stored start, even if the same day
  // was chosen again.
  whenTouched_ = true;
  day_ = day;
  rebuildDialog();
}

void ScheduleDialog::setMinuteOfDay(int minute) {
  whenTouched_ = true;
  minuteOfDay_ = minute;
  rebuildDialog();
}

// Unlike the other setters this does not rebuild, so the picker that reports the change is not
// replaced under the user. The values are read when the step is built next and when saving.
void ScheduleDialog::setCompany(std::optional<QString> name, std::optional<QString> domain) {
  companyName_ = std::move(name);
  companyDomain_ = std::move(domain);
}

void ScheduleDialog::chooseResume(int index) {
  if (index < 0 || index >= int(choices_.size())) return;
  // Must run before resume_ changes: it compares the current text with the projects of the old
  // choice and those of the new one.
  projects_.setText(
      projectsForResume(projects_.text(), choices_[size_t(resume_)].projects, choices_[size_t(index)].projects));
  resume_ = index;
  rebuildDialog();
}

// An edit whose time was not touched returns the stored start exactly, so changing just the title
// of a session at 14:47 does not move it to the 14:30 that the list shows. Once either picker is
// used, both values come from the pickers.
std::optional<QDateTime> ScheduleDialog::startTime() const {
  if (editing_ && !whenTouched_) return existing_->startTime;
  if (!day_) return std::nullopt;
  return localStartOf(*day_, minuteOfDay_);
}

ScheduleForm ScheduleDialog::form() const {
  ScheduleForm f;
  f.title = title_.text();
  f.type = type_;
  f.language = language_;
  f.startTime = startTime();
  f.companyName = companyName_;
  f.companyDomain = companyDomain_;
  // resume_ has to be a valid index. The list holds at least "No resume", and loadResumes sets
  // list and index together.
  f.resume = choices_[size_t(resume_)];
  f.projects = projects_.text();
  f.instructions = instructions_.text();
  f.jd = jd_.text();
  return f;
}

QString ScheduleDialog::calloutText() const {
  const std::optional<QDateTime> start = startTime();
  if (!start)
    return QStringLiteral("No time yet. It waits under Ready when you are, and you can start it whenever you like.");
  // The hour named here is the same limit that runSave applies to the start.
  return bookingSummary(*start, engine::wallNow()) + QStringLiteral(". You can start it any time until an hour after.");
}

// Creates a new body and footer from the members. Typed text survives, because it is held by the
// controllers and not by the fields.
void ScheduleDialog::rebuildDialog() {
  // The card deletes the replaced body and footer later; they must not show until then.
  if (props().body) props().body->hide();
  if (props().footer) props().footer->hide();
  StepDialogProps p;
  p.title = editing_   ? QStringLiteral("Edit session")
            : prefill_ ? QStringLiteral("Schedule again")
                       : QStringLiteral("Schedule a session");
  p.steps = stepNames();
  p.current = step_;
  // Without the handler the step names cannot be used to leave the step while a save runs.
  if (!saving_) p.onStep = [this](int i) { goToStep(i); };
  p.body = buildBody();
  p.footer = buildFooter();
  rebuild(std::move(p));
}

QWidget* ScheduleDialog::buildBody() {
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("scheduleStep"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // One clock reading for the date list and its labels, so "Today" fits the first day offered.
  const QDateTime now = engine::wallNow();
  switch (step_) {
    case 0: {
      auto* title = new PremiumTextBox({.controller = &title_,
                                        .placeholder = QStringLiteral("e.g. Stripe backend - systems design"),
                                        .onSubmitted = [this](const QString&) { goToStep(1); }});
      group(column, QStringLiteral("Session title"), title, 0);
      auto* company =
          new CompanyPicker({.initialName = companyName_,
                             .initialDomain = companyDomain_,
                             .onChanged = [this](std::optional<QString> name, std::optional<QString> domain) {
                               setCompany(std::move(name), std::move(domain));
                             }});
      group(column, QStringLiteral("Company (optional)"), company, upcoming_style::kFieldGap);
      auto* picker = new InterviewTypePicker(type_, [this](InterviewType t) { setInterviewType(t); });
      group(column, QStringLiteral("Format"), picker, upcoming_style::kFieldGap);
      column->addSpacing(upcoming_style::kFormatNoteGap);
      column->addWidget(new TextView(
          description(type_),
          defaultTextStyle().withSize(upcoming_style::kFormatNoteSize).withColor(AppColors::textSecondary())));
      std::vector<QString> codes;
      for (const SessionLanguage& l : sessionLanguages()) codes.push_back(l.code);
      auto* languages = new PremiumSelect<QString>({.value = language_,
                                                    .items = codes,
                                                    .label = [](const QString& c) { return sessionLanguageName(c); },
                                                    .onChanged = [this](const QString& c) { setLanguage(c); }});
      languages->setObjectName(QStringLiteral("languageSelect"));
      group(column, QStringLiteral("Language"), languages, upcoming_style::kFieldGap);
      break;
    }
    case 1: {
      // The invalid date at the front stands for "no date". It is the select's value when day_ is
      // empty, and setDay receives none when it is picked.
      std::vector<QDate> days{QDate()};
      for (const QDate& d : bookableDates(now)) days.push_back(d);
      // The day of an edited session can lie in the past or beyond the offered 90 days. It is
      // added at the end so that the select has an entry for its value.
      if (day_ && std::find(days.begin(), days.end(), *day_) == days.end()) days.push_back(*day_);
      auto* date = new PremiumSelect<QDate>(
          {.value = day_.value_or(QDate()),
           .items = days,
           .label =
               [now](const QDate& d) {
                 return d.isValid() ? scheduleDateLabel(d, now) : QStringLiteral("Not booked yet");
               },
           .onChanged = [this](const QDate& d) { setDay(d.isValid() ? std::optional<QDate>(d) : std::nullopt); }});
      date->setObjectName(QStringLiteral("dateSelect"));
      group(column, QStringLiteral("Date"), date, 0);
      std::vector<int> minutes;
      // Gives 48 entries, from 0 to 1410 (11:30 PM), which is why minuteOfDay_ is kept at
      // multiples of 30.
      for (int m = 0; m < 1440; m += 30) minutes.push_back(m);
      auto* time = new PremiumSelect<int>({.value = minuteOfDay_,
                                           .items = minutes,
                                           .label = [](const int& m) { return scheduleTimeLabel(m); },
                                           .onChanged = [this](const int& m) { setMinuteOfDay(m); }});
      time->setObjectName(QStringLiteral("timeSelect"));
      // A time means nothing without a date, so the field is faded and disabled, while its value
      // is kept for when a date is picked.
      if (!day_) {
        auto* fade = new QGraphicsOpacityEffect(time);
        fade->setOpacity(upcoming_style::kDisabledOpacity);
        time->setGraphicsEffect(fade);
        time->setEnabled(false);
      }
      group(column, QStringLiteral("Time"), time, upcoming_style::kFieldGap);
      column->addSpacing(upcoming_style::kFieldGap);
      // The text is worked out once, here; it follows the pickers because their setters rebuild
      // the step.
      column->addWidget(new StepCallout(Icons::calendar, calloutText()));
      break;
    }
    case 2: {
      std::vector<int> indices;
      // The select works on positions and not on labels, since two stored resumes can have the
      // same file name.
      for (int i = 0; i < int(choices_.size()); ++i) indices.push_back(i);
      auto* resume = new PremiumSelect<int>({.value = resume_,
                                             .items = indices,
                                             .label = [this](const int& i) { return choices_[size_t(i)].label; },
                                             .onChanged = [this](const int& i) { chooseResume(i); }});
      resume->setObjectName(QStringLiteral("resumeSelect"));
      group(column, QStringLiteral("Resume"), resume, 0);
      column->addSpacing(upcoming_style::kFieldGap);
      // Edits the same controller that chooseResume writes to, so a new resume can change the text
      // shown here.
      column->addWidget(new ProjectsField(&projects_));
      auto* jd =
          new PremiumTextBox({.controller = &jd_,
                              .placeholder = QStringLiteral("Paste the posting. It is summarized when you save."),
                              .keyboardType = KeyboardType::multiline,
                              .maxLines = upcoming_style::kJdLines,
                              .minLines = upcoming_style::kJdLines,
                              .maxLength = 20000});
      group(column, QStringLiteral("Job description"), jd, upcoming_style::kFieldGap);
      break;
    }
    // Step 3, the last one that goToStep lets through.
    default: {
      auto* text =
          new PremiumTextBox({.controller = &instructions_,
                              .placeholder = QStringLiteral(
                                  "e.g. Prefer short answers. Mention the payments migration when scale comes up."),
                              .keyboardType = KeyboardType::multiline,
                              .maxLines = upcoming_style::kInstructionLines,
                              .minLines = upcoming_style::kInstructionLines,
                              .maxLength = 5000});
      group(column, QStringLiteral("Instructions for this round (optional)"), text, 0);
      column->addSpacing(upcoming_style::kCalloutGap);
      column->addWidget(
          new StepCallout(Icons::info, QStringLiteral("Your standing instructions from Settings > Context are added in "
                                                      "front of these when the session starts.")));
      break;
    }
  }
  return body;
}

QWidget* ScheduleDialog::buildFooter() {
  auto* footer = new QWidget;
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* error = new TextView(error_.value_or(QString()),
                             defaultTextStyle().withSize(upcoming_style::kErrorSize).withColor(AppColors::danger()));
  error->setObjectName(QStringLiteral("dialogError"));
  // Added even when there is no error: its stretch takes the free width and keeps the buttons at
  // the right end.
  row->addWidget(error, 1, Qt::AlignVCenter);
  // The old button belongs to the replaced footer, so the pointer must not survive into a first
  // step, which has no Back.
  back_ = nullptr;
  if (step_ >= 1) {
    back_ = new PremiumButton({.onPressed = saving_ ? std::function<void()>() : [this] { goToStep(step_ - 1); },
                               .label = QStringLiteral("Back"),
                               .variant = PremiumButtonVariant::secondary});
    row->addWidget(back_, 0, Qt::AlignVCenter);
    row->addSpacing(upcoming_style::kFooterButtonGap);
  }
  const bool last = step_ == 3;
  // Keeps its handler while saving; save() and goToStep both return at once as long as saving_ is
  // set.
  primary_ = new PremiumButton(
      {.onPressed = last ? std::function<void()>([this] { save(); }) : [this] { goToStep(step_ + 1); },
       .label = !last      ? QStringLiteral("Next")
                : editing_ ? QStringLiteral("Save")
                           : QStringLiteral("Schedule"),
       .loading = saving_});
  row->addWidget(primary_, 0, Qt::AlignVCenter);
  return footer;
}

void ScheduleDialog::save() {
  if (saving_) return;
  engine::spawn(runSave(), "schedule dialog save");
}

// The checks that can refuse come first and leave saving_ unset, so the dialog stays usable after
// them. From there on the dialog may go away during a wait while the request still runs to its
// end.
QCoro::Task<void> ScheduleDialog::runSave() {
  if (saving_) co_return;
  const std::optional<QDateTime> start = startTime();
  // A start up to an hour ago is accepted: 14:00 can be saved until 15:00. Later than that, the
  // dialog turns to the step where the time can be changed. A session without a time passes.
  if (start && engine::wallNow() > start->addSecs(3600)) {
    step_ = 1;
    error_ = QStringLiteral("That time has already passed.");
    rebuildDialog();
    co_return;
  }
  const PreparedSessionCalls calls = preparedSessionCalls();
  // The reader itself may be unset, which counts as not signed in.
  const std::optional<QString> token = calls.account.proxyToken ? calls.account.proxyToken() : std::nullopt;
  if (!token) {
    error_ = QStringLiteral("Not signed in. Try again in a moment.");
    rebuildDialog();
    co_return;
  }
  auto alive = engine::watch(this);
  // Set before the rebuild, so that the new footer shows the loading state and Back has no
  // handler.
  saving_ = true;
  error_.reset();
  rebuildDialog();

  // The form, database, session and request body are taken before the first wait. The code after a
  // wait then needs no member of a dialog that may be gone, and typing during the save does not
  // change what is sent.
  const ScheduleForm f = form();
  const ObjectDatabase db = database_;
  const std::optional<ScheduledSession> existing = existing_;
  const QByteArray body = scheduleRequestBody(f, existing_, prefill_);
  std::exception_ptr failure;
  try {
    // Only a resume from the store has a place for edited projects; the kept summary and "No
    // resume" skip this. It comes before the request, so a failure here means that nothing is
    // sent.
    if (f.resume.resume && db) {
      auto keeping = saveResumeProjects(db, *f.resume.resume, f.projects);
      const CachedResume kept = co_await std::move(keeping);
      // Stored even when the backend fails next: a second save then compares against it.
      if (alive) keepSavedResume(kept);
    }
    if (existing) {
      auto sending = calls.updateScheduled(body, existing->id, *token);
      co_await std::move(sending);
    } else {
      auto sending = calls.createScheduled(body, *token);
      co_await std::move(sending);
    }
  } catch (...) {
    // Kept for after the handler, where the message is chosen; both the resume store and the
    // backend can end up here.
    failure = std::current_exception();
  }
  // Done before the check for the dialog, since the lists elsewhere should pick up the saved
  // change even when the dialog has already gone.
  if (!failure && calls.pollNow) calls.pollNow();
  if (!alive) co_return;
  if (!failure) {
    close();
    co_return;
  }
  QString message = QStringLiteral("Could not save. Check your connection and try again.");
  try {
    // Thrown again just to tell the types apart: a backend error brings its own message, and
    // anything else keeps the general one.
    std::rethrow_exception(failure);
  } catch (const BackendException& e) {
    message = e.message();
  } catch (...) {
  }
  // Cleared before the rebuild, which makes the buttons work again for another attempt with the
  // same input.
  saving_ = false;
  error_ = message;
  rebuildDialog();
}

// Puts the stored version into the matching choice, found by id. The choice's projects change with
// it, because chooseResume compares the text with them when another resume is picked. Nothing is
// rebuilt, as neither labels nor position change.
void ScheduleDialog::keepSavedResume(const CachedResume& saved) {
  for (ScheduleResumeChoice& choice : choices_) {
    if (!choice.resume || choice.resume->isarId != saved.isarId) continue;
    choice.resume = saved;
    choice.projects = saved.projects;
  }
}

void ScheduleDialog::close() {
  if (route_) route_->pop(true);
}
