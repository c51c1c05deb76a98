// The loopback sign-in server's reading of what a local client sends: request framing and the
// form body. Any process on the machine can connect, so no input may crash it or slip past the cap.
#include "oauth.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const SignInRequest request = readSignInRequest(input);
  if (request.kind == SignInRequest::Kind::Post) {
    const qsizetype headEnd = input.indexOf("\r\n\r\n");
    const qsizetype method = input.indexOf("POST");
    if (request.body.size() > kSignInRequestCap || headEnd < 0 || method < 0 || method > headEnd) std::abort();
  } else if (!request.body.isEmpty()) {
    std::abort();
  }
  const SignInForm form = parseSignInForm(input);
  if (form.state && form.state->size() > input.size()) std::abort();
  return 0;
}
