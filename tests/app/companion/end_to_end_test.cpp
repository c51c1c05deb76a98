// The phone companion end to end: the real core through the bridge, the desktop's signalling over
// the cloud stand-in and the phone stand-in as the second webrtcbin peer, all on 127.0.0.1.
#include "companion_signalling.h"

#include "app_dirs.h"
#include "auth_state.h"
#include "object_store.h"
#include "native/core_lib.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/firestore.h"
#include "modules/speech.h"
#include "companion_fixture.h"
#include "phone_stand_in.h"
#include "test_loop.h"

#include <cloud/cloud_app.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>

namespace {

using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    stack = std::make_unique<devstack::DevStack>();
    ASSERT_TRUE(stack->start());
    const auto env = stack->environment();
    // The stack's variables enter this process's environment before the cloud app and the core are
    // initialised, so whatever either reads there at start-up is already in place.
    for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    cloud::CloudApp::initialize(cloud::CloudOptions::fromBuild());
    runTask(native::CoreLib::instance().init());
  }
  void TearDown() override {
    // The object store is reset while the stack still runs; only then is the stack destroyed.
    runTask(resetObjectStoreForTesting());
    stack.reset();
  }
  // Static, so the fixtures can reach the modules without the environment object; it is set only
  // between SetUp and TearDown.
  static inline std::unique_ptr<devstack::DevStack> stack;
};
// The registration runs during static initialisation, before the tests start, and GoogleTest takes
// ownership of the object, so nothing here may delete it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// Encodes a picture in memory. Random pixels compress badly, which is how a small picture still
// becomes a large file; the gradient compresses well. RGB32 ignores the top byte, so all 32 random
// bits can go straight into a pixel.
std::vector<std::uint8_t> jpeg(int w, int h, bool noisy) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, noisy ? QRandomGenerator::global()->generate() : qRgb(x % 256, y % 256, 128));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 95);
  return {bytes.begin(), bytes.end()};
}

// Speaks the text with the espeak-ng program, which must be installed, and reads the samples back.
// The file name is fixed, so a second call with the same folder overwrites the first recording.
std::vector<std::int16_t> spoken(const QString& text, const QString& dir) {
  const QString path = dir + "/speech.wav";
  QProcess::execute("espeak-ng", {"-s", "140", "-w", path, text});
  auto samples = devstack::PhoneStandIn::readWav(path);
  // 16000 zero samples are one second at the rate `tone` uses; callers that measure only the voice
  // must subtract them.
  samples.insert(samples.end(), 16000, 0);  // a pause, so the recogniser ends the utterance
  return samples;
}

