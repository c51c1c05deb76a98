#include "audio/pulse.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

using namespace core::audio;
using namespace std::chrono_literals;

namespace {
// Plays a tone into an output of the test's sound server.
QProcess* playTone(const QString& sink, double seconds) {
  auto* p = new QProcess;
  p->start(
      "sh",
      {"-c",
       QString("sox -n -r 16000 -c 1 -b 16 -t wav - synth %1 sine 440 vol 0.5 | paplay -d %2").arg(seconds).arg(sink)});
  p->waitForStarted();
  return p;
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}
}  // namespace

TEST(AudioDevices, ListsInputsAndOutputsWithTheServerDefaults) {
  auto mics = listDevices(Kind::microphone);
  auto outs = listDevices(Kind::systemAudio);
  auto find = [](const std::vector<Device>& v, const std::string& id) {
    for (const auto& d : v)
      if (d.id == id) return d;
    return Device{};
  };
  EXPECT_EQ(find(mics, "vmic").name, "Microphone");
  EXPECT_TRUE(find(mics, "vmic").isDefault);
  for (const auto& d : mics) EXPECT_EQ(d.id.find(".monitor"), std::string::npos) << "monitors are not microphones";
  EXPECT_TRUE(find(outs, "vsink").isDefault);
  EXPECT_FALSE(find(outs, "vmic_sink").isDefault);

  // Pinned devices are honoured; a vanished one falls back to the default of its kind.
  EXPECT_EQ(resolveSource(Kind::systemAudio, std::string("vmic_sink")), "vmic_sink.monitor");
  EXPECT_EQ(resolveSource(Kind::systemAudio, std::string("unplugged-headset")), "vsink.monitor");
  EXPECT_EQ(resolveSource(Kind::microphone, std::nullopt), "vmic");
}

TEST(AudioCapture, SystemAudioMonitorCarriesWhatIsPlayed) {
  std::atomic<std::size_t> samples{0};
  std::atomic<int> loud{0};
  auto cap = Capture::open(
      Kind::systemAudio, std::nullopt,
      [&](const std::int16_t* s, std::size_t n) {
        samples += n;
        if (peakLevel(s, n) > 0.3) ++loud;
      },
      [](const std::string&) {});
  EXPECT_EQ(cap->source(), "vsink.monitor");
  std::unique_ptr<QProcess> tone(playTone("vsink", 1.0));
  EXPECT_TRUE(eventually([&] { return loud > 5; }));
  tone->waitForFinished();
  cap->stop();
  const std::size_t after = samples;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(samples, after) << "no data after stop";
  cap->stop();  // idempotent
}

// A player with a short latency makes the server hand the monitor over in small pieces; the
// capture gathers them into the blocks it was opened for, so a session that listens to a call
// does not wake its recogniser and send a frame for every few milliseconds of sound.
TEST(AudioCapture, DeliversWholeBlocksWhateverPiecesTheServerHandsOver) {
  std::mutex m;
  std::vector<std::size_t> blocks;
  auto cap = Capture::open(
      Kind::systemAudio, std::nullopt,
      [&](const std::int16_t*, std::size_t n) {
        std::lock_guard lock(m);
        blocks.push_back(n);
      },
      [](const std::string&) {}, 40);
  std::unique_ptr<QProcess> tone(new QProcess);
  tone->start(
      "sh",
      {"-c", "sox -n -r 16000 -c 1 -b 16 -t wav - synth 1.5 sine 440 vol 0.5 | paplay --latency-msec=10 -d vsink"});
  ASSERT_TRUE(tone->waitForStarted());
  tone->waitForFinished();
  cap->stop();
  std::lock_guard lock(m);
  std::size_t total = 0, small = 0;
  for (std::size_t n : blocks) {
    small += n < std::size_t(kSampleRate * 40 / 1000);
    total += n;
  }
  EXPECT_EQ(small, 0u) << "of " << blocks.size() << " pieces, smaller than a block";
  EXPECT_GE(total, std::size_t(kSampleRate)) << "the capture lost sound while gathering";
}

