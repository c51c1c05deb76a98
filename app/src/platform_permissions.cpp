/*
 * Asks the shell about permissions over a method channel and lets the outcome of that one call
 * decide what follows: an answer is translated, a missing handler leads to a substitute on the
 * spot, and any other failure to a cautious default. The messenger and the settings launcher sit
 * in function-level slots shared by the static methods, so the messenger has to be set before the
 * first question. Exceptions are swallowed close to where they arise, which lets the coroutines
 * complete with a value. The onboarding marker is separate from all this: a file whose mere
 * existence is the answer.
 */
#include "platform_permissions.h"

#include "app_dirs.h"
#include "native/api.h"

#include "engine/method_channel.h"
#include "engine/task.h"
#include "privacy/linux_privacy.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>

#include <memory>

namespace {

// Built on first use, so it does not depend on the order in which static objects are set up. The
// QPointer turns null by itself when the messenger is destroyed, and call() then takes the
// missing-handler path instead of following a dangling pointer.
QPointer<engine::BinaryMessenger>& messengerSlot() {
  static QPointer<engine::BinaryMessenger> slot;
  return slot;
}

// Stays empty until setSettingsLauncher fills it; openPrivacySettings reads emptiness as "start
// the program with QProcess".
PlatformPermissions::Launcher& launcherSlot() {
  static PlatformPermissions::Launcher slot;
  return slot;
}

// An unknown word counts as not asked yet, so a text this code does not know can never pass for a
// grant. "restricted" is folded into denied.
PermissionGrantState microphoneState(const std::string& text) {
  if (text == "authorized") return PermissionGrantState::granted;
  if (text == "denied" || text == "restricted") return PermissionGrantState::denied;
  return PermissionGrantState::notDetermined;
}

// Only a value that really holds a bool counts: null, a number or the text "true" all read as
// false.
bool isTrue(const engine::EncodableValue& value) {
  const bool* flag = value.get<bool>();
  return flag && *flag;
}

// The default device's name, else the first device's, else none.
std::optional<QString> preferredName(const native::List<native::AudioDevice>& devices) {
  for (const native::AudioDevice& d : devices)
    if (d.isDefault) return d.name;
  if (devices.size() > 0) return devices[0].name;
  return std::nullopt;
}

// Listening to the default microphone is what makes a system with a prompt ask; the values are
// not wanted. The monitor is stopped before this returns.
QCoro::Task<void> touchMicrophone() {
  // Both are declared outside the try blocks because they must live across the wait: the stream
  // has to stay open for it, and the monitor is still needed afterwards to be stopped.
  std::shared_ptr<native::AudioMonitor> monitor;
  engine::Subscription listening;
  try {
    monitor = native::AudioMonitor::create();
    listening = monitor->levels(native::AudioStreamKind::microphone)
                    .listen([](native::ValueChunk) {}, [](std::exception_ptr) {});
  } catch (...) {
  }
  // The wait also runs when the monitor could not be created. Afterwards the subscription is
  // cancelled first and the monitor stopped second.
  co_await engine::delay(600);
  listening.cancel();
  try {
    if (monitor) monitor->stop();
  } catch (...) {
  }
}

}  // namespace

