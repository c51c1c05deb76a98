// The live pipeline and the level meters reached the way the program reaches them: through the
// bridge from the UI loop, against the stand-in speech services and a private sound server.
#include "native/api.h"
#include "native/core_lib.h"

#include "model/enums.h"
#include "model/session_languages.h"
#include "modules/core_backend.h"
#include "modules/speech.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "spoken_audio.h"
#include "test_loop.h"

using namespace native;
using devstack::SpeechModule;
using testing_support::speakUntilHeard;
using testing_support::waitUntil;

namespace {

class AudioThroughBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Two suites inherit this function and each of them runs it, so the check keeps the second
    // from initialising a library that is already up.
    if (!CoreLib::instance().isInitialised()) testing_support::runTask(CoreLib::instance().init());
  }
  void SetUp() override {
    ASSERT_TRUE(stack.start());
    speech = stack.module<SpeechModule>();
    // The library runs in this process and reads the same environment, so the stack's values have
    // to be exported before a test creates a pipeline. They are process-wide, and the next SetUp
    // writes its own stack's values over them.
    for (auto [k, v] : stack.environment().toStdMap()) qputenv(k.toUtf8(), v.toUtf8());
  }
  // The key is issued for p while the model is taken as given, so a caller has to pass a matching
  // pair, such as soniox for both.
  AsrSource source(SpeechModule::Provider p, native::AsrModelType model) {
    AsrSource s;
    s.model = model;
    s.key = speech->issueKey(p);
    s.language = QString("en");
    return s;
  }
  devstack::DevStack stack;
  SpeechModule* speech = nullptr;
};

}  // namespace

// The providers the backend stand-in picks for the system audio and the microphone.
struct ChannelProviders {
  const char* system;
  const char* mic;
};

// A session started the way the program starts one: credentials minted by the backend, the
// pipeline built from them, both channels heard through the sound server.
class MintedSession : public AudioThroughBridge, public ::testing::WithParamInterface<ChannelProviders> {
 protected:
  // The two variables are set before the base SetUp because that call starts the stack, which then
  // has the parameter's providers from its first moment.
  void SetUp() override {
    qputenv("VANTRELLE_DEVSTACK_ASR_SYSTEM_PROVIDER", GetParam().system);
    qputenv("VANTRELLE_DEVSTACK_ASR_MIC_PROVIDER", GetParam().mic);
    AudioThroughBridge::SetUp();
  }
  // Without this, a test of the plain fixture that runs later in the same process would inherit
  // this parameter's providers.
  void TearDown() override {
    qunsetenv("VANTRELLE_DEVSTACK_ASR_SYSTEM_PROVIDER");
    qunsetenv("VANTRELLE_DEVSTACK_ASR_MIC_PROVIDER");
  }
  // Two enumerations share the name AsrModelType: the global one that the provider text is parsed
  // into and the one in native that the bridge takes. The switch has no default, so a value
  // outside the three cases falls through to deepgram.
  static native::AsrModelType nativeModel(::AsrModelType m) {
    switch (m) {
      case ::AsrModelType::deepgram:
        return native::AsrModelType::deepgram;
      case ::AsrModelType::soniox:
        return native::AsrModelType::soniox;
      case ::AsrModelType::assemblyAi:
        return native::AsrModelType::assemblyAi;
    }
    return native::AsrModelType::deepgram;
  }
  // Turns one minted credential into a channel's source: the provider text picks the model and the
  // key is used as it came.
  static AsrSource sourceFrom(const AsrCredential& c, const QString& language) {
    AsrSource s;
    s.model = nativeModel(asrModelFromProvider(c.provider));
    s.key = c.key;
    s.voiceFilter = false;
    s.language = asrLanguage(language);
    return s;
  }
};

