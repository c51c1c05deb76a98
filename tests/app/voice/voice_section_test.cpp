/*
 * Checks the voice profile maths and the settings section built on it, driving the section with a
 * scripted voice core instead of a microphone and a model. A section test usually sets up the fake
 * and the stored settings first, opens a section and waits for it to load, then starts an action
 * and pumps the event loop until the state shows the result. Outcomes are read from the section's
 * state, from the accessible names of its widgets and from the settings record in the object
 * store. The section's calls reach the fake through a pointer, so a field changed between two
 * actions shapes the next answer.
 */
#include "components/settings/voice_section.h"
#include "components/ui/premium_button.h"

#include "app_dirs.h"
#include "core/core_stream.h"
#include "object_store.h"
#include "native/api.h"

#include <engine/stream.h>

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QTemporaryDir>

#include "test_loop.h"

#include <cmath>
#include <memory>

using namespace voice_profile;
using testing_support::runTask;
using testing_support::waitUntil;

TEST(VoiceMath, CosineAndBlend) {
  struct Case {
    const char* name;
    std::vector<float> fresh;
    std::vector<double> saved;
    double score;
  };
  const Case cases[] = {
      {"equal", {1, 2, 3}, {1, 2, 3}, 1.0},          {"scaled", {2, 4, 6}, {1, 2, 3}, 1.0},
      {"orthogonal", {1, 0}, {0, 5}, 0.0},           {"opposite", {1, 1}, {-1, -1}, -1.0},
      {"different lengths", {1, 2}, {1, 2, 3}, 0.0}, {"empty", {}, {}, 0.0},
      {"zero vector", {0, 0, 0}, {1, 2, 3}, 0.0},
  };
  // Scale must not matter: {2,4,6} against {1,2,3} gives a dot product of 28 over sqrt(56) *
  // sqrt(14) = 28, so 1.0. Inputs with no defined angle (different lengths, empty, all zeros)
  // score 0.0 rather than NaN, which keeps them below the match threshold.
  for (const Case& c : cases) EXPECT_NEAR(cosine(c.fresh, c.saved), c.score, 1e-12) << c.name;

  // The profile has length 5, so its unit form is {0.6, 0, 0.8}, and the sample's is {0, 1, 0}.
  // Weighted, they give 0.42, 0.3 and 0.56 before the last renormalisation. Without scaling both
  // to unit length first, the louder vector would dominate the mix.
  const std::vector<double> saved{3, 0, 4};
  const std::vector<double> mixed = blend(saved, std::vector<float>{0, 10, 0});
  double norm = 0;
  for (double v : mixed) norm += v * v;
  EXPECT_NEAR(std::sqrt(norm), 1.0, 1e-9);
  // 0.7 of the unit profile and 0.3 of the unit sample, renormalised.
  const double n = std::sqrt(0.42 * 0.42 + 0.3 * 0.3 + 0.56 * 0.56);
  EXPECT_NEAR(mixed[0], 0.42 / n, 1e-12);
  EXPECT_NEAR(mixed[1], 0.3 / n, 1e-12);
  EXPECT_EQ(blend(saved, std::vector<float>{1, 2}), saved) << "another length leaves the profile";
  EXPECT_EQ(blend({}, std::vector<float>{}), std::vector<double>{});
  // A zero vector cannot be scaled to unit length, so it must pass through unchanged instead of
  // being divided by zero. The mix is then {0, 0.3, 0}, which renormalises to {0, 1, 0}.
  const std::vector<double> zero{0, 0, 0};
  const auto fromZero = blend(zero, std::vector<float>{0, 2, 0});
  EXPECT_NEAR(fromZero[1], 1.0, 1e-12) << "a zero profile stays zero before mixing";
}

TEST(VoiceMath, ReadableFailures) {
  // The text shown depends on the exception type: a core error keeps its words inside parentheses,
  // a stream error shows them bare, and for other exceptions a leading "FormatException: " and
  // outer blanks are dropped.
  EXPECT_EQ(readable(std::make_exception_ptr(native::CoreException("Mic gone"))), "(Mic gone)");
  EXPECT_EQ(readable(std::make_exception_ptr(answers::CoreStreamException("Stream broke"))), "Stream broke");
  EXPECT_EQ(readable(std::make_exception_ptr(std::runtime_error("FormatException: bad input "))), "bad input");
  EXPECT_EQ(readable(std::make_exception_ptr(std::runtime_error("plain words"))), "plain words");
}