// An output of its own, on which nothing has played yet: what a call's output is before it rings.
class FreshOutput {
 public:
  FreshOutput() {
    QProcess p;
    p.start("pactl", {"load-module", "module-null-sink", "sink_name=fresh_out", "rate=16000", "channels=1"});
    p.waitForFinished();
    module_ = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  ~FreshOutput() { QProcess::execute("pactl", {"unload-module", module_}); }
  const std::string id = "fresh_out";

 private:
  QString module_;
};

// Voluntary context switches of every thread but the calling one: how often the library woke.
long otherThreadsWakeUps() {
  long total = 0;
  const QString self = QString::number(gettid());
  for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (tid == self) continue;
    QFile f("/proc/self/task/" + tid + "/status");
    if (!f.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.startsWith("voluntary_ctxt_switches:")) total += line.mid(24).trimmed().toLong();
  }
  return total;
}

// How often the library woke a second over the next `span`.
double otherThreadsWakeUpsPerSecond(std::chrono::milliseconds span) {
  const long before = otherThreadsWakeUps();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return (otherThreadsWakeUps() - before) / seconds;
}

// A monitor that nothing played into drops the first fragment the server renders for the next
// player. Capture in the sessions' large blocks must still hear a line from its first sound.
TEST(AudioCapture, ALineThatStartsAfterSilenceIsHeardFromItsFirstSound) {
  FreshOutput out;
  std::mutex m;
  std::vector<std::int16_t> heard;
  auto cap = Capture::open(
      Kind::systemAudio, out.id,
      [&](const std::int16_t* s, std::size_t n) {
        std::lock_guard lock(m);
        heard.insert(heard.end(), s, s + n);
      },
      [](const std::string&) {}, 100);
  std::this_thread::sleep_for(300ms);
  // A player with the server's default buffering, as a speech synthesiser or a media player has.
  QProcess tone;
  tone.start("sh", {"-c", "sox -n -r 16000 -c 1 -b 16 -t wav - synth 1.0 sine 440 vol 0.5 | paplay -d fresh_out"});
  ASSERT_TRUE(tone.waitForStarted());
  tone.waitForFinished();
  std::this_thread::sleep_for(300ms);
  cap->stop();
  std::lock_guard lock(m);
  std::size_t first = heard.size(), last = 0;
  for (std::size_t i = 0; i < heard.size(); ++i)
    if (std::abs(int(heard[i])) > 8000) {
      first = std::min(first, i);
      last = i;
    }
  ASSERT_LT(first, heard.size()) << "the tone was not heard at all";
  const double heardMs = (last - first) * 1000.0 / kSampleRate;
  EXPECT_GE(heardMs, 1000 - 40) << "of the 1 s tone, only " << heardMs << " ms reached the capture";
}

// A call plays with a short latency, so the server sends many small pieces a second; the library
// reads them once a block, not once a piece.
TEST(AudioCapture, TwoCapturesWakeAboutOncePerBlockWhileACallPlays) {
  auto mic = Capture::open(Kind::microphone, std::nullopt, [](const std::int16_t*, std::size_t) {},
                           [](const std::string&) {}, 100);
  auto system = Capture::open(Kind::systemAudio, std::nullopt, [](const std::int16_t*, std::size_t) {},
                              [](const std::string&) {}, 100);
  QProcess call;
  call.start("sh", {"-c",
                    "sox -n -r 16000 -c 1 -b 16 -t wav - synth 3 sine 440 vol 0.5 | paplay --latency-msec=10 -d vsink "
                    "& sox -n -r 16000 -c 1 -b 16 -t wav - synth 3 sine 330 vol 0.5 | paplay --latency-msec=10 -d "
                    "vmic_sink; wait"});
  ASSERT_TRUE(call.waitForStarted());
  std::this_thread::sleep_for(500ms);
  const double perSecond = otherThreadsWakeUpsPerSecond(2s);
  call.waitForFinished();
  mic->stop();
  system->stop();
  // Ten rounds a second for both, and room for the odd extra one.
  EXPECT_LE(perSecond, 25) << "wake-ups a second";
}

// Devices nothing plays into: the server sends nothing, and the library does not wake to find so.
TEST(AudioCapture, TwoCapturesOfSilentDevicesSleep) {
  FreshOutput out;
  auto first = Capture::open(Kind::systemAudio, out.id, [](const std::int16_t*, std::size_t) {},
                             [](const std::string&) {}, 100);
  auto second = Capture::open(Kind::systemAudio, out.id, [](const std::int16_t*, std::size_t) {},
                              [](const std::string&) {}, 100);
  std::this_thread::sleep_for(700ms);
  const double perSecond = otherThreadsWakeUpsPerSecond(2s);
  first->stop();
  second->stop();
  // Fewer than the ten rounds a second of a capture that is sent sound; the server's own timers
  // still wake it a few times.
  EXPECT_LE(perSecond, 6) << "wake-ups a second";
}

