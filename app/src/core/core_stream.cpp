/*
 * Turns streams of core chunks, which carry either an error or a value, into streams of plain
 * values. Three overloads give unwrapItems one accessor for the error and one for the value; the
 * chat overload uses the relay directly because it also drops chunks.
 */
#include "core/core_stream.h"

// GCC 12 reports false maybe-uninitialized warnings inside std::variant of optimised stream code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace answers {

engine::Stream<double> unwrapCore(engine::Stream<native::ValueChunk> input) {
  // The spelled-out return type keeps the error accessor a reference; a deduced one would copy the
  // optional.
  return unwrapItems<double>(
      std::move(input), [](const native::ValueChunk& c) -> const std::optional<QString>& { return c.error; },
      [](const native::ValueChunk& c) { return c.value; });
}

engine::Stream<native::AudioTurn> unwrapCore(engine::Stream<native::AudioTurnChunk> input) {
  return unwrapItems<native::AudioTurn>(
      std::move(input), [](const native::AudioTurnChunk& c) -> const std::optional<QString>& { return c.error; },
      [](const native::AudioTurnChunk& c) { return c.turn; });
}

engine::Stream<native::SessionEndReason> unwrapCore(engine::Stream<native::SessionEndChunk> input) {
  return unwrapItems<native::SessionEndReason>(
      std::move(input), [](const native::SessionEndChunk& c) -> const std::optional<QString>& { return c.error; },
      [](const native::SessionEndChunk& c) { return c.reason; });
}

engine::Stream<QString> unwrapCore(engine::Stream<native::ChatChunk> input) {
  return detail::relay<QString>(std::move(input), [](native::ChatChunk chunk, engine::StreamController<QString>& out) {
    if (chunk.error) {
      out.addError(CoreStreamException(*chunk.error));
      // An error wins: any delta in the same chunk is not forwarded.
      return;
    }
    // Empty deltas add no text, so listeners are not woken for them.
    if (chunk.delta.isEmpty()) return;
    out.add(std::move(chunk.delta));
  });
}

}  // namespace answers
