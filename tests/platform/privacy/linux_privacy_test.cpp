/*
 * Checks how microphone and screen-capture permission are derived on Linux, with real sound
 * servers and the process environment as inputs. SoundServer starts pulseaudio on a socket in its
 * own temporary directory; a case puts that address into PULSE_SERVER and then probes. EnvGuard
 * puts a changed variable back when its scope ends, so it has to be constructed before the change.
 * Asynchronous answers land in atomics that the test polls, and the settings-pane case replaces
 * process launching with a recording callback.
 */
#include "privacy/linux_privacy.h"

#include <gtest/gtest.h>

#include "test_loop.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using privacy::LinuxPrivacy;
using privacy::MicrophoneStatus;
using privacy::PrivacyPane;

namespace {

// A private sound server on its own socket, with the modules a case needs.
class SoundServer {
 public:
  // otherUser: run as nobody with cookie authentication, so this process is refused.
  explicit SoundServer(const QStringList& modules, bool otherUser = false) {
    const QString socket = dir_.filePath("native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both directories point into the temporary one, so this server's state and runtime files stay
    // apart from those of a sound server the user may already run.
    env.insert("HOME", dir_.path());
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    env.remove("DISPLAY");
    process_.setProcessEnvironment(env);
    const QString auth = otherUser ? "auth-anonymous=0 auth-cookie-enabled=1 auth-cookie=" + dir_.filePath("cookie")
                                   : QStringLiteral("auth-anonymous=1");
    // With -n the default startup script is skipped, so just the modules loaded here exist. The
    // idle setting keeps the server up while no client is connected, and daemonize=no keeps it the
    // direct child that the destructor terminates.
    QStringList args{"-n",
                     "--daemonize=no",
                     "--exit-idle-time=-1",
                     "--use-pid-file=no",
                     "--disable-shm=yes",
                     "--load=module-native-protocol-unix " + auth + " socket=" + socket};
    for (const QString& m : modules) args << "--load=" + m;
    // The directory changes hands before the start because the server, running as 65534, has to
    // create its socket and cookie there.
    if (otherUser) {
      ::chown(QFile::encodeName(dir_.path()).constData(), 65534, 65534);
      // setpriv replaces itself with pulseaudio, so terminate() reaches the server and not a
      // wrapper.
      process_.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "pulseaudio"} + args);
    } else {
      process_.start("pulseaudio", args);
    }
    process_.waitForStarted(5000);
    // The socket file is the readiness sign: waitForStarted tells that the process was launched,
    // not that the module has bound its address.
    testing_support::waitUntil([&] { return QFile::exists(socket); }, 10000);
    address_ = "unix:" + socket;
  }
  ~SoundServer() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  QByteArray address() const { return address_.toUtf8(); }

 private:
  // Declared before process_ and therefore destroyed after it, so the directory holding the socket
  // outlives the server process.
  QTemporaryDir dir_;
  QProcess process_;
  QString address_;
};

// Remembers whether the variable was set as well as its value, because unset and set-but-empty are
// different states to restore.
struct EnvGuard {
  explicit EnvGuard(const char* name) : name(name), had(qEnvironmentVariableIsSet(name)), old(qgetenv(name)) {}
  ~EnvGuard() {
    if (had) {
      qputenv(name, old);
    } else {
      qunsetenv(name);
    }
  }
  // The text is not copied and has to outlive the guard, as string literals do.
  const char* name;
  bool had;
  QByteArray old;
};

}  // namespace

TEST(LinuxPrivacy, MicrophoneFollowsTheSoundServer) {
  EnvGuard server("PULSE_SERVER");
  QTemporaryDir empty;
  // A path in an empty directory is an address where nothing listens; an unchanged variable could
  // lead to a real server.
  qputenv("PULSE_SERVER", ("unix:" + empty.filePath("none")).toUtf8());
  EXPECT_EQ(LinuxPrivacy::probeSoundServer(), MicrophoneStatus::NotDetermined) << "no server: cannot be asked";
  {
    SoundServer outputOnly({"module-null-sink"});
    qputenv("PULSE_SERVER", outputOnly.address());
    EXPECT_EQ(LinuxPrivacy::probeSoundServer(), MicrophoneStatus::NotDetermined)
        << "a sink's monitor is not a microphone";
  }
  {
    SoundServer withInput({"module-null-sink", "module-null-source"});
    qputenv("PULSE_SERVER", withInput.address());
    EXPECT_EQ(LinuxPrivacy::probeSoundServer(), MicrophoneStatus::Authorized);

    // The asynchronous forms answer the same, off the calling thread.
    LinuxPrivacy os;
    // -1 marks "no answer yet", which keeps a refusal (granted 0) distinguishable from silence.
    // The values are atomic because the callbacks may write while this thread polls.
    std::atomic<int> status{-1};
    std::atomic<int> granted{-1};
    os.microphoneStatus([&](MicrophoneStatus s) { status = static_cast<int>(s); });
    os.requestMicrophoneAccess([&](bool g) { granted = g; });
    ASSERT_TRUE(testing_support::waitUntil([&] { return status >= 0 && granted >= 0; }, 10000));
    EXPECT_EQ(status, static_cast<int>(MicrophoneStatus::Authorized));
    EXPECT_EQ(granted, 1);
  }
}