// Not answered, not a map, no such key and not a string all end as none, so a caller needs just
// one value_or for the lot. The text is copied out and does not depend on the reply staying alive.
std::optional<std::string> PermissionsReply::text(const char* key) const {
  const auto* map = value.get<engine::EncodableMap>();
  if (outcome != Outcome::answered || !map) return std::nullopt;
  auto it = map->find(engine::EncodableValue(key));
  if (it == map->end()) return std::nullopt;
  const auto* found = it->second.get<std::string>();
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

void PlatformPermissions::setMessenger(engine::BinaryMessenger* messenger) { messengerSlot() = messenger; }

void PlatformPermissions::setSettingsLauncher(Launcher launcher) { launcherSlot() = std::move(launcher); }

QCoro::Task<PermissionsReply> PlatformPermissions::call(std::string method, engine::EncodableValue arguments) {
  PermissionsReply reply;
  // A copy for this call: a messenger set later does not redirect it. Nothing suspends between the
  // test below and the creation of the channel, so the pointer tested is the pointer used.
  QPointer<engine::BinaryMessenger> messenger = messengerSlot();
  if (!messenger) {
    reply.outcome = PermissionsReply::Outcome::missingHandler;
    co_return reply;
  }
  try {
    engine::MethodChannel channel(messenger.data(), kPermissionsChannelName);
    auto invoking = channel.invoke(std::move(method), std::move(arguments));
    reply.value = co_await std::move(invoking);
    reply.outcome = PermissionsReply::Outcome::answered;
  } catch (const engine::MissingPluginException&) {
    // This handler must come before the catch-all. As a plain failure, an unimplemented method
    // would skip the microphone and screenshot substitutes in the request methods.
    reply.outcome = PermissionsReply::Outcome::missingHandler;
  } catch (...) {
    reply.outcome = PermissionsReply::Outcome::failed;
  }
  co_return reply;
}

namespace {
// No text leads to denied here: a refusal looks the same as a question not yet asked, so
// "notGranted" and unknown words both give notDetermined.
PermissionGrantState screenRecordingState(const std::string& text) {
  if (text == "authorized") return PermissionGrantState::granted;
  if (text == "unavailable") return PermissionGrantState::unavailable;
  return PermissionGrantState::notDetermined;
}
}  // namespace

namespace {
// The reply's grant states; without a handler the microphone counts as not asked while a device is
// listed and as denied otherwise.
QCoro::Task<void> readGrants(PlatformPermissionSnapshot& snapshot) {
  // The snapshot is held by reference across the await, so the caller has to keep it alive until
  // this task is done; both callers await it in the frame that owns it.
  auto asking = PlatformPermissions::call("checkPermissions");
  const PermissionsReply reply = co_await std::move(asking);
  switch (reply.outcome) {
    case PermissionsReply::Outcome::answered:
      snapshot.microphone = microphoneState(reply.text("microphone").value_or("notDetermined"));
      snapshot.screenRecording = screenRecordingState(reply.text("screenRecording").value_or("notGranted"));
      break;
    case PermissionsReply::Outcome::missingHandler:
      // The device name must be filled in before this runs. checkGrants leaves it empty, so
      // without a handler the microphone reads as denied there.
      snapshot.microphone = snapshot.micDeviceName ? PermissionGrantState::notDetermined : PermissionGrantState::denied;
      snapshot.screenRecording = PermissionGrantState::notDetermined;
      break;
    case PermissionsReply::Outcome::failed:
      snapshot.microphone = PermissionGrantState::notDetermined;
      snapshot.screenRecording = PermissionGrantState::notDetermined;
      break;
  }
}
}  // namespace

// Names come before grants because readGrants falls back on the microphone's name. A failed
// listing costs the names but not the grant states.
QCoro::Task<PlatformPermissionSnapshot> PlatformPermissions::check() {
  PlatformPermissionSnapshot snapshot;
  try {
    // Both lists first: a failure of either leaves both names unknown.
    auto listingMics = native::listAudioDevices(native::AudioStreamKind::microphone);
    const native::List<native::AudioDevice> mics = co_await std::move(listingMics);
    auto listingOutputs = native::listAudioDevices(native::AudioStreamKind::systemAudio);
    const native::List<native::AudioDevice> outputs = co_await std::move(listingOutputs);
    snapshot.micDeviceName = preferredName(mics);
    snapshot.systemDeviceName = preferredName(outputs);
  } catch (...) {
    // Clears a first name already set when taking the second one throws, so a failure does not
    // leave half a pair.
    snapshot.micDeviceName.reset();
    snapshot.systemDeviceName.reset();
  }
  auto reading = readGrants(snapshot);
  co_await std::move(reading);
  co_return snapshot;
}

QCoro::Task<PlatformPermissionSnapshot> PlatformPermissions::checkGrants() {
  PlatformPermissionSnapshot snapshot;
  auto reading = readGrants(snapshot);
  co_await std::move(reading);
  co_return snapshot;
}

// A real answer ends the matter, yes or no. A missing handler first touches the microphone, while
// a failed call goes straight to the settings. What the user changes there is not known yet, hence
// false; a later check reads it.
QCoro::Task<bool> PlatformPermissions::requestMicrophone() {
  auto asking = call("requestMicrophone");
  const PermissionsReply reply = co_await std::move(asking);
  if (reply.outcome == PermissionsReply::Outcome::answered) co_return isTrue(reply.value);
  if (reply.outcome == PermissionsReply::Outcome::missingHandler) {
    auto touching = touchMicrophone();
    co_await std::move(touching);
  }
  auto opening = openPrivacySettings(QStringLiteral("microphone"));
  co_await std::move(opening);
  co_return false;
}

QCoro::Task<bool> PlatformPermissions::requestScreenRecording() {
  auto asking = call("requestScreenRecording");
  const PermissionsReply reply = co_await std::move(asking);
  if (reply.outcome == PermissionsReply::Outcome::answered) co_return isTrue(reply.value);
  if (reply.outcome == PermissionsReply::Outcome::missingHandler) {
    // The picture is thrown away: that the capture did not throw is itself the proof of access,
    // and the settings are then not opened.
    bool captured = false;
    try {
      auto capturing = native::captureScreenshot();
      co_await std::move(capturing);
      captured = true;
    } catch (...) {
    }
    if (captured) co_return true;
  }
  auto opening = openPrivacySettings(QStringLiteral("screenRecording"));
  co_await std::move(opening);
  co_return false;
}

QCoro::Task<void> PlatformPermissions::openPrivacySettings(QString kind) {
  auto asking = call("openSystemSettings", engine::EncodableValue(kind.toStdString()));
  const PermissionsReply reply = co_await std::move(asking);
  // Any answer ends it, whatever its value; the reply's content is not looked at.
  if (reply.outcome == PermissionsReply::Outcome::answered) co_return;
  // The shell is not there to open the pane: start the desktop's settings program ourselves.
  try {
    const privacy::PrivacyPane pane =
        kind == QLatin1String("microphone") ? privacy::PrivacyPane::Microphone : privacy::PrivacyPane::ScreenCapture;
    // Works on a copy, so filling in the default leaves the shared slot empty.
    Launcher launcher = launcherSlot();
    if (!launcher) launcher = [](const QString& p, const QStringList& a) { return QProcess::startDetached(p, a); };
    privacy::LinuxPrivacy(std::move(launcher)).openPane(pane);
  } catch (...) {
  }
}

QCoro::Task<void> PlatformPermissions::markOnboardingCompleted() {
  try {
    // QSaveFile writes to a temporary file and renames it on commit, so the marker does not appear
    // half written. If opening fails, no marker is made and onboarding still counts as unfinished.
    QSaveFile file(migratedFromDocuments(QString::fromLatin1(kOnboardingFlagName)));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      // The time is for a human reader; isOnboardingCompleted does not read the content.
      file.write(QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8());
      file.commit();
    }
  } catch (...) {
  }
  // Makes this function a coroutine; it has no other co_ keyword, and without one no Task would be
  // produced.
  co_return;
}

QCoro::Task<bool> PlatformPermissions::isOnboardingCompleted() {
  bool exists = false;
  try {
    // Must build the path exactly as markOnboardingCompleted does, or a finished onboarding is not
    // found again.
    exists = QFile::exists(migratedFromDocuments(QString::fromLatin1(kOnboardingFlagName)));
  } catch (...) {
  }
  co_return exists;
}
