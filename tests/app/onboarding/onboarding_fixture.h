// What the permissions and onboarding tests share: a permissions channel whose answers the test
// scripts, the fake core's device lists, monitors and screenshots, and a temporary data directory.
#pragma once

#include "app_dirs.h"
#include "native/api.h"
#include "native/core_lib.h"
#include "platform_permissions.h"

#include "engine/method_channel.h"
#include "engine/task.h"
#include "fake/fake_core_client.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace onboarding_test {

using engine::EncodableMap;
using engine::EncodableValue;

// One scripted answer of the channel.
struct Answer {
  enum class Kind { value, error, notImplemented };
  Kind kind = Kind::value;
  EncodableValue value{};
  int delayMs = 0;

  static Answer of(EncodableValue v, int delayMs = 0) { return {Kind::value, std::move(v), delayMs}; }
  static Answer error() { return {Kind::error, {}, 0}; }
  static Answer notImplemented() { return {Kind::notImplemented, {}, 0}; }
};

inline EncodableValue states(const char* microphone, const char* screen = nullptr) {
  EncodableMap m;
  if (microphone) m[EncodableValue("microphone")] = EncodableValue(microphone);
  if (screen) m[EncodableValue("screenRecording")] = EncodableValue(screen);
  return m;
}

// The shell's permissions channel as the test wants it: each method answers from its queue (the
// last answer repeats), optionally late; calls are recorded.
class ScriptedChannel {
 public:
  ScriptedChannel() {
    install();
    PlatformPermissions::setMessenger(&messenger_);
  }
  ~ScriptedChannel() { PlatformPermissions::setMessenger(nullptr); }

  void install() {
    engine::MethodChannel(&messenger_, kPermissionsChannelName)
        .setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
          calls_.push_back(call);
          auto& queue = script_[call.method];
          if (queue.empty()) {
            result.notImplemented();
            return;
          }
          Answer a = queue.front();
          if (queue.size() > 1) queue.pop_front();
          auto reply = [a, result] {
            switch (a.kind) {
              case Answer::Kind::value:
                result.success(a.value);
                break;
              case Answer::Kind::error:
                result.error("failed", std::string("scripted failure"));
                break;
              case Answer::Kind::notImplemented:
                result.notImplemented();
                break;
            }
          };
          if (a.delayMs > 0)
            QTimer::singleShot(a.delayMs, &messenger_, reply);
          else
            reply();
        });
  }
  // No handler at all: every call reads as missing.
  void remove() { engine::MethodChannel(&messenger_, kPermissionsChannelName).setMethodCallHandler({}); }

  void answer(const std::string& method, std::vector<Answer> answers) {
    script_[method] = std::deque<Answer>(answers.begin(), answers.end());
  }
  int count(const std::string& method) const {
    int n = 0;
    for (const auto& c : calls_) n += c.method == method;
    return n;
  }
  // The arguments of the calls of `method`, as strings.
  std::vector<std::string> arguments(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& c : calls_)
      if (c.method == method) out.push_back(c.arguments.get<std::string>() ? *c.arguments.get<std::string>() : "");
    return out;
  }
  engine::BinaryMessenger& messenger() { return messenger_; }

 private:
  engine::BinaryMessenger messenger_;
  std::map<std::string, std::deque<Answer>> script_;
  std::vector<engine::MethodCall> calls_;
};

// The fake core's call ids used here.
namespace call {
inline constexpr int levels = 1, newMonitor = 2, stopMonitor = 3, screenshot = 20, listDevices = 30;
}

inline std::vector<core::AudioDevice> devices(std::initializer_list<core::AudioDevice> list) { return list; }

class PermissionsFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!native::CoreLib::instance().isInitialised()) testing_support::runTask(native::CoreLib::instance().init());
  }
  void SetUp() override {
    fake().reset();
    // A monitor can always be made and stopped; its level stream stays open until cancelled.
    fake().setDefault(call::newMonitor, {{0, kVtFakeNewAudioMonitor, {}}});
    fake().setDefault(call::stopMonitor, {FakeCore::frame(FakeCore::empty())});
    fake().setDefault(call::levels, {});
    ASSERT_TRUE(data_.isValid());
    setAppDirsOverrides({.appData = data_.filePath("support"), .documents = data_.filePath("Documents"), .rename = {}});
    PlatformPermissions::setSettingsLauncher([this](const QString& program, const QStringList& arguments) {
      launched_.push_back(program + (arguments.isEmpty() ? QString() : " " + arguments.join(' ')));
      return true;
    });
  }
  void TearDown() override {
    PlatformPermissions::setSettingsLauncher({});
    setAppDirsOverrides({});
    // Let streams and replies of this case finish before the next case resets the script.
    testing_support::spin(20);
  }
  static FakeCore& fake() { return FakeCore::get(); }
  // The two device listings of one check, in the order check() asks for them.
  static void listDevices(std::vector<core::AudioDevice> mics, std::vector<core::AudioDevice> outputs) {
    fake().push(call::listDevices, {FakeCore::frame(FakeCore::success(mics))});
    fake().push(call::listDevices, {FakeCore::frame(FakeCore::success(outputs))});
  }
  static void levelsOf(std::vector<double> values, int gapMs = 0) {
    std::vector<FakeCore::Step> steps;
    for (double v : values) steps.push_back(FakeCore::frame(FakeCore::success(core::ValueChunk{v, {}}), gapMs));
    fake().push(call::levels, steps);
  }

  ScriptedChannel channel_;
  QTemporaryDir data_;
  std::vector<QString> launched_;
};

// Starts a detached task that records its result.
template <typename T>
std::shared_ptr<std::optional<T>> record(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  engine::spawn([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> {
    *o = co_await std::move(t);
  }(std::move(task), out));
  return out;
}

}  // namespace onboarding_test
