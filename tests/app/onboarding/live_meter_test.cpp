// The onboarding's level meters on the real core under a private sound server: speech played
// into the default input (and into the default output, whose monitor is the system audio) lifts
// the meter over its silence threshold, and it falls back once the speech has ended.
#include "components/onboarding/audio_level_meter.h"
#include "native/api.h"
#include "native/core_lib.h"

#include "test_loop.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <memory>

using native::AudioStreamKind;
using testing_support::waitUntil;

namespace {

class LiveMeter : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!native::CoreLib::instance().isInitialised()) testing_support::runTask(native::CoreLib::instance().init());
  }
};

// Speaks a sentence into a sink without blocking the loop.
std::unique_ptr<QProcess> speak(const QString& sink) {
  auto p = std::make_unique<QProcess>();
  p->start("sh",
           {"-c",
            "espeak-ng -s 140 -w /dev/stdout 'tell me about your last project' | paplay --latency-msec=30 -d " + sink});
  return p;
}

}  // namespace

TEST_F(LiveMeter, RisesWhileSpeechPlaysAndFallsAfter) {
  const struct {
    AudioStreamKind kind;
    const char* sink;  // what feeds the kind's default device
  } cases[] = {{AudioStreamKind::microphone, "vmic_sink"}, {AudioStreamKind::systemAudio, "vsink"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sink);
    AudioLevelMeter meter(c.kind, "Say something");
    meter.resize(300, 18);
    meter.show();
    // Silence first: the null devices give nothing over the threshold.
    testing_support::spin(800);
    EXPECT_FALSE(meter.failed());
    EXPECT_FALSE(meter.working()) << "peak " << meter.peak();

    // A loaded machine can underrun the player; saying it again is what a speaker does too.
    bool rose = false;
    for (int attempt = 0; attempt < 3 && !rose; ++attempt) {
      auto player = speak(c.sink);
      rose = waitUntil([&] { return meter.working(); }, 10000);
      if (rose) {
        EXPECT_EQ(meter.label(), "Working");
      }
      player->waitForFinished(15000);
    }
    EXPECT_TRUE(rose) << "the meter never rose above its silence threshold";
    EXPECT_TRUE(waitUntil([&] { return !meter.working(); }, 5000)) << "still " << meter.peak() << " after the speech";
    EXPECT_EQ(meter.label(), "Say something");
  }
}
