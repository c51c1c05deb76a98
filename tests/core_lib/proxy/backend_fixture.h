// A devstack with the backend stand-in, the core pointed at it through its environment variable,
// and a signed-in user's proxy session token.
#pragma once

#include "dev_stack.h"
#include "modules/core_backend.h"
#include "net/service_error.h"
#include "off_thread.h"
#include "proxy/backend_client.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>

class BackendFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.start());
    module = stack.module<devstack::CoreBackendModule>();
    ASSERT_NE(module, nullptr);
    module->setIdTokenVerifier([](const QByteArray& idToken) -> std::optional<QString> {
      if (!idToken.startsWith("idtok:")) return std::nullopt;
      return QString::fromUtf8(idToken.mid(6));
    });
    module->setPieceDelayMs(2);
    qputenv("VANTRELLE_BACKEND_URL", stack.environment().value("VANTRELLE_BACKEND_URL").toUtf8());
    backend = std::make_unique<core::proxy::BackendClient>();
    token = module->issueProxyToken("user-1").toStdString();
  }
  void TearDown() override { qunsetenv("VANTRELLE_BACKEND_URL"); }

  devstack::DevStack stack;
  devstack::CoreBackendModule* module = nullptr;
  std::unique_ptr<core::proxy::BackendClient> backend;
  std::string token;
};

// The message of the service error a blocking core call ends with, run off the test's loop.
template <typename F>
std::string failureOf(F fn) {
  try {
    testing_support::offThread(fn);
  } catch (const core::net::ServiceError& e) {
    return e.what();
  }
  return "no failure";
}