TEST_P(MintedSession, SpokenSentencesArriveAsInterviewerAndCandidateTurns) {
  auto* backend = stack.module<devstack::CoreBackendModule>();
  ASSERT_NE(backend, nullptr);
  const QString token = backend->issueProxyToken("alice");
  const QString language = "en";
  const AsrSessionCredentials creds = testing_support::runTask(mintAsrSession(token, language));
  // Confirms that the parameter reached the backend. Otherwise the test could pass while
  // exercising another pair of providers.
  EXPECT_EQ(creds.system.provider, GetParam().system);
  EXPECT_EQ(creds.mic.provider, GetParam().mic);
  EXPECT_FALSE(creds.sessionId.isEmpty());

  PipelineHandle::Options o;
  o.system = sourceFrom(creds.system, language);
  o.mic = sourceFrom(creds.mic, language);
  o.token = token;
  o.sessionId = creds.sessionId;
  auto pipeline = PipelineHandle::create(o);
  QList<AudioTurn> finals;
  bool failed = false;
  std::optional<SessionEndReason> ended;
  // Listening begins before start(), so that an end reported right at the start is not missed.
  auto endSub = pipeline->watchSessionEnd().listen([&](SessionEndChunk c) { ended = c.reason; });
  auto sub = pipeline->start().listen(
      [&](AudioTurnChunk c) {
        // Interim turns are dropped, since their text may still change; a chunk may also carry no
        // turn at all.
        if (c.turn && c.turn->isFinal) finals.append(*c.turn);
      },
      [&](std::exception_ptr) { failed = true; });
  // One word is enough for a match, so small differences in the rest of the transcription do not
  // fail the test.
  auto has = [&](const QString& speaker, const QString& word) {
    for (const auto& t : finals)
      if (t.speaker == speaker && t.text.contains(word)) return true;
    return false;
  };
  auto heard = [&] {
    QStringList out;
    for (const auto& t : finals) out << t.speaker + ": " + t.text;
    return out.join(" | ").toStdString();
  };
  testing_support::spin(400);
  // A sentence played into vsink is heard as system audio, and one played into vmic_sink as the
  // microphone.
  EXPECT_TRUE(speakUntilHeard("vsink", "tell me about your last project", [&] {
    return has("Interviewer", "project");
  })) << heard();
  // This has to be checked before the microphone speaks: the same sentence follows there, and from
  // then on the candidate rightly has the word.
  EXPECT_FALSE(has("Candidate", "project")) << "the system audio is never the candidate";
  EXPECT_TRUE(speakUntilHeard("vmic_sink", "tell me about your last project", [&] {
    return has("Candidate", "project");
  })) << heard();
  EXPECT_FALSE(failed);
  EXPECT_FALSE(ended.has_value()) << "minted keys are accepted: the transcription is never lost";
  pipeline->stop();
  pipeline->stop();  // idempotent
}

// Each provider serves each channel once.
INSTANTIATE_TEST_SUITE_P(Providers, MintedSession,
                         ::testing::Values(ChannelProviders{"assemblyai", "deepgram"},
                                           ChannelProviders{"deepgram", "soniox"},
                                           ChannelProviders{"soniox", "assemblyai"}),
                         [](const auto& info) { return std::string(info.param.system) + "_" + info.param.mic; });

TEST_F(AudioThroughBridge, DevicesAndLevelsOfTheSoundServer) {
  auto mics = testing_support::runTask(listAudioDevices(AudioStreamKind::microphone));
  bool sawDefault = false;
  for (const auto& d : mics) sawDefault |= d.id == "vmic" && d.isDefault;
  EXPECT_TRUE(sawDefault);

  auto monitor = AudioMonitor::create();
  QList<double> levels;
  bool ended = false;
  auto sub = monitor->levels(AudioStreamKind::systemAudio)
                 .listen(
                     [&](ValueChunk c) {
                       // The tone has an amplitude of 0.5, so the 0.3 looked for below lies
                       // clearly above silence and leaves room for a lower reading.
                       if (c.value) levels.append(*c.value);
                     },
                     {}, [&] { ended = true; });
  QProcess tone;
  // Long enough to be heard even when the players start slowly on a busy machine.
  tone.start("sh", {"-c", "sox -n -r 16000 -c 1 -b 16 -t wav - synth 4 sine 440 vol 0.5 | paplay -d vsink"});
  EXPECT_TRUE(waitUntil(
      [&] {
        for (double v : levels)
          if (v > 0.3) return true;
        return false;
      },
      20000));
  tone.waitForFinished();
  monitor->stop();
  // The end arrives as a callback on the UI loop, so the loop has to keep running after stop() for
  // it to be seen.
  EXPECT_TRUE(waitUntil([&] { return ended; }, 3000)) << "stop ends the level stream";
}

TEST_F(AudioThroughBridge, LostTranscriptionEndsTheSession) {
  // Set before the pipeline exists, so that even the first connection of each channel is refused,
  // although the keys were properly issued.
  speech->setFault(SpeechModule::Fault::rejectKeys);
  PipelineHandle::Options o;
  o.system = source(SpeechModule::Provider::soniox, native::AsrModelType::soniox);
  o.mic = source(SpeechModule::Provider::soniox, native::AsrModelType::soniox);
  auto pipeline = PipelineHandle::create(o);
  std::optional<SessionEndReason> reason;
  auto endSub = pipeline->watchSessionEnd().listen([&](SessionEndChunk c) { reason = c.reason; });
  auto turns = pipeline->start().listen([](AudioTurnChunk) {});
  // The default back-off is about 8 s in all before the channel is given up.
  EXPECT_TRUE(waitUntil([&] { return reason.has_value(); }, 20000));
  // An empty optional is unequal to any reason, so a wait that timed out fails here as well.
  EXPECT_EQ(reason, SessionEndReason::transcriptionLost);
  pipeline->stop();
}

// The exception leaves create() itself, so a caller learns of the missing keys before there is any
// stream to listen to.
TEST_F(AudioThroughBridge, MissingKeyFailsTheSynchronousCreate) {
  PipelineHandle::Options o;  // no keys
  EXPECT_THROW(PipelineHandle::create(o), CoreException);
}