TEST(AudioLevels, MeterReportsSteadyLevelsOfTheChosenDevice) {
  std::mutex m;
  std::vector<double> levels;
  int handOvers = 0;
  LevelMeter meter(
      Kind::microphone, std::nullopt,
      [&](const std::vector<double>& read) {
        std::lock_guard lock(m);
        levels.insert(levels.end(), read.begin(), read.end());
        ++handOvers;
      },
      [](const std::string&) {});
  std::unique_ptr<QProcess> tone(playTone("vmic_sink", 1.0));
  tone->waitForFinished();
  meter.stop();
  std::lock_guard lock(m);
  // About 25 levels a second; a 1 s tone at half scale shows up near 0.5.
  EXPECT_GE(levels.size(), 15u);
  EXPECT_LE(levels.size(), 60u);
  double peak = 0;
  for (double v : levels) peak = std::max(peak, v);
  EXPECT_NEAR(peak, 0.5, 0.1);
  // They come three at a time, so whoever shows them wakes a third as often as they are measured.
  EXPECT_LE(handOvers, int(levels.size()) / 3 + 2) << levels.size() << " levels";
}

// What pactl lists of a kind ("clients", "sinks"), in its long form.
QString pactlList(const QString& what) {
  QProcess p;
  p.start("pactl", {"list", what});
  p.waitForFinished();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A session's two captures and a meter beside them are one client of the server, read in one go
// each round, not a connection (and a socket to wake for) each.
TEST(AudioCapture, CapturesOfTheProcessShareOneServerConnection) {
  auto mic = Capture::open(Kind::microphone, std::nullopt, [](const std::int16_t*, std::size_t) {},
                           [](const std::string&) {}, 100);
  auto system = Capture::open(Kind::systemAudio, std::nullopt, [](const std::int16_t*, std::size_t) {},
                              [](const std::string&) {}, 100);
  LevelMeter meter(Kind::systemAudio, std::nullopt, [](const std::vector<double>&) {}, [](const std::string&) {});
  EXPECT_EQ(pactlList("clients").count("application.name = \"Vantrelle\""), 1);
  system->stop();
  mic->stop();
  meter.stop();
  // Once the captures are gone, a new one connects again.
  std::atomic<int> blocks{0};
  auto again = Capture::open(Kind::microphone, std::nullopt, [&](const std::int16_t*, std::size_t) { ++blocks; },
                             [](const std::string&) {}, 100);
  EXPECT_TRUE(eventually([&] { return blocks > 0; }));
}

// A meter on an output's monitor does not ask the output for short periods (which a capture for
// the recogniser must): the user's speakers keep the latency they had while settings are open.
TEST(AudioLevels, AMeterLeavesTheOutputsLatencyLong) {
  LevelMeter meter(Kind::systemAudio, std::nullopt, [](const std::vector<double>&) {}, [](const std::string&) {});
  std::this_thread::sleep_for(300ms);
  const QString sinks = pactlList("sinks");
  meter.stop();
  const int at = sinks.indexOf("Name: vsink\n");
  ASSERT_GE(at, 0) << qPrintable(sinks);
  const QRegularExpressionMatch m = QRegularExpression("configured (\\d+) usec").match(sinks, at);
  ASSERT_TRUE(m.hasMatch()) << qPrintable(sinks);
  EXPECT_GE(m.captured(1).toLong(), 80000) << "the output's configured latency in us";
}

// Runs alone under its own sound server (it ends that server).
TEST(AudioServerLoss, CaptureFailsAndOpeningFailsClearly) {
  std::atomic<bool> failed{false};
  std::string message;
  std::mutex m;
  auto cap = Capture::open(
      Kind::microphone, std::nullopt, [](const std::int16_t*, std::size_t) {},
      [&](const std::string& why) {
        std::lock_guard lock(m);
        message = why;
        failed = true;
      });
  QProcess::execute("kill", {qEnvironmentVariable("WITH_PULSE_PID")});
  EXPECT_TRUE(eventually([&] { return failed.load(); }));
  cap->stop();
  EXPECT_THROW(listDevices(Kind::microphone), AudioError);
  EXPECT_THROW(Capture::open(Kind::microphone, std::nullopt, nullptr, nullptr), AudioError);
}