namespace {

// A stand-in for the native core's voice calls, scripted per test.
struct FakeVoiceCore {
  bool installed = false;
  std::uint64_t bytes = 52428800;
  // Stays null until the section asks for a download, so tests wait for it to be set before they
  // feed values into it.
  std::shared_ptr<engine::StreamController<double>> download;
  std::vector<float> embedding{1, 0, 0};
  std::optional<QString> failWith;
  int enrolDelayMs = 30;
  std::vector<std::uint32_t> enrolSeconds;
  std::vector<std::optional<QString>> enrolDevices;
  bool downloadCancelled = false;

  // The coroutine takes the fake as a pointer and the device by value, because its parameters are
  // kept in the coroutine frame across the sleep. The fake must outlive any recording still
  // running.
  static QCoro::Task<std::vector<float>> enrol(FakeVoiceCore* self, std::uint32_t seconds,
                                               std::optional<QString> device) {
    self->enrolSeconds.push_back(seconds);
    self->enrolDevices.push_back(device);
    // The sleep returns control to the event loop, which gives tests a window to see the recording
    // or verifying state or to destroy the section. The failure and the embedding are read only
    // afterwards, so the values set by then are the ones that count.
    co_await QCoro::sleepFor(std::chrono::milliseconds(self->enrolDelayMs));
    if (self->failWith) throw native::CoreException(*self->failWith);
    std::vector<float> out = self->embedding;  // the caller owns its copy
    co_return out;
  }
  VoiceCore calls() {
    VoiceCore c;
    c.isInstalled = [this] { return installed; };
    c.downloadBytes = [this] { return bytes; };
    // Every call makes a fresh controller, so a second download does not see the closed stream of
    // the first.
    c.download = [this] {
      download = std::make_shared<engine::StreamController<double>>();
      download->setOnCancel([this] { downloadCancelled = true; });
      return download->stream();
    };
    c.modelPath = [] { return QStringLiteral("/models/voice.bin"); };
    c.enrol = [this](const QString&, std::optional<QString> device, std::uint32_t seconds) {
      return enrol(this, seconds, device);
    };
    return c;
  }
};

class VoiceSectionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The directories must be redirected before the store is reset and opened, so that its files
    // land in the temporary directory.
    setAppDirsOverrides({dir.filePath("support"), dir.filePath("Documents"), {}});
    runTask(resetObjectStoreForTesting());
    db = runTask(openObjectStoreForUser(std::nullopt));
  }
  void TearDown() override {
    // Gives work still queued by a closed section a chance to run while the store is open.
    testing_support::spin(20);
    runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
  }
  void storeProfile(std::optional<std::vector<double>> profile, std::optional<QString> mic = std::nullopt) {
    // Writes a whole new settings record, so fields not given here go back to their defaults,
    // including the microphone when it is left out.
    AppSettings s;
    s.voiceProfile = std::move(profile);
    s.micDeviceId = std::move(mic);
    runTask(appSettings(db).put(s));
  }
  std::optional<std::vector<double>> storedProfile() {
    auto s = runTask(appSettings(db).get(0));
    return s ? s->voiceProfile : std::nullopt;
  }
  std::unique_ptr<VoiceSection> open() {
    auto s = std::make_unique<VoiceSection>(db, fake.calls());
    s->resize(640, 560);
    // Loading is asynchronous, and the cards and texts that tests look up depend on what it finds.
    EXPECT_TRUE(waitUntil([&] { return !s->state().loading; }));
    return s;
  }
  static std::string textOf(QWidget* root, const char* name) {
    auto* w = root->findChild<QWidget*>(name);
    // A missing widget and one without an accessible name both give an empty string, so a
    // comparison with real text also proves that the widget exists.
    return w ? w->accessibleName().toStdString() : std::string();
  }
  void shoot(QWidget* w, const char* name) {
    w->show();
    testing_support::spin(50);
    QDir().mkpath(testing_support::artifactsDir());
    w->grab().save(testing_support::artifactsDir() + "/" + name);
  }

  QTemporaryDir dir;
  ObjectDatabase db;
  FakeVoiceCore fake;
};

}  // namespace

