// vantrelle-phone: the phone stand-in as a program, so that a person can drive a live session's
// heads-up display from a terminal. It calls the live session of the account, then reads lines:
//   action NAME | photo FILE.jpg | speak FILE.wav | quit
#include "phone_stand_in.h"

#include <engine/task.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

QCoro::Task<void> run(devstack::PhoneStandIn* phone, QString wav) {
  try {
    auto signing = phone->signIn();
    co_await std::move(signing);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrelle-phone: %s\n", e.what());
    QCoreApplication::exit(1);
    co_return;
  }
  // Started before the session: wait for the desktop to say it is live.
  for (;;) {
    std::string why;
    try {
      auto calling = phone->call();
      co_await std::move(calling);
      break;
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (why.find("No live desktop") == std::string::npos) {
      std::fprintf(stderr, "vantrelle-phone: %s\n", why.c_str());
      QCoreApplication::exit(1);
      co_return;
    }
    auto waiting = engine::delay(2000);
    co_await std::move(waiting);
  }
  const devstack::PhoneStandIn::Timings t = phone->timings();
  std::printf(
      "connected %lld ms after the offer (its answer seen after %lld ms); commands: action NAME | photo FILE | "
      "speak FILE | quit\n",
      static_cast<long long>(t.channelOpen - t.offerWritten), static_cast<long long>(t.answerSeen - t.offerWritten));
  std::fflush(stdout);
  if (!wav.isEmpty()) phone->speak(devstack::PhoneStandIn::readWav(wav));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({"email", "account e-mail", "email"});
  // The password comes from VANTRELLE_PHONE_PASSWORD, not the command line that others can read.
  parser.addOption({"wav", "speech to send as the microphone once connected", "file"});
  parser.addHelpOption();
  parser.process(app);
  devstack::PhoneStandIn::Options options;
  options.email = parser.value("email");
  options.password = qEnvironmentVariable("VANTRELLE_PHONE_PASSWORD");
  devstack::PhoneStandIn phone(options);
  engine::spawn(run(&phone, parser.value("wav")), "phone");

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char line[4096];
    if (!std::fgets(line, sizeof line, stdin)) {
      input.setEnabled(false);
      return;
    }
    const QString text = QString::fromUtf8(line).trimmed();
    const QString verb = text.section(' ', 0, 0), arg = text.section(' ', 1);
    if (verb == "quit") {
      QCoreApplication::quit();
    } else if (verb == "action") {
      phone.sendAction(arg.toStdString());
    } else if (verb == "photo") {
      QFile f(arg);
      if (f.open(QIODevice::ReadOnly)) {
        const QByteArray b = f.readAll();
        phone.sendPhoto("photo", std::vector<std::uint8_t>(b.begin(), b.end()));
      }
    } else if (verb == "speak") {
      phone.speak(devstack::PhoneStandIn::readWav(arg));
    }
    for (const auto& m : phone.received())
      if (m.type == "notice") std::printf("notice: %s\n", m.text.c_str());
    std::fflush(stdout);
  });
  return app.exec();
}
