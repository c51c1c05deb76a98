// The one debug line for a failure that background work catches and goes on from: a fixed prefix
// and the error's text.
#pragma once

#include <QString>

#include <exception>

namespace engine {

void logFailure(const QString& prefix, std::exception_ptr error);

}  // namespace engine