TEST_F(VoiceSectionTest, WithoutTheModelTheSetupCardDownloadsWithProgress) {
  auto section = open();
  EXPECT_NE(section->findChild<QWidget*>("voiceSetupCard"), nullptr);
  EXPECT_EQ(section->findChild<QWidget*>("voiceProfileCard"), nullptr);
  // 52428800 bytes / 1048576 is exactly 50 MB. Searching backwards from position 0 makes this a
  // prefix test, leaving the rest of the sentence free.
  EXPECT_EQ(textOf(section.get(), "voiceModelSize").rfind("One-off 50 MB download", 0), 0u);
  shoot(section.get(), "voice_setup_card.png");
  // A small model shows its real size, never "0 MB".
  for (const auto& [bytes, shown] : std::vector<std::pair<std::uint64_t, std::string>>{
           {48 * 1024, "One-off 48 KB download"}, {900, "One-off 900 bytes download"}}) {
    // The size is set before the new section opens; 48 * 1024 bytes must read as 48 KB, and 900 is
    // below one KB and stays in bytes.
    fake.bytes = bytes;
    auto small = open();
    EXPECT_EQ(textOf(small.get(), "voiceModelSize").rfind(shown, 0), 0u) << textOf(small.get(), "voiceModelSize");
  }
  fake.bytes = 52428800;

  section->startDownload();
  ASSERT_TRUE(waitUntil([&] { return fake.download != nullptr; }));
  for (double p : {0.1, 0.456}) {
    fake.download->add(p);
    // Each value is awaited before the next is sent, so neither can be skipped. Comparing doubles
    // with == works because the state holds the value unrounded; only the label rounds 0.456 to
    // 46%.
    ASSERT_TRUE(waitUntil([&] { return section->state().progress == p; }));
  }
  EXPECT_EQ(textOf(section.get(), "voiceDownloadPercent"), "Downloading… 46%");
  EXPECT_EQ(section->findChild<QWidget*>("voiceDownload"), nullptr);
  shoot(section.get(), "voice_download_progress.png");
  // The model has to count as installed before the stream closes, because the end of the stream
  // alone does not prove that a usable model is there. The section decides from this flag which
  // card to show.
  fake.installed = true;
  fake.download->close();
  ASSERT_TRUE(waitUntil([&] { return !section->state().downloading; }));
  EXPECT_NE(section->findChild<QWidget*>("voiceProfileCard"), nullptr);
  EXPECT_EQ(textOf(section.get(), "voiceStatus"), "No voice profile recorded yet.");
}

TEST_F(VoiceSectionTest, ADownloadThatFailsOrLeavesNoModelShowsTheButtonAgain) {
  auto section = open();
  section->startDownload();
  ASSERT_TRUE(waitUntil([&] { return fake.download != nullptr; }));
  fake.download->addError(
      answers::CoreStreamException("The downloaded voice-matching model did not match its checksum and was deleted."));
  ASSERT_TRUE(waitUntil([&] { return !section->state().downloading; }));
  EXPECT_EQ(section->state().error.value_or("").toStdString(),
            "The downloaded voice-matching model did not match its checksum and was deleted.");
  EXPECT_NE(section->findChild<QWidget*>("voiceError"), nullptr);
  // Dropping the old controller makes the next wait succeed only for the one created by the second
  // download.
  fake.download.reset();
  section->startDownload();
  EXPECT_FALSE(section->state().error) << "a new download clears the error";
  ASSERT_TRUE(waitUntil([&] { return fake.download != nullptr; }));
  // The stream ends normally while the model is still not installed: the setup card returns with
  // its button, and no error is shown.
  fake.download->close();
  ASSERT_TRUE(waitUntil([&] { return !section->state().downloading; }));
  EXPECT_FALSE(section->state().modelInstalled);
  EXPECT_NE(section->findChild<QWidget*>("voiceDownload"), nullptr);
  EXPECT_FALSE(section->state().error);
}