TEST(LinuxPrivacy, RefusingSoundServerReadsDenied) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the server as another user";
  EnvGuard server("PULSE_SERVER");
  EnvGuard cookie("PULSE_COOKIE");
  QTemporaryDir noCookie;
  // Leaves the client without a matching cookie to present, so the server turns it away.
  qputenv("PULSE_COOKIE", noCookie.filePath("missing").toUtf8());
  SoundServer refusing({"module-null-source"}, true);
  qputenv("PULSE_SERVER", refusing.address());
  EXPECT_EQ(LinuxPrivacy::probeSoundServer(), MicrophoneStatus::Denied);
}

TEST(LinuxPrivacy, ScreenCaptureNeedsAReachableDisplay) {
  EnvGuard wayland("WAYLAND_DISPLAY");
  EnvGuard session("XDG_SESSION_TYPE");
  qunsetenv("WAYLAND_DISPLAY");
  qputenv("XDG_SESSION_TYPE", "x11");
  EXPECT_TRUE(LinuxPrivacy::captureDisplay());
  LinuxPrivacy os;
  EXPECT_TRUE(os.screenCapturePreflight());
  EXPECT_FALSE(os.screenCaptureUnavailable());

  // In a Wayland session the reachable X display is XWayland's: not granted, and no setting can
  // change that.
  for (const auto& [name, value] :
       {std::pair{"WAYLAND_DISPLAY", "wayland-0"}, std::pair{"XDG_SESSION_TYPE", "wayland"}}) {
    // This guard lives for one iteration, so the session type is tried with WAYLAND_DISPLAY unset
    // again: each variable is shown to be enough by itself.
    EnvGuard one(name);
    qputenv(name, value);
    EXPECT_TRUE(LinuxPrivacy::captureDisplay()) << name;
    EXPECT_FALSE(os.screenCapturePreflight()) << name;
    EXPECT_TRUE(os.screenCaptureUnavailable()) << name;
    EXPECT_FALSE(os.requestScreenCaptureAccess()) << name;
    std::atomic<int> shareable{-1};
    os.queryShareableContent([&](bool c) { shareable = c; });
    ASSERT_TRUE(testing_support::waitUntil([&] { return shareable >= 0; }, 5000)) << name;
    EXPECT_EQ(shareable, 0) << name;
  }

  EnvGuard display("DISPLAY");
  // No X server is expected at this display number. The loop's guards have already restored the
  // X11 session, so the refusal comes from the display and not from Wayland.
  qputenv("DISPLAY", ":4097");
  EXPECT_FALSE(os.screenCapturePreflight());
  EXPECT_FALSE(os.requestScreenCaptureAccess());
  std::atomic<int> content{-1};
  os.queryShareableContent([&](bool c) { content = c; });
  ASSERT_TRUE(testing_support::waitUntil([&] { return content >= 0; }, 5000));
  EXPECT_EQ(content, 0);
}

TEST(LinuxPrivacy, PanesOpenSettingsProgramsWithArgumentListsUntilOneStarts) {
  struct Launch {
    QString program;
    QStringList arguments;
  };
  std::vector<Launch> launched;
  int startOn = 1;  // the second candidate is the one installed
  LinuxPrivacy os([&](const QString& program, const QStringList& arguments) {
    launched.push_back({program, arguments});
    // The launch being answered is already counted: with startOn 1 the second call sees size 2 and
    // reports success, after which openPane has to stop.
    return static_cast<int>(launched.size()) == startOn + 1;
  });
  os.openPane(PrivacyPane::Microphone);
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0].program, "gnome-control-center");
  EXPECT_EQ(launched[0].arguments, QStringList{"sound"});
  EXPECT_EQ(launched[1].program, LinuxPrivacy::paneCommands(PrivacyPane::Microphone)[1].program);

  launched.clear();
  startOn = 99;  // nothing installed: every candidate is tried, and the failure is ignored
  os.openPane(PrivacyPane::ScreenCapture);
  EXPECT_EQ(launched.size(), LinuxPrivacy::paneCommands(PrivacyPane::ScreenCapture).size());
  EXPECT_EQ(launched[0].arguments, QStringList{"privacy"});
}
