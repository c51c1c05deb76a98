// A dev stack in the test process with the program's cloud clients pointed at it through the
// same environment variables the program reads.
#pragma once

#include "cloud/auth.h"
#include "cloud/firestore.h"
#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/firestore.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>

namespace cloud_test {

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done) {
  try {
    *result = co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}
inline QCoro::Task<void> capture(QCoro::Task<void> task, std::exception_ptr* error, bool* done) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}
}  // namespace detail

// Runs a task to its end on the test's loop and rethrows its error (a failing task must not hang).
template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 20000) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  auto runner = detail::capture(std::move(task), &result, &error, &done);
  if (!testing_support::waitUntil([&] { return done; }, timeoutMs))
    throw std::runtime_error("task did not finish in time");
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}
inline void runTask(QCoro::Task<void> task, int timeoutMs = 20000) {
  std::exception_ptr error;
  bool done = false;
  auto runner = detail::capture(std::move(task), &error, &done);
  if (!testing_support::waitUntil([&] { return done; }, timeoutMs))
    throw std::runtime_error("task did not finish in time");
  if (error) std::rethrow_exception(error);
}

// The error of a task that must fail, or a test failure.
template <typename E, typename T>
E failure(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "the call did not fail";
  return E(QStringLiteral("none"), QStringLiteral("none"));
}

class CloudFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.start());
    const auto env = stack.environment();
    for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    authModule = stack.module<devstack::AuthModule>();
    fsModule = stack.module<devstack::FirestoreModule>();
    ASSERT_NE(authModule, nullptr);
    ASSERT_NE(fsModule, nullptr);
    options = cloud::CloudOptions::fromBuild();
    options.requestTimeoutMs = 3000;
    app = std::make_unique<cloud::CloudApp>(options);
    auth = newAuth();
  }

  std::unique_ptr<cloud::Auth> newAuth(std::unique_ptr<cloud::TokenStore> store = nullptr) {
    if (!store) store = std::make_unique<cloud::MemoryTokenStore>();
    return std::make_unique<cloud::Auth>(*app, std::move(store));
  }

  devstack::DevStack stack;
  devstack::AuthModule* authModule = nullptr;
  devstack::FirestoreModule* fsModule = nullptr;
  cloud::CloudOptions options;
  std::unique_ptr<cloud::CloudApp> app;
  std::unique_ptr<cloud::Auth> auth;
};

}  // namespace cloud_test