TEST_F(VoiceSectionTest, ADownloadStopsListeningOnceTheSectionIsGone) {
  auto section = open();
  section->startDownload();
  ASSERT_TRUE(waitUntil([&] { return fake.download != nullptr; }));
  section.reset();
  EXPECT_FALSE(fake.downloadCancelled) << "only the next progress value ends it";
  // Destroying the section does not cancel the stream by itself. The listener notices that its
  // section is gone when a value arrives, and only then cancels.
  fake.download->add(0.5);
  EXPECT_TRUE(waitUntil([&] { return fake.downloadCancelled; }));
}

TEST_F(VoiceSectionTest, RecordingStoresTheEmbeddingAndReplacesAnyProfile) {
  fake.installed = true;
  storeProfile(std::vector<double>{0, 1, 0}, QStringLiteral("usb-mic"));
  auto section = open();
  EXPECT_EQ(textOf(section.get(), "voiceStatus"), "Profile saved and active.");
  // This vector has length 5 on purpose: a profile that was normalised or blended with the old {0,
  // 1, 0} would differ from {3, 4, 0}.
  fake.embedding = {3, 4, 0};
  section->startRecord();
  // Checked without pumping the event loop, so the flag and the disabled buttons must be set
  // before startRecord returns. That blocks a second recording or a delete in between.
  EXPECT_TRUE(section->state().recording);
  EXPECT_FALSE(section->findChild<QWidget*>("voiceRecord")->isEnabled());
  EXPECT_FALSE(section->findChild<QWidget*>("voiceDelete")->isEnabled());
  EXPECT_EQ(textOf(section.get(), "voiceStatus"), "Listening. Keep talking for about 15 seconds...");
  ASSERT_TRUE(waitUntil([&] { return !section->state().recording; }));
  EXPECT_EQ(fake.enrolSeconds, std::vector<std::uint32_t>{15});
  EXPECT_EQ(fake.enrolDevices.back(), QStringLiteral("usb-mic"));
  EXPECT_EQ(storedProfile(), (std::vector<double>{3, 4, 0})) << "stored as the core returned it, not blended";
  shoot(section.get(), "voice_profile_card.png");
}

TEST_F(VoiceSectionTest, AFailedOrEmptyRecordingKeepsTheOldProfileAndSaysWhy) {
  fake.installed = true;
  storeProfile(std::vector<double>{0, 1, 0});
  auto section = open();
  struct Case {
    std::optional<QString> failure;
    std::vector<float> embedding;
    QString shown;
  };
  const Case cases[] = {
      {QStringLiteral("The microphone delivered no sound."), {1, 0, 0}, "(The microphone delivered no sound.)"},
      {std::nullopt, {}, "No voice was recorded. Check the microphone and try again."}};
  // The first case throws from the core; the second succeeds with an empty embedding, which must
  // be treated as a failure too. Otherwise it would overwrite a good profile with nothing.
  for (const Case& c : cases) {
    fake.failWith = c.failure;
    fake.embedding = c.embedding;
    section->startRecord();
    ASSERT_TRUE(waitUntil([&] { return !section->state().recording; }));
    EXPECT_EQ(section->state().error.value_or("").toStdString(), c.shown.toStdString());
    EXPECT_EQ(storedProfile(), (std::vector<double>{0, 1, 0}));
    EXPECT_NE(textOf(section.get(), "voiceStatus"), "");
  }
}