// A sine at 16000 samples a second. A step of 0.2 radians gives 16000 * 0.2 / 2π, about 509 Hz,
// and the peak of 8000 stays well inside the 16-bit range. `tone(4)` returns 64000 samples.
std::vector<std::int16_t> tone(int seconds) {
  std::vector<std::int16_t> samples(std::size_t(seconds) * 16000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(8000 * std::sin(double(i) * 0.2));
  return samples;
}

// Holds both ends of one link. The listeners capture `this` and write into the vectors below, so
// TearDown has to cancel them before the fixture goes away.
class CompanionEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dataDir.isValid());
    setAppDirsOverrides(AppDirsOverrides{dataDir.path() + "/support", dataDir.path() + "/Documents", {}});
    auto* auth = Environment::stack->module<devstack::AuthModule>();
    // The stack and the cloud session outlive a single test, so a login left by the previous one
    // is dropped before a new AuthState is built.
    runTask(cloud::Auth::instance().signOut());
    state = std::make_unique<AuthState>();
    ASSERT_TRUE(waitUntil([&] { return currentDatabase() != nullptr; }));
    // Accounts live as long as the stack, so only the first test to get here creates this one.
    if (!auth->uidForEmail(kEmail)) auth->createAccount(kEmail, "secret-1", true);
    runTask(state->signIn(kEmail, "secret-1"));
    // The uid is waited for separately because the first test dereferences it to build a document
    // path.
    ASSERT_TRUE(waitUntil([&] { return state->uid().has_value(); }));

    auto* speech = Environment::stack->module<devstack::SpeechModule>();
    const native::PipelineHandle::Options o = phonePipelineOptions(*speech, QStringLiteral("sess-e2e"));
    handle = native::PipelineHandle::create(o);
    handle->setRemoteControls({{"answer", "Answer", "base", false},
                               {"toggleDiagram", "Diagram", "base", true},
                               {"attachScreenshot", "Screenshot", "", false},
                               {"togglePill", "Hide panel", "", true}});
    // Both listeners are attached before signalling starts, so no phone can connect while nobody
    // is collecting.
    events = handle->companionEvents().listen([this](native::RemoteEventChunk e) { received.push_back(e); });
    turns = handle->startRemoteMic(true).listen([this](native::AudioTurnChunk c) {
      // Chunks without a turn are skipped; partial turns are kept here and filtered out in
      // `heardCandidate`.
      if (c.turn) heard.push_back(*c.turn);
    });
    // The install id names the presence document, so the path read in the first test must use the
    // same text.
    signalling = std::make_unique<CompanionSignalling>(handle, "0123456789abcdef", InterviewType::behavioral,
                                                       "sess-e2e", "Loop");
    runTask(signalling->start());
  }
  void TearDown() override {
    phone.reset();
    // GoogleTest runs TearDown even when an assertion ended SetUp early, hence the null checks.
    // Signalling is stopped while the pipeline it was given is still running.
    if (signalling) runTask(signalling->stop());
    signalling.reset();
    events.cancel();
    turns.cancel();
    if (handle) handle->stop();
    handle.reset();
    signOutAndForget(state);
  }

  std::unique_ptr<devstack::PhoneStandIn> connectPhone() {
    auto p = std::make_unique<devstack::PhoneStandIn>(devstack::PhoneStandIn::Options{kEmail, "secret-1"});
    runTask(p->signIn());
    runTask(p->call());
    return p;
  }
  // Searches everything the phone has received so far, so a message that came before the wait
  // began also counts.
  bool phoneGot(const std::string& type, const std::function<bool(const core::companion::DesktopMessage&)>& match) {
    for (const auto& m : phone->received())
      if (m.type == type && match(m)) return true;
    return false;
  }
  // Accepts a final candidate turn holding at least two of the words, so one misheard word does no
  // harm: "tell me about your lost project" still matches "tell" and "project". The hits must fall
  // in one turn, and case matters.
  bool heardCandidate(std::initializer_list<const char*> words) {
    for (const auto& t : heard) {
      if (!t.isFinal || t.speaker != "Candidate") continue;
      int hits = 0;
      for (const char* w : words) hits += t.text.contains(QLatin1String(w));
      if (hits >= 2) return true;
    }
    return false;
  }

  static constexpr const char* kEmail = "phone-owner@example.test";
  QTemporaryDir dataDir;
  std::unique_ptr<AuthState> state;
  std::shared_ptr<native::PipelineHandle> handle;
  std::unique_ptr<CompanionSignalling> signalling;
  std::unique_ptr<devstack::PhoneStandIn> phone;
  engine::Subscription events, turns;
  // Kept in order of arrival; the first test relies on the positions 0, 1 and 2.
  std::vector<native::RemoteEventChunk> received;
  std::vector<native::AudioTurn> heard;
};

// The steps share one running count: the action makes `received` 1 long, the photo 2, the five
// refused messages leave it alone, and the last action makes it 3.
TEST_F(CompanionEndToEnd, ConnectsAndCarriesControlsActionsNoticesPhotosAndRefusals) {
  phone = connectPhone();
  ASSERT_TRUE(phone->connected());
  // Both peers offered host candidates on 127.0.0.1 only.
  auto* store = Environment::stack->module<devstack::FirestoreModule>();
  // Reads the call document through which the two sides exchanged their descriptions and
  // candidates.
  const auto call =
      store->documentFields({"Users", *state->uid(), "companion", "0123456789abcdef", "calls", phone->callId()});
  ASSERT_TRUE(call);
  int candidates = 0;
  for (const char* key : {"offerIce", "answerIce"})
    for (const auto& v : call->value(key).toObject().value("arrayValue").toObject().value("values").toArray()) {
      const QString text = v.toObject().value("stringValue").toString();
      EXPECT_TRUE(text.contains(" 127.0.0.1 ") && text.contains("typ host")) << text.toStdString();
      ++candidates;
    }
  // Without this count the loop above would pass on two empty lists.
  EXPECT_GE(candidates, 2);
  ASSERT_TRUE(waitUntil([&] {
    return phoneGot("controls", [](const auto& m) {
      return m.controls.size() == 4 && m.controls[0].id == "answer" && m.controls[0].group == "base";
    });
  }));

  ASSERT_TRUE(phone->sendAction("answer"));
  ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received[0].action, std::optional<QString>("answer"));

  handle->sendRemoteNotice("Your phone asked for something this round cannot do.");
  ASSERT_TRUE(waitUntil([&] {
    return phoneGot("notice",
                    [](const auto& m) { return m.text == "Your phone asked for something this round cannot do."; });
  }));

  // A photo of several chunks arrives as the very same bytes.
  const auto photo = jpeg(320, 240, true);
  // Guards the premise: a photo that fitted in one chunk would not test reassembly.
  ASSERT_GT(photo.size(), core::companion::kMaxChunkBytes);
  ASSERT_TRUE(phone->sendPhoto("p1", photo));
  ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
  ASSERT_TRUE(received[1].image.has_value());
  EXPECT_EQ(received[1].image->data(),
            QByteArray(reinterpret_cast<const char*>(photo.data()), qsizetype(photo.size())));

  // Refused without harm: each gets an error back, nothing reaches the session, the link goes on.
  // A chunk that fits the transport but carries more than a chunk may.
  std::vector<std::uint8_t> chunkBytes(core::companion::kMaxChunkBytes + 1024, 0xFF);
  const std::string oversizedChunk = core::companion::encodePhoto("fat", chunkBytes, chunkBytes.size()).front();
  struct Case {
    std::string text, code;
  } refusals[] = {
      {"{not json", "malformed"},
      {R"({"v":1,"type":"photo","id":"big","index":0,"count":200,"size":99999999,"data":""})", "photo-too-large"},
      {R"({"v":2,"type":"action","name":"answer"})", "unsupported-version"},
      {R"({"v":1,"type":"selfDestruct"})", "unknown-type"},
      {oversizedChunk, "photo-invalid"},
  };
  // All five go out before any reply is awaited, so the codes below also prove that replies keep
  // the order of sending.
  for (const auto& c : refusals) ASSERT_TRUE(phone->sendText(c.text)) << c.code;
  // `dropped` is matched against the number of cases; adding a case means changing this 5 and the
  // list of codes.
  ASSERT_TRUE(waitUntil([&] { return phoneGot("error", [](const auto& m) { return m.dropped == 5; }); }));
  std::vector<std::string> codes;
  for (const auto& m : phone->received())
    if (m.type == "error") codes.push_back(m.error.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"malformed", "photo-too-large", "unsupported-version", "unknown-type",
                                             "photo-invalid"}));
  ASSERT_TRUE(phone->sendAction("togglePill"));
  // Exactly 3 shows that none of the refused messages became an event, and that the link still
  // works after them.
  ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }));
  EXPECT_EQ(received[2].action, std::optional<QString>("togglePill"));
}

