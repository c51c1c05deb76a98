// Result frames: the action byte, then the value, the failure or the panic it carries.
#include "native/bridge_generated.h"

namespace native::bridge {

namespace {
// Bytes 0x02 0x0a come out as "02 0a".
QString hexBytes(const std::uint8_t* data, std::size_t size) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).toHex(' '));
}
}  // namespace

// Returns only for success or an expected end of stream; every other action throws. The reader
// handed back starts just past the action byte, at the value.
FrameReader checkFrame(const std::uint8_t* data, std::size_t size, bool fails, bool* endOfStream) {
  if (size < 1) throw BridgeError("RangeError: empty result frame");
  std::uint8_t action = data[0];
  FrameReader r(data + 1, size - 1);
  switch (action) {
    case bridge_iface::kSuccess:
      return r;
    case bridge_iface::kFailure:
      // The payload is decoded as text only when the caller declared that the operation can fail;
      // otherwise the whole frame goes into the error as hex.
      if (fails) throw CoreException(Codec<QString>::decode(r));
      throw BridgeError(
          QStringLiteral("A failure frame arrived for an operation that has no failure decoder (frame: %1)")
              .arg(hexBytes(data, size))
              .toStdString());
    case bridge_iface::kEndOfStream:
      // A null pointer means the caller expects a single result. The flag is only ever set here,
      // so the caller must start it at false.
      if (endOfStream) {
        *endOfStream = true;
        return r;
      }
      throw BridgeError("An end-of-stream frame arrived as the result of a call");
    case bridge_iface::kPanic:
      throw CorePanicError(Codec<QString>::decode(r));
    default:
      throw BridgeError("Unsupported message (action=" + std::to_string(action) + ")");
  }
}

}  // namespace native::bridge
