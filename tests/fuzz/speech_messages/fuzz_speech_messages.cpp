// What the three speech-recognition services send back: any text a server (or whoever sits on
// the connection) sends must parse to events or a clear error, never a crash. The first byte
// picks the provider; a message may be split into several, to exercise the parsers' state.
#include "asr/protocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto provider = static_cast<core::asr::Provider>(data[0] % 3);
  std::unique_ptr<core::asr::Protocol> protocol = core::asr::makeProtocol(provider);
  const QByteArray all(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  for (const QByteArray& message : all.split('\x1e')) {
    for (const core::asr::Event& e : protocol->parse(message)) {
      if (e.type == core::asr::Event::Type::error && e.text.empty()) std::abort();
      if (e.text.size() > static_cast<std::size_t>(all.size()) * 6 + 64) std::abort();
    }
  }
  return 0;
}
