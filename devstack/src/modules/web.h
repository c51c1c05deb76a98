// Stand-in for the product web site's desktop sign-in pages. /auth/desktop shows a form for a
// dev account; continuing mints a custom token with the account stand-in and posts it, with the
// desktop's state, to the desktop's loopback server on 127.0.0.1. /auth/return ends the flow.
#pragma once

#include "dev_stack.h"

#include <QString>

namespace devstack {

class WebModule : public Module {
 public:
  QString name() const override { return QStringLiteral("web"); }
  void start(DevStack& stack) override;

  // The account a browser sign-in uses when the form names none.
  static constexpr const char* kDefaultEmail = "dev@vantrelle.test";

 private:
  DevStack* stack_ = nullptr;
};

}  // namespace devstack
