// Scripted operating-system answers for the shell's channels.
#pragma once

#include "privacy/privacy_backend.h"
#include "updater/updater.h"

#include <deque>
#include <optional>
#include <thread>
#include <vector>

namespace shell_test {

// Answers as scripted; completions come from a worker thread, as the real ones may.
class ScriptedPrivacy : public privacy::PrivacyBackend {
 public:
  privacy::MicrophoneStatus microphone = privacy::MicrophoneStatus::NotDetermined;
  bool grantMicrophone = false;
  std::deque<bool> preflights{false};  // consumed in order; the last one repeats
  bool requestAnswer = false;
  bool shareableContent = false;
  bool unavailable = false;  // a desktop session that can never allow capture

  int microphonePrompts = 0;
  int screenRequests = 0;
  int shareableQueries = 0;
  std::vector<privacy::PrivacyPane> openedPanes;

  // The last owner may be a completion running on one of the workers.
  ~ScriptedPrivacy() override {
    for (auto& t : workers_) {
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else {
        t.join();
      }
    }
  }

  void microphoneStatus(std::function<void(privacy::MicrophoneStatus)> done) override {
    later([done, s = microphone] { done(s); });
  }
  void requestMicrophoneAccess(std::function<void(bool)> done) override {
    ++microphonePrompts;
    later([done, g = grantMicrophone] { done(g); });
  }
  bool screenCapturePreflight() override {
    const bool answer = preflights.front();
    if (preflights.size() > 1) preflights.pop_front();
    return answer;
  }
  bool screenCaptureUnavailable() override { return unavailable; }
  bool requestScreenCaptureAccess() override {
    ++screenRequests;
    return requestAnswer;
  }
  void queryShareableContent(std::function<void(bool)> done) override {
    ++shareableQueries;
    later([done, c = shareableContent] { done(c); });
  }
  void openPane(privacy::PrivacyPane pane) override { openedPanes.push_back(pane); }

 private:
  void later(std::function<void()> fn) { workers_.emplace_back(std::move(fn)); }
  std::vector<std::thread> workers_;
};

class ScriptedUpdater : public updater::Updater {
 public:
  std::deque<std::optional<updater::StartError>> starts;  // empty: start succeeds
  int startCalls = 0;
  int checks = 0;

  std::optional<updater::StartError> start() override {
    ++startCalls;
    if (starts.empty()) return std::nullopt;
    auto answer = starts.front();
    starts.pop_front();
    return answer;
  }
  void checkInBackground() override { ++checks; }
};

}  // namespace shell_test
