// Opening a live session: the microphone check callers run first, the start itself (speech
// credentials minted through the native core, the pipeline created last, the live page put alone
// on the navigation stack) and the one text a failed start shows.
#pragma once

#include "account_readers.h"
#include "components/session/hud_session.h"
#include "object_store.h"
#include "model/enums.h"
#include "model/launch_config.h"
#include "native/api.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

inline constexpr char kNotSignedInToAsr[] = "Not signed in to the proxy, cannot reach ASR.";
inline constexpr char kStartFailure[] = "Could not start. Check your connection and try again.";

// The state error of a start without a proxy session token.
class SessionStartStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// What a start calls; real() is the program's. Tests give their own.
struct LauncherCalls {
  std::function<QCoro::Task<void>(int ms)> wait;
  std::function<QCoro::Task<std::optional<AppSettings>>(ObjectDatabase)> readSettings;
  AccountReaders account;
  std::function<QCoro::Task<native::AsrStreamCredential>(QString token)> mintAsrCredential;
  std::function<QCoro::Task<native::AsrSessionCredentials>(QString token, QString language)> mintAsrSession;
  std::function<bool()> voiceModelIsInstalled;
  std::function<QString()> voiceModelPath;
  std::function<std::shared_ptr<native::PipelineHandle>(const native::PipelineHandle::Options&)> createPipeline;
  // Started without waiting; never fails the start.
  std::function<void(InterviewType, QString sessionId, QDateTime startTime, QString title)> syncSessionOpened;
  // The live pages. The phone-call page is given by its owner (none: a phone call cannot start).
  std::function<QWidget*(LivePageArgs)> makeHudPage;
  std::function<QWidget*(LivePageArgs)> makePhonePage;
  // Puts the page in a fading route alone on the navigation stack of `context`'s window.
  std::function<void(QWidget* context, QWidget* page, bool opaque)> showLivePage;
  std::function<QCoro::Task<bool>(QWidget* context)> promptMicrophone;

  static LauncherCalls real();
};

// The phone-call page's maker, registered by that page's owner.
void setPhoneSessionPageFactory(std::function<QWidget*(LivePageArgs)> factory);

struct StartFlags {
  bool remoteMicOnHeadphones = false;
  bool usePhoneMicrophone = false;
};

// The session id, or none when `context` was gone before the live page could open. Failures of
// the settings read, the token, the credentials, the provider and the pipeline reach the caller.
QCoro::Task<std::optional<QString>> startSession(QWidget* context, LaunchConfigRef config, ObjectDatabase db,
                                                 StartFlags flags = {});
QCoro::Task<std::optional<QString>> startSession(QWidget* context, LaunchConfigRef config, ObjectDatabase db,
                                                 StartFlags flags, LauncherCalls calls);

// True when the session may start as far as the microphone is concerned.
QCoro::Task<bool> microphoneReady(QWidget* context, InterviewType type, bool usePhoneMicrophone = false);
QCoro::Task<bool> microphoneReady(QWidget* context, InterviewType type, bool usePhoneMicrophone, LauncherCalls calls);

// The text shown for any failure of startSession.
QString startFailureMessage(std::exception_ptr failure);