TEST_F(VoiceSectionTest, VerifyMatchesAtTheThresholdAndBlendsOnlyThen) {
  fake.installed = true;
  // Samples at cosine exactly 0.45 (9 / 20) and 0.449 with the profile.
  struct Case {
    double score;
    bool matched;
    std::vector<float> sample;
  };
  const float off = float(std::sqrt(1 - 0.449 * 0.449));
  // The first sample has length sqrt(81 + 289 + 25 + 4 + 1) = 20, so its cosine with the profile's
  // first axis is 9 / 20. The second is a unit vector whose first component is the score itself.
  for (const Case& c : {Case{0.45, true, {9, 17, 5, 2, 1}}, Case{0.449, false, {0.449f, off, 0, 0, 0}}}) {
    SCOPED_TRACE(c.score);
    const std::vector<double> profile{1, 0, 0, 0, 0};
    storeProfile(profile);
    auto section = open();
    fake.embedding = c.sample;
    section->startVerify();
    ASSERT_TRUE(waitUntil([&] { return section->state().verifying; }));
    EXPECT_EQ(textOf(section.get(), "voiceStatus"), "Listening...");
    ASSERT_TRUE(waitUntil([&] { return !section->state().verifying; }));
    EXPECT_EQ(fake.enrolSeconds.back(), 6u);
    ASSERT_TRUE(section->state().verifyScore);
    // The threshold is inclusive, so a score of 0.45 has to match.
    EXPECT_EQ(*section->state().verifyScore >= kMatchThreshold, c.matched) << *section->state().verifyScore;
    EXPECT_EQ(textOf(section.get(), "voiceVerifyTitle"), c.matched ? "Recognised you" : "Didn't recognise you");
    // Both scores round to 45%, so the verdict must come from the unrounded score and not from the
    // number shown.
    EXPECT_NE(textOf(section.get(), "voiceVerifyText").find("Score: 45%"), std::string::npos);
    if (c.matched) {
      const auto stored = *storedProfile();
      EXPECT_EQ(stored, blend(profile, fake.embedding));
      shoot(section.get(), "voice_verify_matched.png");
    } else {
      EXPECT_EQ(storedProfile(), profile);
    }
  }
}

TEST_F(VoiceSectionTest, VerifyWithoutAProfileOrOfAnotherLengthChangesNothing) {
  fake.installed = true;
  storeProfile(std::vector<double>{});
  auto section = open();
  section->startVerify();
  // The wait is longer than the fake's 30 ms recording, so a recording started by mistake would
  // have shown up by now. A stored but empty profile counts as no profile.
  testing_support::spin(100);
  EXPECT_TRUE(fake.enrolSeconds.empty());
  EXPECT_FALSE(section->state().verifying);

  // The profile changes while the section is open, and the next verification has to use the new
  // one. Lengths 2 and 3 differ, so the score is 0.0 and nothing is blended.
  storeProfile(std::vector<double>{1, 0});
  fake.embedding = {1, 0, 0};
  section->startVerify();
  ASSERT_TRUE(waitUntil([&] { return section->state().verifyScore.has_value(); }));
  EXPECT_EQ(*section->state().verifyScore, 0.0);
  EXPECT_EQ(storedProfile(), (std::vector<double>{1, 0}));
}

TEST_F(VoiceSectionTest, RecordOrVerifyFinishingAfterTheSectionWentAwayStillStores) {
  fake.installed = true;
  // Long enough for the section to be destroyed at the end of each block while the core is still
  // recording.
  fake.enrolDelayMs = 100;
  {
    auto section = open();
    fake.embedding = {1, 0};
    section->startRecord();
  }
  ASSERT_TRUE(waitUntil([&] { return storedProfile().has_value(); }));
  EXPECT_EQ(storedProfile(), (std::vector<double>{1, 0}));
  {
    auto section = open();
    fake.embedding = {1, 1};
    section->startVerify();
    // Lets the verification get under way, yet ends well before the 100 ms recording does.
    testing_support::spin(20);
  }
  // The cosine of {1, 0} and {1, 1} is about 0.707, above the threshold, so the profile is blended
  // to roughly {0.974, 0.226}. Waiting for any value other than the old one detects that write.
  ASSERT_TRUE(waitUntil([&] { return storedProfile() != std::vector<double>{1, 0}; }));
  EXPECT_EQ(storedProfile(), blend({1, 0}, std::vector<float>{1, 1}));
}

TEST_F(VoiceSectionTest, DeletingSwitchesTheCardBackAtOnce) {
  fake.installed = true;
  storeProfile(std::vector<double>{1, 0});
  auto section = open();
  section->deleteProfile();
  ASSERT_TRUE(waitUntil([&] { return !section->state().hasProfile; }));
  EXPECT_FALSE(storedProfile());
  EXPECT_EQ(textOf(section.get(), "voiceStatus"), "No voice profile recorded yet.");
  EXPECT_EQ(section->findChild<PremiumButton*>("voiceRecord")->props().label.toStdString(), "Record my voice");
}
