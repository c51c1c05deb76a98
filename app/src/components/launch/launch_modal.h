// The new-session dialog: title, company, round type, resume and projects, job description,
// language and the phone options, then the start of the live session.
#pragma once

#include "components/ui/step_dialog.h"
#include "object_store.h"
#include "model/cached_resume.h"
#include "model/enums.h"
#include "model/launch_config.h"
#include "session_launcher.h"

#include <engine/lifetime.h>

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QWidget;
class InterviewTypePicker;

inline constexpr char kDefaultSessionTitle[] = "New Interview Session";
inline constexpr char kStartFailedTitle[] = "Couldn't start the session";
inline constexpr int kJdSummaryLength = 600;

// The empty text for the default title, else the title unchanged.
QString clearDefaultSessionTitle(const QString& title);

// What the start calls outside the dialog; real() is the program's. Tests give their own.
struct LaunchModalCalls {
  std::function<QCoro::Task<bool>(QWidget* context, InterviewType type, bool usePhoneMicrophone)> microphoneReady;
  std::function<QCoro::Task<QString>(QString kind, int maxLength, QString text)> summarizeText;
  std::function<QCoro::Task<QString>(ObjectDatabase db, CachedResume resume)> withCandidateName;
  std::function<QCoro::Task<CachedResume>(ObjectDatabase db, CachedResume resume, QString text)> saveResumeProjects;
  std::function<QCoro::Task<std::optional<QString>>(QWidget* context, LaunchConfigRef config, ObjectDatabase db,
                                                    StartFlags flags)>
      startSession;
  std::function<QCoro::Task<void>(QWidget* context, QString title, QString message)> showNotice;

  static LaunchModalCalls real();
};

class LaunchModal : public StepDialog {
  Q_OBJECT
 public:
  // Opens the dialog over `context`'s window; completes when the dialog closes.
  static QCoro::Task<void> show(QWidget* context, ObjectDatabase db);
  static QCoro::Task<void> show(QWidget* context, ObjectDatabase db, LaunchModalCalls calls);

  LaunchModal(ObjectDatabase db, LaunchModalCalls calls, QWidget* parent = nullptr);
  ~LaunchModal() override;

  // ---- actions (the controls call these) ----------------------------------------------------
  QCoro::Task<void> bootEngineAndStart();
  void setStep(int step);
  void setType(InterviewType type);
  void pickResume(std::optional<CachedResume> resume);
  void setLanguage(const QString& code);
  void setPhoneMicrophone(bool on);
  void setHeadphones(bool on);

  // ---- state ---------------------------------------------------------------------------------
  const LaunchConfigRef& config() const { return config_; }
  bool busy() const { return busy_; }
  bool starting() const { return starting_; }
  int step() const { return step_; }
  InterviewType type() const { return type_; }
  bool usePhoneMicrophone() const { return usePhoneMicrophone_; }
  bool remoteMicOnHeadphones() const { return remoteMicOnHeadphones_; }
  const std::vector<CachedResume>& resumes() const { return resumes_; }
  const std::optional<CachedResume>& resume() const { return resume_; }
  const QString& language() const { return language_; }
  const QString& extraInstructions() const { return extraInstructions_; }
  TextController& titleController() { return title_; }
  TextController& jdController() { return jd_; }
  TextController& projectsController() { return projects_; }
  // Set once the settings and the resume library were read (both at once when there is no db).
  bool loaded() const { return settingsLoaded_ && resumesLoaded_; }
  // Open, and not on its way out.
  bool shownNow() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  QWidget* buildDetails();
  QWidget* buildContext();
  QWidget* buildSetup();
  QWidget* buildFooter();
  QCoro::Task<void> readSettings();
  QCoro::Task<void> readResumes();
  static QCoro::Task<QString> summarizedJd(LaunchModalCalls calls, QString text);
  static QCoro::Task<QString> resumeSummary(LaunchModalCalls calls, ObjectDatabase db,
                                            std::optional<CachedResume> resume);

  ObjectDatabase db_;
  LaunchModalCalls calls_;
  LaunchConfigRef config_;
  bool busy_ = false;
  bool starting_ = false;  // from the first press until the start ends, microphone check included
  bool usePhoneMicrophone_ = false;
  bool remoteMicOnHeadphones_ = false;
  TextController title_;
  TextController jd_;
  TextController projects_;
  InterviewType type_ = InterviewType::defaultInterview;
  std::vector<CachedResume> resumes_;
  std::optional<CachedResume> resume_;
  int step_ = 0;
  QString extraInstructions_;
  bool hasExtraInstructions_ = false;
  QString language_ = QStringLiteral("en");
  bool settingsLoaded_ = false;
  bool resumesLoaded_ = false;
  QPointer<QWidget> titleEditor_;
};
