// The one failure type of the core's service modules; its message reaches the UI program unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace core::net {

class ServiceError : public std::runtime_error {
 public:
  explicit ServiceError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace core::net
