/*
 * Runs the speech pipeline end to end against a local service stack and virtual audio devices.
 * Sound played into a sink is captured, streamed to a speech service and returned as turns, which
 * a collector gathers together with errors and the end-of-session signals. The fixture starts the
 * stack and exports its environment before a test builds its pipeline, and mints the keys that the
 * configuration carries. The tests then cover who is heard on which channel, how traffic drops in
 * silence, and how a session ends: by a stop, by losing the service or by a device that fails to
 * open.
 */
#include "asr/pipeline.h"

#include "modules/speech.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "spoken_audio.h"
#include "test_loop.h"

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace core::asr;
using devstack::SpeechModule;
using testing_support::speakUntilHeard;
using testing_support::waitUntil;

namespace {

// The callbacks can run on a different thread from the test, so turns, errors and the lost flag
// are written under the mutex. A collector is captured by reference and must outlive its pipeline,
// which is why tests declare it first.
struct Collector {
  std::mutex m;
  std::vector<Turn> turns;
  std::vector<std::string> errors;
  bool lost = false;
  bool done = false;
  bool hasFinal(const std::string& speaker, std::initializer_list<const char*> words) {
    std::lock_guard lock(m);
    for (const Turn& t : turns) {
      if (!t.isFinal || t.speaker != speaker) continue;
      int hits = 0;
      for (const char* w : words) hits += t.text.find(w) != std::string::npos;
      // Two of the listed words in one final turn are enough, since recognition is not exact. The
      // search is case-sensitive: "Tell me about your last project" misses "tell" but still counts
      // "last" and "project".
      if (hits >= 2) return true;
    }
    return false;
  }
  std::size_t count() {
    std::lock_guard lock(m);
    return turns.size();
  }
};

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.start());
    speech = stack.module<SpeechModule>();
    ASSERT_NE(speech, nullptr);
    // Exported to the process environment so that the pipeline and the audio commands started by
    // the tests reach this stack.
    for (auto [k, v] : stack.environment().toStdMap()) qputenv(k.toUtf8(), v.toUtf8());
  }
  // The service to talk to and the service the key is minted for are separate, so that a test can
  // pair them wrongly.
  Source source(Provider p, SpeechModule::Provider sp) {
    Source s;
    s.model = p;
    s.key = speech->issueKey(sp).toStdString();
    s.language = "en";
    return s;
  }
  PipelineConfig config(Provider p, SpeechModule::Provider sp) {
    PipelineConfig c;
    c.system = source(p, sp);
    c.mic = source(p, sp);
    c.token = "proxy-token";
    // Short retry delays, 300 ms in total, keep the tests that lose the service for good from
    // waiting long.
    c.recognizer.backoffMs = {50, 100, 150};
    return c;
  }
  void start(Pipeline& p, Collector& c, bool micOnly = false) {
    // Registered before start, so a session that is lost straight away is still noticed.
    p.watchSessionEnd([&c] {
      std::lock_guard lock(c.m);
      c.lost = true;
    });
    p.start(
        [&c](const Turn& t) {
          std::lock_guard lock(c.m);
          c.turns.push_back(t);
        },
        [&c](const std::string& e) {
          std::lock_guard lock(c.m);
          c.errors.push_back(e);
        },
        [&c] { c.done = true; }, micOnly);
  }

  devstack::DevStack stack;
  SpeechModule* speech = nullptr;
};

}  // namespace

TEST_F(PipelineTest, SystemAudioIsHeardAsTheInterviewerByEveryProvider) {
  const std::pair<Provider, SpeechModule::Provider> providers[] = {
      {Provider::deepgram, SpeechModule::Provider::deepgram},
      {Provider::soniox, SpeechModule::Provider::soniox},
      {Provider::assemblyAi, SpeechModule::Provider::assemblyAi}};
  for (auto [p, sp] : providers) {
    SCOPED_TRACE(int(p));
    Collector c;
    Pipeline pipeline(config(p, sp));
    start(pipeline, c);
    // Gives the captures and the connection time to open before the first words are played.
    testing_support::spin(300);
    EXPECT_TRUE(speakUntilHeard("vsink", "tell me about your last project", [&] {
      return c.hasFinal(kInterviewer, {"tell", "last", "project"});
    }));
    pipeline.stop();
    EXPECT_TRUE(c.done);
    // Taken after stop has returned, so a turn delivered later would raise the count during the
    // next 300 ms.
    const std::size_t after = c.count();
    testing_support::spin(300);
    EXPECT_EQ(c.count(), after) << "a stopped pipeline never posts again";
    EXPECT_FALSE(c.lost);
  }
}

