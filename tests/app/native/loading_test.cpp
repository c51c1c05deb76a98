// Calls made while the native core is still loading: an asynchronous or streaming call waits for
// the load without holding the UI loop, and a load that fails ends it with the load's failure.
// The shared bridge object is used here, so this runs in a process of its own.
#include "native/api.h"
#include "native/core_lib.h"

#include "fake/fake_core_client.h"
#include "interface_ops.h"
#include "test_loop.h"

#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace native;
using testing::HasSubstr;
using testing_support::opId;

namespace {

struct Waiting {
  QCoro::Task<List<AudioDevice>> devices;
  std::vector<double> progress;
  std::string streamError;
  bool streamEnded = false;
  engine::Subscription sub;
};

// Both kinds of call, made while the load is only announced.
std::unique_ptr<Waiting> callWhileLoading() {
  auto w = std::make_unique<Waiting>(Waiting{listAudioDevices(AudioStreamKind::microphone), {}, {}, false, {}});
  Waiting* raw = w.get();
  raw->sub = downloadVoiceModel().listen(
      [raw](ValueChunk c) { raw->progress.push_back(c.value.value_or(-1)); },
      [raw](std::exception_ptr e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          raw->streamError = x.what();
        }
        raw->streamEnded = true;
      },
      [raw] { raw->streamEnded = true; });
  return w;
}

// The loop keeps turning: a timer set now fires.
bool loopTurns() {
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  return testing_support::waitUntil([&] { return fired; }, 2000);
}

}  // namespace

TEST(CoreLoading, CallsMadeWhileTheCoreLoadsWaitForItWithoutHoldingTheLoop) {
  CoreLib& lib = CoreLib::instance();
  ASSERT_FALSE(lib.isInitialised());
  FakeCore& fake = FakeCore::get();

  // A load that fails: the waiting call and stream end with its failure.
  fake.reset();
  fake.setInterfaceHash(bridge_iface::kInterfaceHash ^ 0x33);
  lib.announceLoading();
  auto failing = callWhileLoading();
  EXPECT_FALSE(lib.isInitialised()) << "the call loaded the core on the spot";
  EXPECT_TRUE(loopTurns());
  lib.startLoading();
  std::string error;
  try {
    testing_support::runTask(std::move(failing->devices));
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_THAT(error, HasSubstr("out of sync"));
  ASSERT_TRUE(testing_support::waitUntil([&] { return failing->streamEnded; }));
  EXPECT_THAT(failing->streamError, HasSubstr("out of sync"));
  fake.setInterfaceHash(0);
  ASSERT_FALSE(lib.isInitialised());

  // A load that succeeds: both are answered once it ends, and not before.
  fake.reset();
  fake.push(opId("listAudioDevices"),
            {FakeCore::frame(FakeCore::success(std::vector<core::AudioDevice>{{"m1", "Desk mic", true}}))});
  fake.push(opId("downloadVoiceModel"), {FakeCore::frame(FakeCore::success(core::ValueChunk{0.5, {}})),
                                         FakeCore::frame(FakeCore::end())});
  lib.announceLoading();
  auto waiting = callWhileLoading();
  EXPECT_FALSE(lib.isInitialised()) << "the call loaded the core on the spot";
  EXPECT_TRUE(loopTurns());
  EXPECT_TRUE(waiting->progress.empty());
  EXPECT_FALSE(waiting->streamEnded);
  lib.startLoading();
  const List<AudioDevice> devices = testing_support::runTask(std::move(waiting->devices));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "Desk mic");
  ASSERT_TRUE(testing_support::waitUntil([&] { return waiting->streamEnded; }));
  EXPECT_EQ(waiting->progress, std::vector<double>{0.5});
  EXPECT_EQ(waiting->streamError, "");
  EXPECT_TRUE(lib.isInitialised());
}
