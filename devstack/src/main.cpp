// vantrelle-devstack: starts every stand-in service on 127.0.0.1, prints one JSON line with the
// chosen addresses and the environment that points the program at them, and stops on SIGTERM/SIGINT.
#include "dev_stack.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalFds[2];
void onSignal(int) {
  char c = 1;
  [[maybe_unused]] auto n = ::write(signalFds[1], &c, 1);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  quint16 port = 0;
  const QStringList args = app.arguments();
  const int portArg = args.indexOf("--port");
  if (portArg >= 0 && portArg + 1 < args.size()) port = args[portArg + 1].toUShort();

  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFds) != 0) return 1;
  QSocketNotifier notifier(signalFds[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);

  devstack::DevStack stack;
  if (!stack.start(port)) {
    std::fprintf(stderr, "vantrelle-devstack: cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  const QByteArray line = QJsonDocument(stack.describe()).toJson(QJsonDocument::Compact);
  std::fprintf(stdout, "%s\n", line.constData());
  std::fflush(stdout);
  // For a person at the keyboard: where the mails the program would send can be read.
  std::fprintf(stderr, "vantrelle-devstack: mails and their verification and reset links: %s/dev/mail\n",
               stack.baseUrl().toUtf8().constData());
  const int rc = app.exec();
  stack.stop();
  return rc;
}