TEST_F(PipelineTest, MicrophoneIsHeardAsTheCandidate) {
  Collector c;
  Pipeline pipeline(config(Provider::deepgram, SpeechModule::Provider::deepgram));
  start(pipeline, c, /*micOnly=*/true);
  testing_support::spin(300);
  EXPECT_TRUE(speakUntilHeard("vmic_sink", "tell me about your last project", [&] {
    return c.hasFinal(kCandidate, {"tell", "last", "project"});
  }));
  pipeline.stop();
}

// A session spends much of its hour in silence on one side or both. Once a channel has heard only
// a microphone's hiss for a few seconds it sends its audio in a few long messages; a line brings
// the short ones back at once, and is heard as ever.
TEST_F(PipelineTest, InSilenceTheServiceGetsFewMessagesAndALineAfterItIsHeard) {
  QProcess hiss;
  // Noise goes to both sinks because each channel judges silence for itself. It plays for 30
  // seconds, to cover the settling time, the count and the spoken line.
  hiss.start("sh", {"-c", "sox -n -r 16000 -c 1 -b 16 -t wav - synth 30 whitenoise vol 0.001 | paplay -d vsink & "
                          "sox -n -r 16000 -c 1 -b 16 -t wav - synth 30 whitenoise vol 0.001 | paplay -d vmic_sink; wait"});
  ASSERT_TRUE(hiss.waitForStarted());
  Collector c;
  Pipeline pipeline(config(Provider::deepgram, SpeechModule::Provider::deepgram));
  start(pipeline, c);
  // Lets both channels hear enough hiss to switch to batching before the count begins.
  testing_support::spin(4500);
  const qint64 quietFrom = speech->audioMessages();
  testing_support::spin(2000);
  // Two channels: ten messages a second each while they send every block, two once they batch.
  EXPECT_LE(speech->audioMessages() - quietFrom, 12) << "messages in 2 s of silence";

  QProcess line;
  line.start("sh", {"-c", "espeak-ng -s 140 -w /dev/stdout 'tell me about your last project' | paplay "
                          "--latency-msec=30 -d vsink"});
  ASSERT_TRUE(line.waitForStarted());
  // Speech synthesis and playback take time to start, so counting begins only once the service has
  // received speech.
  ASSERT_TRUE(waitUntil([&] { return speech->speechSeconds() > 0; }, 5000)) << "no speech reached the service";
  const qint64 speakingFrom = speech->audioMessages();
  testing_support::spin(1000);
  // The speaking channel alone should return to about ten messages a second, so 8 allows for some
  // jitter.
  EXPECT_GE(speech->audioMessages() - speakingFrom, 8) << "messages in the line's first second";
  EXPECT_TRUE(waitUntil([&] { return c.hasFinal(kInterviewer, {"tell", "last", "project"}); }, 10000))
      << "the line after the silence was not heard";
  pipeline.stop();
  line.waitForFinished();
  hiss.kill();
  hiss.waitForFinished();
}

TEST_F(PipelineTest, LosingTheServiceForGoodEndsTheSessionOnce) {
  for (auto fault :
       {SpeechModule::Fault::rejectKeys, SpeechModule::Fault::garbage, SpeechModule::Fault::closeAfterFirstAudio}) {
    SCOPED_TRACE(int(fault));
    // Set before the pipeline starts, so its very first connection already meets the fault.
    speech->setFault(fault);
    Collector c;
    Pipeline pipeline(config(Provider::soniox, SpeechModule::Provider::soniox));
    start(pipeline, c);
    QProcess tone;
    // The tone makes sure that there is audio to send, which the fault that closes after the first
    // audio depends on.
    tone.start("sh", {"-c", "sox -n -r 16000 -c 1 -b 16 -t wav - synth 3 sine 300 | paplay -d vsink"});
    EXPECT_TRUE(waitUntil(
        [&] {
          std::lock_guard lock(c.m);
          return c.lost;
        },
        10000));
    tone.waitForFinished();
    pipeline.stop();
    EXPECT_GE(speech->connectionCount(SpeechModule::Provider::soniox), 2) << "it tried to reconnect";
  }
  speech->setFault(SpeechModule::Fault::none);
}

TEST_F(PipelineTest, AKeyMintedForAnotherProviderIsRefused) {
  Collector c;
  Pipeline pipeline(config(Provider::soniox, SpeechModule::Provider::deepgram));
  start(pipeline, c);
  EXPECT_TRUE(waitUntil(
      [&] {
        std::lock_guard lock(c.m);
        return c.lost;
      },
      10000));
  pipeline.stop();
  // The refused key must not send the pipeline to the service it was minted for: the configured
  // model decides where it connects.
  EXPECT_EQ(speech->connectionCount(SpeechModule::Provider::deepgram), 0);
}

