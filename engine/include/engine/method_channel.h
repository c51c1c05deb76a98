// Named call channels: a method name with one argument, answered with a value, an error
// (code, message, details) or "not implemented". Calls and replies always pass through the
// standard encoding as bytes over the binary messenger, also inside one process.
#pragma once

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/standard_message_codec.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace engine {

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

struct MethodError {
  std::string code;
  std::optional<std::string> message;
  EncodableValue details;
};

// The answer to one call as the caller sees it.
struct MethodResponse {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  EncodableValue value;  // Success only
  MethodError error;     // Error only
};

// Thrown by MethodChannel::invoke for an error reply.
class PlatformException : public std::runtime_error {
 public:
  explicit PlatformException(MethodError error);
  const MethodError& error() const { return error_; }

 private:
  MethodError error_;
};

// Thrown by MethodChannel::invoke when nobody answers the method (no handler, or not implemented).
class MissingPluginException : public std::runtime_error {
 public:
  MissingPluginException(const std::string& channel, const std::string& method);
};

// Encoding of calls and reply envelopes on top of the message codec.
// Call: method name (string value) then the argument value.
// Reply: empty for not implemented; 0 + value for success; 1 + code, message, details for error.
class StandardMethodCodec {
 public:
  static const StandardMethodCodec& instance();

  QByteArray encodeCall(const MethodCall& call) const;
  MethodCall decodeCall(const QByteArray& message) const;  // throws CodecError
  QByteArray encodeSuccess(const EncodableValue& value) const;
  QByteArray encodeError(const MethodError& error) const;
  MethodResponse decodeResponse(const QByteArray& reply) const;  // throws CodecError
};

// Handed to a method handler; answer exactly once, from any thread. Copies share one answer:
// later answers are ignored, and when the last copy goes away unanswered the call is answered
// "not implemented" so no caller waits forever.
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply);
  void success(const EncodableValue& value = EncodableValue()) const;
  void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const EncodableValue& details = EncodableValue()) const;
  void notImplemented() const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;

class MethodChannel {
 public:
  MethodChannel(BinaryMessenger* messenger, std::string name);

  const std::string& name() const { return name_; }

  // Installs (or with an empty handler removes) the handler for this channel's name on the
  // messenger; the handler stays installed when this object is destroyed.
  void setMethodCallHandler(MethodCallHandler handler) const;

  // Sends a call; onResponse runs on the messenger's thread once the reply arrives.
  void invokeMethod(const std::string& method, const EncodableValue& arguments,
                    std::function<void(MethodResponse)> onResponse) const;

  // Awaitable form of invokeMethod.
  QCoro::Task<MethodResponse> call(std::string method, EncodableValue arguments = {}) const;
  // Like call, but an error reply throws PlatformException and not implemented throws
  // MissingPluginException.
  QCoro::Task<EncodableValue> invoke(std::string method, EncodableValue arguments = {}) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
};

}  // namespace engine
