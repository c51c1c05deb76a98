/*
 * Carries method calls and their replies over a binary messenger. An outgoing call is encoded and
 * sent under the channel's name, and its reply bytes are decoded for a callback; the coroutine
 * forms suspend until that callback runs. An incoming call is decoded and handed to the handler
 * with a MethodResult, whose shared state lets only the first answer through. Empty reply bytes
 * mean that the method is not implemented.
 */
#include "engine/method_channel.h"

#include <coroutine>

namespace engine {
namespace {

constexpr char kSuccessEnvelope = 0;
constexpr char kErrorEnvelope = 1;

std::string describeError(const MethodError& e) {
  std::string text = e.code;
  if (e.message) text += ": " + *e.message;
  return text;
}

// Resumes the awaiting coroutine with the response; the reply always arrives in a later turn.
struct ResponseAwaiter {
  ResponseAwaiter(const MethodChannel* c, std::string m, EncodableValue a)
      : channel(c), method(std::move(m)), arguments(std::move(a)) {}

  const MethodChannel* channel;
  std::string method;
  EncodableValue arguments;
  std::shared_ptr<std::optional<MethodResponse>> slot = std::make_shared<std::optional<MethodResponse>>();

  // Suspends every time, because the call is only sent from await_suspend().
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The callback shares ownership of the slot instead of capturing the awaiter, so its write
    // does not go through the coroutine frame.
    auto slot_ = slot;
    channel->invokeMethod(method, arguments, [slot_, handle](MethodResponse response) {
      *slot_ = std::move(response);
      // The slot must be filled before this line, since await_resume() reads it at once.
      handle.resume();
    });
  }
  // Moves the response out, so an awaiter serves one await.
  MethodResponse await_resume() { return std::move(**slot); }
};

}  // namespace

// The base class is initialised before the member, so the text is built from the error before it
// is moved away.
PlatformException::PlatformException(MethodError error)
    : std::runtime_error(describeError(error)), error_(std::move(error)) {}

MissingPluginException::MissingPluginException(const std::string& channel, const std::string& method)
    : std::runtime_error("No implementation found for method " + method + " on channel " + channel) {}

const StandardMethodCodec& StandardMethodCodec::instance() {
  static const StandardMethodCodec codec;
  return codec;
}

// Name and arguments are two values back to back, with no envelope. Both go into one buffer
// because the padding of a double counts from the start of the message.
QByteArray StandardMethodCodec::encodeCall(const MethodCall& call) const {
  const auto& codec = StandardMessageCodec::instance();
  QByteArray out;
  codec.writeValue(out, EncodableValue(call.method));
  codec.writeValue(out, call.arguments);
  return out;
}

MethodCall StandardMethodCodec::decodeCall(const QByteArray& message) const {
  const auto& codec = StandardMessageCodec::instance();
  qsizetype pos = 0;
  EncodableValue name = codec.readValue(message, pos);
  const auto* method = name.get<std::string>();
  if (!method) throw CodecError("method call without a method name");
  MethodCall call{*method, {}};
  // A call without an argument value carries null.
  if (pos < message.size()) call.arguments = codec.readValue(message, pos);
  // readValue() moves pos past what it read, so anything left over means a malformed call.
  if (pos != message.size()) throw CodecError("trailing bytes after the method call");
  return call;
}

QByteArray StandardMethodCodec::encodeSuccess(const EncodableValue& value) const {
  // The envelope byte counts towards alignment: for a double, the type byte sits at offset 1, six
  // padding bytes follow, and the number starts at 8.
  QByteArray out(1, kSuccessEnvelope);
  StandardMessageCodec::instance().writeValue(out, value);
  return out;
}

QByteArray StandardMethodCodec::encodeError(const MethodError& error) const {
  const auto& codec = StandardMessageCodec::instance();
  QByteArray out(1, kErrorEnvelope);
  codec.writeValue(out, EncodableValue(error.code));
  // A missing message is written as null, so the reader can expect three values after the
  // envelope.
  codec.writeValue(out, error.message ? EncodableValue(*error.message) : EncodableValue());
  codec.writeValue(out, error.details);
  return out;
}

