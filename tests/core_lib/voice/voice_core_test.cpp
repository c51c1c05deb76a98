/*
 * Checks speaker recognition from the model file up to labelled turns in a call. Synthesised
 * speech becomes 16-bit samples, the model turns them into an embedding, and the cosine between
 * two embeddings is held against kMatchThreshold. The store tests download the model from a local
 * dev stack and check that only an intact file counts as installed. The live tests play speech
 * into a virtual microphone, record a profile from it and run the whole pipeline with that
 * profile. Several tests set environment variables for the whole process, which has to happen
 * before the code that reads them runs.
 */
#include "asr/pipeline.h"
#include "bridge/operations.h"
#include "voice/enrol.h"
#include "voice/model_store.h"
#include "voice/speaker_model.h"
#include "voice/turn_filter.h"

#include "modules/speech.h"
#include "modules/voice_model.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "spoken_audio.h"
#include "test_loop.h"

#include <cmath>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

using namespace core::voice;
using testing_support::waitUntil;

namespace {

// The enrolment and verification texts differ, so a match has to come from the voice and not from
// repeated words.
const char* kEnrolText =
    "I have worked on distributed systems for five years, mostly on storage engines and the tools around them. "
    "Before that I studied physics and built measuring instruments for a university laboratory.";
const char* kVerifyText = "The team shipped the release two weeks early because we automated every test.";

std::string modelFile() { return qEnvironmentVariable("VANTRELLE_VOICE_MODEL_FILE").toStdString(); }

std::vector<std::int16_t> synthesise(const std::string& voice, const std::string& text) {
  // Voice and text go into the shell command as they are, inside double quotes for the text, so
  // they must hold no quotes, dollar signs or backticks. sox turns the WAV into headerless mono
  // 16-bit samples at 16000 Hz, which fread can store directly.
  const std::string cmd = "espeak-ng -v " + voice + " -s 150 --stdout \"" + text +
                          "\" 2>/dev/null | sox -q -t wav - -r 16000 -c 1 -b 16 -e signed -t raw - 2>/dev/null";
  std::vector<std::int16_t> out;
  FILE* p = popen(cmd.c_str(), "r");
  std::int16_t buf[4096];
  std::size_t n;
  while ((n = fread(buf, 2, 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

// Plays speech into the private server's microphone feed. Synthesised first and played with the
// player's own buffering: a player fed live underruns on a loaded machine, and the gaps and clicks
// it leaves change the voice.
void speakIntoMic(const QString& voice, const QString& text) {
  // Blocks until paplay has ended. The semicolon before rm removes the temporary file even when
  // synthesis or playback fails.
  QProcess::execute("sh", {"-c", QString("f=$(mktemp --suffix=.wav) && espeak-ng -v %1 -s 150 -w \"$f\" \"%2\" && "
                                         "paplay -d vmic_sink \"$f\"; rm -f \"$f\"")
                                     .arg(voice, text)});
}
}  // namespace

// The voices here are not among those the model was estimated from.
TEST(SpeakerModel, TheSameVoiceMatchesAndOtherVoicesDoNot) {
  const SpeakerModel model = SpeakerModel::load(modelFile());
  const std::pair<const char*, const char*> pairs[] = {
      {"en+m3", "en+f3"}, {"en+m7", "en+belinda"}, {"en+caleb", "en+m3"}};
  for (auto [me, other] : pairs) {
    SCOPED_TRACE(std::string(me) + " against " + other);
    const auto enrolAudio = synthesise(me, kEnrolText);
    const auto profile = model.embed(enrolAudio.data(), enrolAudio.size());
    // Audio without enough speech gives an empty embedding; this stops the test before such a
    // profile reaches the cosines.
    ASSERT_EQ(profile.size(), std::size_t(model.dim));
    const auto mine = synthesise(me, kVerifyText), theirs = synthesise(other, kVerifyText);
    const double same = cosine(profile, model.embed(mine.data(), mine.size()));
    const double different = cosine(profile, model.embed(theirs.data(), theirs.size()));
    // The margins keep the two scores more than 0.4 apart, so a model that only just separates the
    // voices fails here.
    EXPECT_GE(same, kMatchThreshold + 0.2);
    EXPECT_LT(different, kMatchThreshold - 0.2);
  }
}

TEST(SpeakerModel, SilenceAndNoiseFreeShortSoundsGiveNoEmbedding) {
  const SpeakerModel model = SpeakerModel::load(modelFile());
  std::vector<std::int16_t> silence(6 * kSampleRate, 0);
  EXPECT_TRUE(model.embed(silence.data(), silence.size()).empty());
  std::vector<std::int16_t> blip(kFrameLength * 2, 8000);
  EXPECT_TRUE(model.embed(blip.data(), blip.size()).empty());
  EXPECT_TRUE(model.embed(blip.data(), 10).empty());
}

TEST(SpeakerModel, DamagedFilesAreRefused) {
  QFile f(QString::fromStdString(modelFile()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::string good = f.readAll().toStdString();
  // The untouched file must parse first, or the exceptions expected below would prove nothing
  // about the damage.
  ASSERT_NO_THROW(SpeakerModel::parse(good));
  EXPECT_EQ(SpeakerModel::parse(good).serialize(), good);
  std::string badMagic = good, nan = good, nanMean = good, zeroScale = good, wrongDim = good;
  badMagic[0] = 'X';
  const float notANumber = std::nanf("");
  std::memcpy(nan.data() + nan.size() - 4, &notANumber, 4);
  // The offsets follow the file layout: the header ends at byte 36, its last 4-byte field being
  // the dimension at 8 + 6 * 4 = 32. Then come kStatDim floats of means and, from 36 + kStatDim *
  // 4, as many scales. A change of the layout must move these offsets too.
  std::memcpy(nanMean.data() + 36, &notANumber, 4);
  const float zero = 0;
  std::memcpy(zeroScale.data() + 36 + kStatDim * 4, &zero, 4);
  const std::uint32_t bigDim = 100000;
  std::memcpy(wrongDim.data() + 8 + 6 * 4, &bigDim, 4);
  for (const std::string& bad :
       {std::string(), badMagic, good.substr(0, good.size() - 1), good + "x", nan, nanMean, zeroScale, wrongDim}) {
    EXPECT_THROW(SpeakerModel::parse(bad), ModelError);
  }
  // A scale so small that no float holds the projection: no embedding rather than infinities.
  std::string tinyScale = good;
  // Unlike the zero above, 1e-44 is a tiny but nonzero float, so the parser accepts it. Dividing
  // 1e30 by it would give about 1e74, far beyond the largest float, about 3.4e38. An empty
  // projection passes the loop below as well.
  const float tiny = 1e-44f;
  for (int i = 0; i < kStatDim; ++i) std::memcpy(tinyScale.data() + 36 + (kStatDim + i) * 4, &tiny, 4);
  const SpeakerModel model = SpeakerModel::parse(tinyScale);
  std::vector<float> stats(kStatDim, 1e30f);
  for (float v : model.project(stats)) EXPECT_TRUE(std::isfinite(v));
  EXPECT_THROW(SpeakerModel::load("/nonexistent/model.bin"), ModelError);
}

// Gives each test an empty data folder and a running dev stack that serves the model. The folder
// and the stack's addresses reach the code through environment variables, so SetUp exports them
// before a test asks for a path or starts a download.
class VoiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    ASSERT_TRUE(stack.start());
    for (auto [k, v] : stack.environment().toStdMap()) qputenv(k.toUtf8(), v.toUtf8());
    served = stack.module<devstack::VoiceModelModule>();
    ASSERT_NE(served, nullptr);
  }
  // Runs the download operation on a thread while the stand-in serves on this one.
  std::pair<std::vector<double>, std::string> download() {
    std::vector<double> progress;
    std::mutex m;
    std::string error;
    std::atomic<bool> done{false};
    // The download blocks its caller, and the server needs this thread's event loop to answer, so
    // calling it directly would leave both waiting. A CoreError ends up as text in error, where
    // empty means success; done is set last, in either case.
    std::thread t([&] {
      try {
        downloadModel(modelUrl(), installedModelPath(), pinnedModel(),
                      [&](double p) {
                        std::lock_guard lock(m);
                        progress.push_back(p);
                      },
                      {});
      } catch (const core::CoreError& e) {
        error = e.what();
      }
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 20000));
    // The join is needed even after a timeout: the thread uses the locals by reference, and
    // destroying a joinable std::thread ends the process. It also makes progress and error
    // complete before they are returned.
    t.join();
    return {progress, error};
  }
  // Counts files only, so an empty or missing voice folder gives false.
  bool leftovers() const { return QDir(data.path() + "/com.tovrin.vantrelle/voice").entryList(QDir::Files).size() > 0; }

  QTemporaryDir data;
  devstack::DevStack stack;
  devstack::VoiceModelModule* served = nullptr;
};

TEST_F(VoiceStoreTest, DownloadsWithProgressAndCountsAsInstalledOnlyAfterwards) {
  auto& ops = core::operations();
  ASSERT_TRUE(ops.voiceModelIsInstalled && ops.voiceModelPath && ops.voiceModelDownloadBytes &&
              ops.downloadVoiceModel && ops.enrollVoiceProfile);
  EXPECT_EQ(ops.voiceModelDownloadBytes(), std::uint64_t(QFile(QString::fromStdString(modelFile())).size()));
  const std::string path = ops.voiceModelPath();
  EXPECT_EQ(path, (data.path() + "/com.tovrin.vantrelle/voice/speaker-model.bin").toStdString());
  EXPECT_FALSE(ops.voiceModelIsInstalled());

  auto [progress, error] = download();
  EXPECT_EQ(error, "");
  // Fatal, because front and back below need a list that is not empty.
  ASSERT_GE(progress.size(), 5u) << "progress is reported as the bytes arrive";
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LT(progress.front(), 0.2);
  EXPECT_EQ(progress.back(), 1.0);
  EXPECT_TRUE(ops.voiceModelIsInstalled());
  EXPECT_EQ(ops.voiceModelPath(), path);
  EXPECT_NO_THROW(SpeakerModel::load(path));
}

TEST_F(VoiceStoreTest, AFileThatFailsItsChecksumOrIsCutOffIsNeverInstalled) {
  QByteArray tampered = served->bytes();
  // XOR with a nonzero value is sure to change the byte while the length stays the same, so only
  // the checksum can tell this file from the good one.
  tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x55);
  struct Case {
    const char* name;
    std::optional<QByteArray> bytes;
    devstack::VoiceModelModule::Fault fault;
    const char* says;
  };
  const Case cases[] = {
      {"one byte changed", tampered, devstack::VoiceModelModule::Fault::none,
       "did not match its checksum and was deleted"},
      {"too long", served->bytes() + "extra", devstack::VoiceModelModule::Fault::none, "did not match its checksum"},
      {"too short", served->bytes().left(100), devstack::VoiceModelModule::Fault::none, "did not match its checksum"},
      {"dropped halfway", std::nullopt, devstack::VoiceModelModule::Fault::dropHalfway, "interrupted"},
      {"not found", std::nullopt, devstack::VoiceModelModule::Fault::missing, "HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are written for each case, so nothing carries over from the case before;
    // nullopt brings back the server's own bytes.
    served->setBytes(c.bytes);
    served->setFault(c.fault);
    auto [progress, error] = download();
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_FALSE(core::operations().voiceModelIsInstalled());
    EXPECT_FALSE(leftovers()) << "no partial file stays behind";
  }
  // A damaged file already in place does not count either, and a good download replaces it.
  served->setBytes(std::nullopt);
  served->setFault(devstack::VoiceModelModule::Fault::none);
  // The junk has the size of the real model, so a check of presence or size would accept it. QFile
  // creates no folders, so this step relies on the calls above having made the voice folder.
  QFile junk(QString::fromStdString(installedModelPath()));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write(tampered);
  junk.close();
  EXPECT_FALSE(core::operations().voiceModelIsInstalled());
  EXPECT_EQ(download().second, "");
  EXPECT_TRUE(core::operations().voiceModelIsInstalled());
}

// Enrolment and the live filter under the private sound server, with real synthesised voices.
class VoiceLiveTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::vector<float> enrolWhileSpeaking(const QString& voice, const QString& text, std::uint32_t seconds) {
    auto result = std::async(std::launch::async, [seconds] { return enrol(modelFile(), std::nullopt, seconds); });
    // One player process, so that stopping it stops the sound.
    QProcess speaker;
    // The text is spoken three times so that the sound outlasts the recording. exec replaces the
    // shell with paplay; without it, kill would end the shell and leave the player running into
    // the next recording.
    speaker.start("sh", {"-c", QString("espeak-ng -v %1 -s 150 -w %3 \"%2 %2 %2\" && exec paplay -d vmic_sink %3")
                                   .arg(voice, text, dir.filePath("speech.wav"))});
    auto embedding = result.get();
    speaker.kill();
    speaker.waitForFinished();
    return embedding;
  }
};

TEST_F(VoiceLiveTest, AnEnrolledVoiceIsRecognisedAndAnotherIsNot) {
  const auto profile = enrolWhileSpeaking("en+m3", kEnrolText, 10);
  ASSERT_FALSE(profile.empty());
  const double same = cosine(profile, enrolWhileSpeaking("en+m3", kVerifyText, 5));
  const double other = cosine(profile, enrolWhileSpeaking("en+f3", kVerifyText, 5));
  // Recorded sound is held to the bare threshold, without the margin of 0.2 that the directly
  // synthesised samples must keep.
  EXPECT_GE(same, kMatchThreshold);
  EXPECT_LT(other, kMatchThreshold);
}

TEST_F(VoiceLiveTest, RecordingSilenceOrWithoutAModelFails) {
  EXPECT_THROW(enrol(modelFile(), std::nullopt, 2), core::CoreError) << "a silent microphone is not a profile";
  EXPECT_THROW(enrol("/nonexistent/model.bin", std::nullopt, 1), core::CoreError);
  EXPECT_THROW(enrol(modelFile(), std::nullopt, 0), core::CoreError);
}

TEST_F(VoiceLiveTest, APhoneCallLabelsEachTurnByWhoseVoiceItWas) {
  devstack::DevStack stack;
  ASSERT_TRUE(stack.start());
  // The pipeline below must find the stack's addresses in the environment, so they are set before
  // it is built.
  for (auto [k, v] : stack.environment().toStdMap()) qputenv(k.toUtf8(), v.toUtf8());
  auto* speech = stack.module<devstack::SpeechModule>();
  const auto profile = enrolWhileSpeaking("en+m3", kEnrolText, 10);
  ASSERT_FALSE(profile.empty());

  core::asr::Source src;
  src.model = core::asr::Provider::soniox;
  src.key = speech->issueKey(devstack::SpeechModule::Provider::soniox).toStdString();
  src.language = "en";
  src.voiceFilter = true;
  src.voiceModelPath = modelFile();
  src.voiceProfile = profile;
  core::asr::PipelineConfig cfg;
  cfg.system = cfg.mic = src;
  cfg.token = "proxy-token";
  std::mutex m;
  std::vector<core::asr::Turn> turns;
  core::asr::Pipeline pipeline(cfg);
  pipeline.start(
      [&](const core::asr::Turn& t) {
        std::lock_guard lock(m);
        turns.push_back(t);
      },
      {}, {}, false);
  testing_support::spin(300);
  // Returns the speaker of each final turn that contains the words; an empty list means the phrase
  // has not been recognised yet.
  auto finalBy = [&](const std::string& words) {
    std::lock_guard lock(m);
    std::vector<std::string> who;
    for (const auto& t : turns)
      if (t.isFinal && t.text.find(words) != std::string::npos) who.push_back(t.speaker);
    return who;
  };
  auto dump = [&] {
    std::lock_guard lock(m);
    std::string all;
    for (const auto& t : turns) all += t.speaker + (t.isFinal ? " final: " : ": ") + t.text + "\n";
    return all;
  };
  // Recognition may miss a phrase, so it is spoken up to three times, with up to 8 seconds of
  // waiting after each.
  for (int i = 0; i < 3 && finalBy("project").empty(); ++i) {
    speakIntoMic("en+m3", "tell me about your last project");
    waitUntil([&] { return !finalBy("project").empty(); }, 8000);
  }
  ASSERT_FALSE(finalBy("project").empty()) << dump();
  testing_support::spin(500);
  for (int i = 0; i < 3 && finalBy("database").empty(); ++i) {
    speakIntoMic("en+f3", "how would you scale the database");
    waitUntil([&] { return !finalBy("database").empty(); }, 8000);
  }
  ASSERT_FALSE(finalBy("database").empty()) << dump();
  pipeline.stop();
  // A repeated phrase can leave several final turns, and each of them must carry the right label.
  // The enrolled voice is the candidate, the other one the interviewer.
  for (const auto& who : finalBy("project")) EXPECT_EQ(who, core::asr::kCandidate) << dump();
  for (const auto& who : finalBy("database")) EXPECT_EQ(who, core::asr::kInterviewer) << dump();
}

TEST(TurnFilter, ScoresTheTurnsSpeechEvenWhenItsFinalComesLate) {
  const SpeakerModel model = SpeakerModel::load(modelFile());
  const auto enrolAudio = synthesise("en+m3", kEnrolText);
  TurnFilter filter(model, model.embed(enrolAudio.data(), enrolAudio.size()));
  const std::vector<std::int16_t> quiet(kSampleRate / 2, 0);
  for (const char* voice : {"en+m3", "en+f3"}) {
    SCOPED_TRACE(voice);
    // Only whole blocks of 640 samples, 40 ms at 16000 Hz, are pushed: of 1500 samples two blocks
    // go in and the last 220 are left out. Eight pushes of half a second make the four quiet
    // seconds.
    const auto turn = synthesise(voice, "tell me about your last project");
    // As capture delivers it: the speech, then four quiet seconds while the recogniser decides.
    for (std::size_t at = 0; at + 640 <= turn.size(); at += 640) filter.push(turn.data() + at, 640);
    for (int i = 0; i < 8; ++i) filter.push(quiet.data(), quiet.size());
    // One filter judges both voices in turn, so speech left from the first turn must not sway the
    // second. A cosine lies between -1 and 1, so a printed -2 means there was no score.
    EXPECT_EQ(filter.isUser(true), std::string(voice) == "en+m3") << filter.lastScore().value_or(-2);
  }
}

TEST(TurnFilter, IsOnlyBuiltForAFilteredSourceWithAMatchingProfile) {
  // Only the length has to fit the model here; the values do not matter, as nothing is scored.
  const std::vector<float> profile(SpeakerModel::load(modelFile()).dim, 0.1f);
  EXPECT_NE(TurnFilter::forSource(true, modelFile(), profile), nullptr);
  EXPECT_EQ(TurnFilter::forSource(false, modelFile(), profile), nullptr);
  EXPECT_EQ(TurnFilter::forSource(true, std::nullopt, profile), nullptr);
  EXPECT_EQ(TurnFilter::forSource(true, modelFile(), std::nullopt), nullptr);
  EXPECT_EQ(TurnFilter::forSource(true, modelFile(), std::vector<float>{}), nullptr);
  EXPECT_EQ(TurnFilter::forSource(true, modelFile(), std::vector<float>{1, 2, 3}), nullptr)
      << "a profile of another model";
  // A model that cannot be loaded gives a null filter, whereas SpeakerModel::load itself throws.
  EXPECT_EQ(TurnFilter::forSource(true, std::string("/nonexistent"), profile), nullptr);
}