TEST_F(CompanionEndToEnd, PhoneSpeechBecomesACandidateTurnAndItsAudioIsCounted) {
  phone = connectPhone();
  const auto speech = spoken("tell me about your last project", dataDir.path());
  // The added pause alone is 16000 samples, so only a larger size shows that there is a voice in
  // front of it.
  ASSERT_GT(speech.size(), 16000u);
  bool ok = false;
  // Up to three attempts of 15 seconds each; the loop ends at the first one that is recognised.
  for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
    phone->speak(speech);
    ok = waitUntil([&] { return heardCandidate({"tell", "last", "project"}); }, 15000);
  }
  EXPECT_TRUE(ok);
  // At 50 packets a second each packet covers 320 samples. Two seconds of voice, 32000 samples,
  // would make 100 packets, and the check below asks for more than half of that, 50.
  const native::RemoteAudioStatus status = handle->remoteAudioStatus();
  // 50 packets a second while it speaks (in silence DTX sends few)
  EXPECT_GT(status.received, (speech.size() - 16000) / 320 / 2);
  EXPECT_LT(status.dropped, status.received / 10);
  EXPECT_GE(status.level, 0.0);
  EXPECT_LE(status.level, 1.0);
}

TEST_F(CompanionEndToEnd, APhoneThatVanishesEndsThePeerAndTheNextCallStartsItsCountersAgain) {
  phone = connectPhone();
  // Four seconds make about 200 packets, enough to pass the 150 awaited next.
  phone->speak(tone(4));  // sound, for fifty packets a second
  ASSERT_TRUE(waitUntil([&] { return handle->remoteAudioStatus().received > 150; }, 10000));
  phone->vanish();
  // The call ends: candidates are refused again until the next answer.
  const QString candidate =
      R"({"candidate":"candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host","sdpMLineIndex":0})";
  // Offering a candidate serves as the probe: while the call exists it is accepted and the wait
  // goes on. Only the "No phone call" refusal ends it; a CoreException with other text keeps it
  // polling.
  ASSERT_TRUE(waitUntil(
      [&] {
        try {
          handle->companionAddIce(candidate);
          return false;
        } catch (const native::CoreException& e) {
          return e.message().contains("No phone call");
        }
      },
      20000));

  phone = connectPhone();
  ASSERT_TRUE(phone->connected());
  // The first call had passed 150 and the new phone has not spoken, so a counter carried over
  // would fail here.
  EXPECT_LT(handle->remoteAudioStatus().received, 150u);  // a new call counts from the start
  ASSERT_TRUE(phone->sendAction("answer"));
  // The first phone sent no action, so whatever arrives came over the second link.
  ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
}

}  // namespace
