// Turns the native core's stream items, each carrying a payload or an error text, into typed
// streams whose failures are exceptions. Order is kept; cancelling the output cancels the input.
#pragma once

#include "native/api.h"

#include <engine/stream.h>

#include <QCoreApplication>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace answers {

class CoreStreamException : public std::exception {
 public:
  explicit CoreStreamException(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
};

inline const QString kEmptyCoreEvent = QStringLiteral("Core stream emitted an empty event.");

namespace detail {

// Holds the input subscription. A cancel requested from inside the input's own callback is carried
// out on the next loop turn, because cancelling destroys the callback that is running.
struct Relay {
  engine::Subscription input;
  bool inCallback = false;

  static void cancel(const std::shared_ptr<Relay>& r) {
    if (!r->inCallback) {
      r->input.cancel();
      return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [r] { r->input.cancel(); }, Qt::QueuedConnection);
  }
};

// step(item, out) adds to out, fails it, or skips the item.
template <typename Out, typename In, typename Step>
engine::Stream<Out> relay(engine::Stream<In> input, Step step) {
  engine::StreamController<Out> out;
  auto r = std::make_shared<Relay>();
  std::weak_ptr<Relay> weak = r;
  r->input = input.listen(
      [out, step, weak](In item) mutable {
        auto self = weak.lock();
        if (!self || out.isClosed() || out.isCancelled()) return;
        self->inCallback = true;
        step(std::move(item), out);
        if (out.isClosed()) Relay::cancel(self);
        self->inCallback = false;
      },
      [out](std::exception_ptr error) mutable { out.addError(error); }, [out]() mutable { out.close(); });
  out.setOnCancel([r] { Relay::cancel(r); });
  return out.stream();
}

}  // namespace detail

// The shared body of the value-carrying streams: an error text fails the stream, an item without
// payload fails it with kEmptyCoreEvent, anything else is emitted.
template <typename Out, typename In, typename ErrorOf, typename PayloadOf>
engine::Stream<Out> unwrapItems(engine::Stream<In> input, ErrorOf errorOf, PayloadOf payloadOf) {
  return detail::relay<Out>(std::move(input), [errorOf, payloadOf](In item, engine::StreamController<Out>& out) {
    if (const std::optional<QString>& error = errorOf(item)) {
      out.addError(CoreStreamException(*error));
      return;
    }
    std::optional<Out> payload = payloadOf(item);
    if (!payload) {
      out.addError(CoreStreamException(kEmptyCoreEvent));
      return;
    }
    out.add(std::move(*payload));
  });
}

engine::Stream<double> unwrapCore(engine::Stream<native::ValueChunk> input);
engine::Stream<native::AudioTurn> unwrapCore(engine::Stream<native::AudioTurnChunk> input);
engine::Stream<native::SessionEndReason> unwrapCore(engine::Stream<native::SessionEndChunk> input);
// Empty pieces are skipped rather than failing the stream.
engine::Stream<QString> unwrapCore(engine::Stream<native::ChatChunk> input);

}  // namespace answers
