// The phone companion over loopback, measured whole: the real core through the bridge, the
// desktop's signalling over the cloud stand-in, the phone stand-in as the second webrtcbin peer.
//   - offer written to connected, split into polling (until the phone sees the answer) and ICE/DTLS
//   - a phone action to the desktop's decoded event on the UI loop (median)
//   - baseline: a data-channel round trip between the two peers (a refused message and its error)
//   - CPU of the process while a phone is connected and idle, against the same process idle
//     before the phone (the phone runs as its own process, vantrelle-phone, for that part), with
//     the threads that used the most in each window
#include "bench_stats.h"
#include "thread_cpu.h"
#include "companion_signalling.h"

#include "app_dirs.h"
#include "auth_state.h"
#include "object_store.h"
#include "native/core_lib.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/speech.h"
#include "phone_stand_in.h"
#include "test_loop.h"

#include <cloud/cloud_app.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
using bench_support::median;
using bench_support::busiestThreads;
using bench_support::threadSeconds;

// CPU used over ms of the UI loop running, as a share of one core. The loop sleeps between
// events here (the test helpers' spin polls and would measure itself). With `threads`, also the
// threads that used the most in that time ("name 0.12 %, ...").
double cpuShare(int ms, QString* threads = nullptr) {
  const auto before = threadSeconds();
  const double c0 = cpuMs(), t0 = nowMs();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  const double wall = nowMs() - t0;
  if (threads) *threads = busiestThreads(before, threadSeconds(), wall / 1e3, 8, 0.01);
  return (cpuMs() - c0) / wall;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("VANTRELLE_COMPANION_ICE_ADDRESS", "127.0.0.1");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  const QString binDir = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
  qputenv("VANTRELLE_CORE_LIB_DIR", binDir.toLocal8Bit());
  QApplication app(argc, argv);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

  QTemporaryDir dir;
  setAppDirsOverrides(AppDirsOverrides{dir.path() + "/support", dir.path() + "/Documents", {}});
  devstack::DevStack stack;
  if (!stack.start()) return 1;
  const auto env = stack.environment();
  for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
  cloud::CloudApp::initialize(cloud::CloudOptions::fromBuild());
  runTask(native::CoreLib::instance().init());
  AuthState state;
  waitUntil([&] { return currentDatabase() != nullptr; });
  const QString email = "bench@example.test";
  stack.module<devstack::AuthModule>()->createAccount(email, "secret-1", true);
  runTask(state.signIn(email, "secret-1"));
  waitUntil([&] { return state.uid().has_value(); });

  native::PipelineHandle::Options o;
  o.mic =
      native::AsrSource{native::AsrModelType::deepgram,
                        stack.module<devstack::SpeechModule>()->issueKey(devstack::SpeechModule::Provider::deepgram),
                        false,
                        std::nullopt,
                        std::nullopt,
                        QStringLiteral("en")};
  o.phoneMic = true;
  auto handle = native::PipelineHandle::create(o);
  std::vector<double> arrivals;
  auto events = handle->companionEvents().listen([&](native::RemoteEventChunk) { arrivals.push_back(nowMs()); });
  auto turns = handle->startRemoteMic(true).listen([](native::AudioTurnChunk) {});
  CompanionSignalling signalling(handle, "00000000000000be", InterviewType::behavioral, "sess-bench", "Bench");
  runTask(signalling.start());

  // Offer to connected, with the poll interval the program uses.
  std::vector<double> connect, polling, ice;
  std::unique_ptr<devstack::PhoneStandIn> phone;
  for (int i = 0; i < 5; ++i) {
    phone = std::make_unique<devstack::PhoneStandIn>(devstack::PhoneStandIn::Options{email, "secret-1"});
    runTask(phone->signIn());
    runTask(phone->call());
    const auto t = phone->timings();
    connect.push_back(double(t.channelOpen - t.offerWritten));
    polling.push_back(double(t.answerSeen - t.offerWritten));
    ice.push_back(double(t.channelOpen - t.answerSeen));
    if (i < 4) {
      phone.reset();
      spin(300);
    }
  }
  spin(500);

  // Baseline: a round trip between the two peers (the desktop answers a refused message at once).
  std::vector<double> roundTrips;
  for (int i = 0; i < 100; ++i) {
    const std::size_t before = phone->received().size();
    const double t0 = nowMs();
    phone->sendText("x");
    waitUntil([&] { return phone->received().size() > before; }, 2000);
    roundTrips.push_back(nowMs() - t0);
  }
  // A phone action to the decoded event on the UI loop.
  std::vector<double> actions;
  for (int i = 0; i < 200; ++i) {
    const std::size_t before = arrivals.size();
    const double t0 = nowMs();
    phone->sendAction("answer");
    waitUntil([&] { return arrivals.size() > before; }, 2000);
    if (arrivals.size() > before) actions.push_back(arrivals.back() - t0);
  }
  phone.reset();
  spin(1000);

  // CPU: the process idle with its presence and call watch, then with a phone connected and idle
  // (the phone in its own process, sending silence as its microphone).
  QString idleThreads, peerThreads;
  const double idleBefore = cpuShare(10000, &idleThreads);
  QProcess other;
  other.setProgram(binDir + "/vantrelle-phone");
  other.setArguments({"--email", email});
  auto otherEnv = QProcessEnvironment::systemEnvironment();
  otherEnv.insert("VANTRELLE_PHONE_PASSWORD", "secret-1");
  other.setProcessEnvironment(otherEnv);
  other.start();
  QByteArray said;
  const bool connected = waitUntil(
      [&] {
        said += other.readAllStandardOutput();
        return said.contains("connected");
      },
      20000);
  spin(1000);
  const double idleConnected = connected ? cpuShare(10000) : -1;
  // The same without recognition: the speech stand-in runs in this process and would be counted.
  handle->stop();
  const double idlePeerOnly = connected ? cpuShare(10000, &peerThreads) : -1;
  other.write("quit\n");
  other.waitForFinished(3000);
  other.kill();

  std::printf(
      "companion: offer written to connected  median %.0f ms (polling %.0f ms, ICE and DTLS %.0f ms; calls polled "
      "every %d ms)\n",
      median(connect), median(polling), median(ice), CompanionSignalling::kCallPollMs);
  std::printf("companion: phone action to UI event     median %.2f ms over %zu\n", median(actions), actions.size());
  std::printf("baseline:  data-channel round trip      median %.2f ms over %zu\n", median(roundTrips),
              roundTrips.size());
  std::printf("ratio:     action / round trip          %.2f\n", median(actions) / std::max(0.001, median(roundTrips)));
  std::printf("baseline:  CPU idle, no phone           %.2f %% of one core\n", idleBefore * 100);
  std::printf("companion: CPU idle, phone connected    %.2f %% of one core (its silence recognised in-process)\n",
              idleConnected * 100);
  std::printf("companion: CPU idle, phone connected    %.2f %% of one core (recognition stopped)\n",
              idlePeerOnly * 100);
  std::printf("companion: busiest threads idle, no phone:     %s\n", qPrintable(idleThreads));
  std::printf("companion: busiest threads idle, phone linked: %s\n", qPrintable(peerThreads));
  const double peerAdds = idlePeerOnly - idleBefore;
  std::printf("companion: CPU of the idle peer         %.2f %% of one core (target <= 0.5 %% more than idle) %s\n",
              peerAdds * 100, connected && peerAdds <= 0.005 ? "ok" : "OVER");

  events.cancel();
  turns.cancel();
  runTask(signalling.stop());
  handle.reset();
  runTask(cloud::Auth::instance().signOut());
  runTask(resetObjectStoreForTesting());
  return 0;
}
