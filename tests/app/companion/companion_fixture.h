// What the companion tests share: the live pipeline a phone links to (the phone's audio is its
// microphone, recognised by the speech stand-in) and the account's teardown.
#pragma once

#include "app_dirs.h"
#include "auth_state.h"
#include "native/api.h"
#include "object_store.h"

#include "modules/speech.h"
#include "test_loop.h"

#include <cloud/auth.h>

#include <memory>

inline native::PipelineHandle::Options phonePipelineOptions(devstack::SpeechModule& speech, const QString& sessionId) {
  native::PipelineHandle::Options o;
  o.mic = native::AsrSource{native::AsrModelType::deepgram,
                            speech.issueKey(devstack::SpeechModule::Provider::deepgram),
                            false,
                            std::nullopt,
                            std::nullopt,
                            QStringLiteral("en")};
  o.system =
      native::AsrSource{native::AsrModelType::deepgram, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt};
  o.sessionId = sessionId;
  o.phoneMic = true;
  return o;
}

// Signs the account out and lets go of its state, its database and the test's folders.
inline void signOutAndForget(std::unique_ptr<AuthState>& state) {
  testing_support::runTask(cloud::Auth::instance().signOut());
  testing_support::spin(100);
  state.reset();
  testing_support::runTask(resetObjectStoreForTesting());
  setAppDirsOverrides({});
}
