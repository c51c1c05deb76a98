/*
 * Turns a microphone status into its fixed name; a value outside the enum matches no case and
 * reaches the last return.
 */
#include "privacy/privacy_backend.h"

namespace privacy {

std::string microphoneStatusName(MicrophoneStatus status) {
  switch (status) {
    case MicrophoneStatus::Authorized:
      return "authorized";
    case MicrophoneStatus::Denied:
      return "denied";
    case MicrophoneStatus::Restricted:
      return "restricted";
    case MicrophoneStatus::NotDetermined:
      break;
  }
  return "notDetermined";
}

}  // namespace privacy