MethodResponse StandardMethodCodec::decodeResponse(const QByteArray& reply) const {
  MethodResponse response;
  // There is no envelope byte to look at, so the response goes back with its defaults.
  if (reply.isEmpty()) return response;
  const auto& codec = StandardMessageCodec::instance();
  // Skips the envelope but still counts from the start of the reply, as the padding of doubles
  // requires.
  qsizetype pos = 1;
  if (reply[0] == kSuccessEnvelope) {
    response.kind = MethodResponse::Kind::Success;
    response.value = codec.readValue(reply, pos);
  } else if (reply[0] == kErrorEnvelope) {
    response.kind = MethodResponse::Kind::Error;
    EncodableValue code = codec.readValue(reply, pos);
    EncodableValue message = codec.readValue(reply, pos);
    EncodableValue details = codec.readValue(reply, pos);
    const auto* codeText = code.get<std::string>();
    if (!codeText) throw CodecError("error reply without a code");
    response.error.code = *codeText;
    if (const auto* text = message.get<std::string>()) {
      response.error.message = *text;
    } else if (!message.isNull()) {
      throw CodecError("error reply with a message that is not a string");
    }
    response.error.details = std::move(details);
  } else {
    throw CodecError("unknown reply envelope");
  }
  if (pos != reply.size()) throw CodecError("trailing bytes after the reply");
  return response;
}

// Held through a shared pointer, so the reply function and the answered flag outlive the handler
// call when a result is kept for later.
struct MethodResult::State {
  BinaryReply reply;
  std::atomic_bool answered{false};

  void send(const QByteArray& bytes) {
    // The exchange sets the flag and tests it in one step: of two competing answers one is sent,
    // and the other is dropped silently.
    if (answered.exchange(true)) return;
    if (reply) reply(bytes);
  }
  // When the last owner goes away without answering, the caller still gets an empty reply instead
  // of waiting on. After an answer this does nothing.
  ~State() { send(QByteArray()); }
};

MethodResult::MethodResult(BinaryReply reply) : state_(std::make_shared<State>()) { state_->reply = std::move(reply); }

void MethodResult::success(const EncodableValue& value) const {
  state_->send(StandardMethodCodec::instance().encodeSuccess(value));
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) const {
  state_->send(StandardMethodCodec::instance().encodeError(MethodError{code, message, details}));
}

void MethodResult::notImplemented() const { state_->send(QByteArray()); }

bool MethodResult::answered() const { return state_->answered.load(); }

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  // An empty handler is passed on as an empty message handler; wrapped in the lambda below, it
  // would throw when called.
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  messenger_->setMessageHandler(name_, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
    MethodCall call;
    try {
      call = StandardMethodCodec::instance().decodeCall(message);
    } catch (const CodecError& e) {
      // The reply is moved only on this path, which returns, so it is still intact for the handler
      // below.
      MethodResult(std::move(reply)).error("malformed_call", std::string(e.what()));
      return;
    }
    handler(call, MethodResult(std::move(reply)));
  });
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::function<void(MethodResponse)> onResponse) const {
  const QByteArray message = StandardMethodCodec::instance().encodeCall(MethodCall{method, arguments});
  messenger_->send(name_, message, [onResponse = std::move(onResponse)](const QByteArray& reply) {
    if (!onResponse) return;
    MethodResponse response;
    try {
      response = StandardMethodCodec::instance().decodeResponse(reply);
    } catch (const CodecError& e) {
      // Reports undecodable bytes as an ordinary error response, so a CodecError does not escape
      // into the messenger. This also overwrites a kind set before decoding failed.
      response.kind = MethodResponse::Kind::Error;
      response.error = MethodError{"malformed_reply", std::string(e.what()), {}};
    }
    onResponse(std::move(response));
  });
}

// Hands back errors and unimplemented methods as data for the caller to inspect, where invoke()
// throws for both.
QCoro::Task<MethodResponse> MethodChannel::call(std::string method, EncodableValue arguments) const {
  ResponseAwaiter awaiter(this, std::move(method), std::move(arguments));
  MethodResponse response = co_await awaiter;
  co_return response;
}

QCoro::Task<EncodableValue> MethodChannel::invoke(std::string method, EncodableValue arguments) const {
  // Both names are copied before the suspension: the method is moved into the awaiter below, and
  // the channel need not be read again after the reply.
  const std::string channel = name_;
  const std::string name = method;
  ResponseAwaiter awaiter(this, std::move(method), std::move(arguments));
  MethodResponse response = co_await awaiter;
  if (response.kind == MethodResponse::Kind::Error) throw PlatformException(std::move(response.error));
  if (response.kind == MethodResponse::Kind::NotImplemented) throw MissingPluginException(channel, name);
  co_return std::move(response.value);
}

}  // namespace engine
