// The voice settings: downloads the voice-matching model, records the voice profile, verifies a
// fresh sample against it (blending it in when it matches) and deletes it. The native core
// records and embeds; this section compares and blends.
#pragma once

#include "components/settings/settings_section.h"
#include "object_store.h"

#include <engine/lifetime.h>
#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace voice_profile {

inline constexpr std::uint32_t kRecordSeconds = 15;
inline constexpr std::uint32_t kVerifySeconds = 6;
inline constexpr double kMatchThreshold = 0.45;
inline constexpr double kKeepWeight = 0.7, kNewWeight = 0.3;

// Cosine of a new embedding and the saved profile; 0 when the lengths differ or either is all zero.
double cosine(const std::vector<float>& fresh, const std::vector<double>& saved);
// The unit-length blend of the saved profile and a new embedding; the profile unchanged when the
// lengths differ or it is empty.
std::vector<double> blend(const std::vector<double>& saved, const std::vector<float>& fresh);
// The text a failure is shown as.
QString readable(const std::exception_ptr& failure);
// The model's real size for the setup card: whole MB from 1 MB, else whole KB, else bytes.
QString downloadSizeText(std::uint64_t bytes);

// The native calls the section makes (the real core unless a test replaces them).
struct VoiceCore {
  std::function<bool()> isInstalled;
  std::function<std::uint64_t()> downloadBytes;
  std::function<engine::Stream<double>()> download;
  std::function<QString()> modelPath;
  std::function<QCoro::Task<std::vector<float>>(const QString& modelPath, std::optional<QString> deviceId,
                                                std::uint32_t seconds)>
      enrol;
  static VoiceCore native();
};

}  // namespace voice_profile

class VoiceSection : public SettingsSection {
  Q_OBJECT
 public:
  explicit VoiceSection(ObjectDatabase db, voice_profile::VoiceCore core = voice_profile::VoiceCore::native(),
                        QWidget* parent = nullptr);
  ~VoiceSection() override;

  struct State {
    bool loading = true;
    bool modelInstalled = false;
    bool downloading = false;
    double progress = 0;
    bool hasProfile = false;
    bool recording = false;
    bool verifying = false;
    std::optional<double> verifyScore;
    std::optional<QString> error;
  };
  const State& state() const { return state_; }
  bool busy() const { return state_.downloading || state_.recording || state_.verifying; }

  // What the buttons start (public for tests).
  void startDownload();
  void startRecord();
  void startVerify();
  void deleteProfile();

 private:
  // Coroutines take their values as parameters: the section may be gone after any await.
  static QCoro::Task<void> load(VoiceSection* self, ObjectDatabase db, voice_profile::VoiceCore core);
  static QCoro::Task<void> download(VoiceSection* self, voice_profile::VoiceCore core);
  static QCoro::Task<void> record(VoiceSection* self, ObjectDatabase db, voice_profile::VoiceCore core);
  static QCoro::Task<void> verify(VoiceSection* self, ObjectDatabase db, voice_profile::VoiceCore core);
  static QCoro::Task<void> remove(VoiceSection* self, ObjectDatabase db);
  void setState(const std::function<void(State&)>& change);
  void rebuild();
  QWidget* buildSetupCard();
  QWidget* buildProfileCard();
  QWidget* buildVerifyResult(double score);

  ObjectDatabase db_;
  voice_profile::VoiceCore core_;
  State state_;
  QVBoxLayout* bodyLayout_ = nullptr;
};
