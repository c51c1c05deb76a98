// One newcomer's walk through the whole program: the real program on a private X display with a
// compositor, a private sound server and key ring, against the dev stack. Each stage starts and
// ends on the home screen of the signed-in account unless it says otherwise, and leaves what
// later stages need in the walk's fields.
#pragma once

#include "program_process.h"
#include "spoken_audio.h"
#include "test_loop.h"
#include "x_display.h"

#include "dev_stack.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace e2e {

struct Walk {
  Walk();
  ~Walk();

  // Starts the program on the data folder `home` (the walk's own one unless given).
  void start(std::optional<QString> home = std::nullopt);
  // Closes the main window as a person would and waits for a clean exit.
  void close();
  // The program's own screenshot of the whole screen under artifacts/e2e_<name>.png.
  void shot(const QString& name);
  // Presses the control showing `text` (see ProgramProcess::press).
  bool press(const QString& text, int ms = 20000) { return app->press(text, ms); }
  bool shows(const QString& text, int ms = 20000) { return app->shows(text, ms); }
  void type(const QString& text) { testing_support::typeText(text); }
  void key(const QString& combo) { testing_support::xdotool({"key", combo}); }
  // Clicks into the field showing `label` (its placeholder or name) and types `text`.
  void fill(const QString& label, const QString& text);
  // Speaks a sentence into the system-audio sink ("vsink") or the microphone feed ("vmic_sink").
  void speak(const QString& sink, const QString& text) { testing_support::speakInto(sink, text); }
  bool logSays(const QString& line, int ms = 20000) { return app->waitFor(line.toUtf8(), ms); }
  QByteArray log() { return app->readLog(); }

  devstack::DevStack stack;
  QTemporaryDir homeDir;
  QString home;
  QTemporaryDir binDir;
  QString opened;  // what the stand-in desktop opener was asked to open, one per line
  testing_support::XDisplay x;
  std::unique_ptr<testing_support::ProgramProcess> app;

  // The newcomer.
  QString firstName = QStringLiteral("Ada");
  QString lastName = QStringLiteral("Lovelace");
  QString email = QStringLiteral("ada@example.org");
  QString password = QStringLiteral("correct horse 1");
  // The account id once signed up.
  QString uid;
  // The system-design session of the walk, once it has ended.
  QString sessionTitle;
};

// Test-only shortcut for working on a later stage alone: a verified account that has taken the
// tour, signed in and on home. The whole walk never uses it.
void reachHomeAsReturningUser(Walk& w);

// The stages, in the order the walk takes them.
void signUpAndOnboard(Walk& w);
void runSystemDesignSession(Walk& w);
void reviewAndExportFromHistory(Walk& w);
void scheduleAnInterview(Walk& w);
void settingSurvivesRestart(Walk& w);
void signOutAndRestoreOnAFreshFolder(Walk& w);

}  // namespace e2e
