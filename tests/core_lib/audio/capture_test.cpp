#include "audio/pulse.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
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

// A session spends much of its hour in silence on one side or both. Once a channel has heard
// only a microphone's hiss for a while, it is read and handed on in long blocks; a line brings
// short blocks back at once, and the pause after it still goes out in short blocks. None of it is
// lost either way.
TEST(AudioCapture, InSilenceBlocksGrowAndALineBringsShortBlocksBackWithNothingLost) {
  using Clock = std::chrono::steady_clock;
  QTemporaryDir dir;
  const QString hiss = "sox -n -r 16000 -c 1 -b 16 %1/%2.wav synth %3 whitenoise vol 0.001";
  ASSERT_EQ(QProcess::execute("sh", {"-c", QString("%1 && %2 && %3 && sox -n -r 16000 -c 1 -b 16 %4/tone.wav synth 1 "
                                                  "sine 440 vol 0.5 && sox %4/before.wav %4/tone.wav %4/after.wav "
                                                  "%4/line.wav")
                                               .arg(hiss.arg(dir.path(), "mic").arg(12), hiss.arg(dir.path(), "before").arg(6),
                                                    hiss.arg(dir.path(), "after").arg(4.5), dir.path())}),
            0);
  struct Block {
    Clock::time_point at;
    std::size_t frames;
    bool loud;
  };
  const std::size_t quietBlock = kSampleRate / 2;
  std::mutex m;
  std::vector<Block> blocks;
  std::vector<std::int16_t> heard;
  std::atomic<bool> micQuiet{false};
  auto system = Capture::open(
      Kind::systemAudio, std::nullopt,
      [&](const std::int16_t* s, std::size_t n) {
        std::lock_guard lock(m);
        blocks.push_back({Clock::now(), n, peakLevel(s, n) > 0.3});
        heard.insert(heard.end(), s, s + n);
      },
      [](const std::string&) {}, 100, 500);
  auto mic = Capture::open(
      Kind::microphone, std::nullopt, [&](const std::int16_t*, std::size_t n) { micQuiet = n >= quietBlock; },
      [](const std::string&) {}, 100, 500);
  QProcess play;
  play.start("sh", {"-c", QString("paplay -d vmic_sink %1/mic.wav & paplay -d vsink %1/line.wav; wait").arg(dir.path())});
  ASSERT_TRUE(play.waitForStarted());
  ASSERT_TRUE(eventually(
      [&] {
        std::lock_guard lock(m);
        return micQuiet && !blocks.empty() && blocks.back().frames >= quietBlock;
      },
      6s))
      << "the captures did not go over to long blocks in silence";
  // Both channels quiet: about two rounds a second, not ten.
  const double perSecond = otherThreadsWakeUpsPerSecond(1s);
  play.waitForFinished(20000);
  system->stop();
  mic->stop();
  EXPECT_LE(perSecond, 5) << "wake-ups a second with both channels in silence";

  std::lock_guard lock(m);
  const auto firstLoud = std::find_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.loud; });
  ASSERT_NE(firstLoud, blocks.end()) << "the line was not heard";
  ASSERT_NE(firstLoud + 1, blocks.end());
  // From the line on: short blocks, the next one at the short pace, until well past the pause
  // that ends a turn; then long blocks again.
  std::size_t frames = 0;
  for (auto b = firstLoud + 1; b != blocks.end() && frames < std::size_t(kSampleRate) * 3; ++b) {
    EXPECT_LT(b->frames, quietBlock) << "a long block " << frames << " frames after the line began";
    EXPECT_LE((std::chrono::duration<double, std::milli>(b->at - (b - 1)->at).count()), 250)
        << "ms between two blocks " << frames << " frames after the line began";
    frames += b->frames;
  }
  EXPECT_GE(blocks.back().frames, quietBlock) << "the silence after the line did not go back to long blocks";
  // The whole line arrived, from its first sound to its last.
  std::size_t first = heard.size(), last = 0;
  for (std::size_t i = 0; i < heard.size(); ++i)
    if (std::abs(int(heard[i])) > 8000) {
      first = std::min(first, i);
      last = i;
    }
  EXPECT_NEAR((last - first) * 1000.0 / kSampleRate, 1000, 40) << "ms of the 1 s line heard";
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
