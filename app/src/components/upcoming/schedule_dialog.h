// The four-step dialog that schedules an interview, edits one, or schedules a finished one again.
// It sends the session to the backend; the cloud watches show the result.
#pragma once

#include "components/ui/step_dialog.h"
#include "components/ui/text_controller.h"
#include "object_store.h"
#include "model/cached_resume.h"
#include "model/scheduled_session.h"

#include <engine/lifetime.h>

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QPointer>

#include <optional>
#include <vector>

class DialogRoute;
class PremiumButton;
class TextView;

// Today's local date and the 89 after it.
std::vector<QDate> bookableDates(const QDateTime& now);
// An hour from now, moved forward to the next full or half hour, without seconds.
QDateTime defaultBookingTime(const QDateTime& now);
// "Wed, Dec 16 at 2:30 PM, today" (the summary sentence's first part).
QString bookingSummary(const QDateTime& start, const QDateTime& now);
// "Today, Wed, Dec 16", "Tomorrow, Thu, Dec 17" or "Fri, Dec 18".
QString scheduleDateLabel(const QDate& day, const QDateTime& now);
// "12:00 AM" for 0, "2:30 PM" for 870.
QString scheduleTimeLabel(int minuteOfDay);
// `day` at `minuteOfDay` in local time. A time that the clock skips (a daylight-saving gap) is
// read with the offset in force before the gap, so it lands just after it.
QDateTime localStartOf(const QDate& day, int minuteOfDay);

struct ScheduleResumeChoice {
  QString label;
  std::optional<QString> resumeSummary;
  std::optional<QString> projects;
  std::optional<CachedResume> resume;  // a resume of the local library
  bool keep = false;                   // the prefilled session's own summary
};

// What the dialog holds when it saves.
struct ScheduleForm {
  QString title;
  InterviewType type = InterviewType::defaultInterview;
  QString language = QStringLiteral("en");
  std::optional<QDateTime> startTime;
  std::optional<QString> companyName;
  std::optional<QString> companyDomain;
  ScheduleResumeChoice resume;
  QString projects;
  QString instructions;
  QString jd;
};

// The body of the create (no `existing`) or edit request, its keys in their fixed order.
// `prefill` is `existing` when editing, else the template, else none.
QByteArray scheduleRequestBody(const ScheduleForm& form, const std::optional<ScheduledSession>& existing,
                               const std::optional<ScheduledSession>& prefill);

class ScheduleDialog : public StepDialog {
  Q_OBJECT
 public:
  // Shows the dialog over `context`'s window; completes when it closes.
  static QCoro::Task<void> show(QWidget* context, ObjectDatabase database,
                                std::optional<ScheduledSession> existing = std::nullopt,
                                std::optional<ScheduledSession> templateSession = std::nullopt);

  ScheduleDialog(DialogRoute& route, ObjectDatabase database, std::optional<ScheduledSession> existing,
                 std::optional<ScheduledSession> templateSession);
  ~ScheduleDialog() override;

  // The dialog's state (for tests).
  int step() const { return step_; }
  void goToStep(int step);
  bool saving() const { return saving_; }
  const std::optional<QString>& error() const { return error_; }
  TextController& title() { return title_; }
  TextController& jd() { return jd_; }
  TextController& instructions() { return instructions_; }
  TextController& projects() { return projects_; }
  const QString& language() const { return language_; }
  void setLanguage(const QString& code);
  InterviewType interviewType() const { return type_; }
  void setInterviewType(InterviewType type);
  std::optional<QDate> day() const { return day_; }
  void setDay(std::optional<QDate> day);
  int minuteOfDay() const { return minuteOfDay_; }
  void setMinuteOfDay(int minute);
  void setCompany(std::optional<QString> name, std::optional<QString> domain);
  const std::vector<ScheduleResumeChoice>& resumeChoices() const { return choices_; }
  int resumeIndex() const { return resume_; }
  void chooseResume(int index);
  std::optional<QDateTime> startTime() const;
  ScheduleForm form() const;
  QString calloutText() const;
  PremiumButton* primaryButton() const { return primary_; }
  PremiumButton* backButton() const { return back_; }
  // What the primary button on the last step does.
  void save();

 private:
  void rebuildDialog();
  QWidget* buildBody();
  QWidget* buildFooter();
  QCoro::Task<void> loadSettings();
  QCoro::Task<void> loadResumes();
  QCoro::Task<void> runSave();
  void keepSavedResume(const CachedResume& saved);
  void close();

  QPointer<DialogRoute> route_;
  ObjectDatabase database_;
  std::optional<ScheduledSession> existing_;
  std::optional<ScheduledSession> prefill_;
  bool editing_ = false;
  TextController title_;
  TextController jd_;
  TextController instructions_;
  TextController projects_;
  InterviewType type_ = InterviewType::defaultInterview;
  QString language_;
  bool languagePicked_ = false;
  std::optional<QString> companyName_;
  std::optional<QString> companyDomain_;
  std::optional<QDate> day_;
  int minuteOfDay_ = 0;
  // Editing: the stored start stands until the user changes the day or the time.
  bool whenTouched_ = false;
  std::vector<ScheduleResumeChoice> choices_;
  int resume_ = 0;
  bool saving_ = false;
  std::optional<QString> error_;
  int step_ = 0;
  PremiumButton* primary_ = nullptr;
  PremiumButton* back_ = nullptr;
};