// start runs on a worker while the user's stop comes from the UI thread: a stop that lands
// between two steps ends the stream and nothing opened before or after it keeps streaming.
TEST_F(PipelineTest, AStopBetweenTheStepsOfStartLeavesNothingStreaming) {
  for (const char* stopAfter : {"microphone", "system audio"}) {
    SCOPED_TRACE(stopAfter);
    PipelineConfig cfg = config(Provider::deepgram, SpeechModule::Provider::deepgram);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> steps;
    bool atStep = false, stopped = false;
    // This hook runs inside start, on the worker thread. It records each step and holds the worker
    // at the chosen one, so the stop lands at a known point rather than by luck. Waiting on the
    // condition variable releases the mutex, which lets the test read the flag.
    cfg.afterStep = [&](const char* step) {
      std::unique_lock lock(m);
      steps.push_back(step);
      if (std::string(step) != stopAfter) return;
      atStep = true;
      cv.notify_all();
      cv.wait(lock, [&] { return stopped; });
    };
    Collector c;
    Pipeline pipeline(cfg);
    std::thread worker([&] { start(pipeline, c); });
    ASSERT_TRUE(waitUntil(
        [&] {
          std::lock_guard lock(m);
          return atStep;
        },
        10000));
    // The worker is still held inside start here, so stop must return without waiting for start to
    // finish; otherwise both threads would block for good.
    pipeline.stop();
    {
      std::lock_guard lock(m);
      // Changed under the mutex so that the worker cannot check the flag and then miss the
      // notification.
      stopped = true;
    }
    cv.notify_all();
    // After the join the worker writes nothing more, so the steps and the collector can be read
    // without a lock.
    worker.join();
    EXPECT_TRUE(c.done);
    EXPECT_EQ(steps.back(), stopAfter) << "no step runs after the stop";

    // The connections must be closed before the audio total is read, or data still on its way
    // could raise it later.
    ASSERT_TRUE(waitUntil([&] { return speech->openConnections() == 0; }, 5000)) << "a recogniser still streams";
    const double heard = speech->audioSeconds();
    QProcess tone;
    // The tone reaches both devices, so a leftover capture on either side would be heard. Process
    // substitution is why this runs in bash and not sh.
    tone.start(
        "bash",
        {"-c", "sox -n -r 16000 -c 1 -b 16 -t wav - synth 1 sine 300 | tee >(paplay -d vmic_sink) | paplay -d vsink"});
    tone.waitForFinished();
    testing_support::spin(300);
    EXPECT_EQ(speech->audioSeconds(), heard) << "audio reached the service after the stop";
    // The remapped microphone records its feed itself; only the program's own captures count.
    QProcess outputs;
    outputs.start("pactl", {"list", "source-outputs"});
    outputs.waitForFinished();
    const QByteArray open = outputs.readAllStandardOutput();
    EXPECT_FALSE(open.contains("\"Vantrelle\"")) << "a capture is still open: " << open.toStdString();
  }
}

// A capture device that cannot be opened ends the stream with that error, not as finished,
// and the recogniser already started for it is stopped.
TEST_F(PipelineTest, ADeviceThatFailsToOpenEndsTheStreamWithItsError) {
  const QByteArray server = qgetenv("PULSE_SERVER");
  // Points at a socket that does not exist, so opening a capture fails. The old value is put back
  // as soon as start returns, because the rest of the process shares this environment.
  qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
  Collector c;
  Pipeline pipeline(config(Provider::deepgram, SpeechModule::Provider::deepgram));
  start(pipeline, c);
  qputenv("PULSE_SERVER", server);
  {
    std::lock_guard lock(c.m);
    // Read without waiting: the error has to be reported before start returns, and once only,
    // although two channels were configured.
    ASSERT_EQ(c.errors.size(), 1u);
    EXPECT_NE(c.errors[0].find("sound server"), std::string::npos) << c.errors[0];
  }
  EXPECT_FALSE(c.done) << "the stream ended as if it had finished";
  EXPECT_TRUE(waitUntil([&] { return speech->openConnections() == 0; }, 5000)) << "its recogniser still runs";
  pipeline.stop();
  // A stop after the failure must not report the stream as finished either.
  EXPECT_FALSE(c.done);
}

TEST_F(PipelineTest, ConfigurationIsCheckedWithoutIo) {
  PipelineConfig c;
  c.system.key = "k";
  EXPECT_THROW(Pipeline{c}, PipelineError);  // no microphone key
  c.mic.key = "k";
  Pipeline ok(c);  // builds without touching the sound server or the network
  ok.setSessionToken("renewed");
  EXPECT_EQ(ok.sessionToken(), "renewed");
  // Stopping a pipeline that never started, and stopping it twice, must both be harmless.
  ok.stop();
  ok.stop();
}
