// The real program as a child process for end-to-end tests: its own home folder, the stand-in
// stack's addresses, its log read as it goes, and the positions it logs for its controls.
#pragma once

#include "test_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocalSocket>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace testing_support {

inline void xdotool(const QStringList& args) {
  ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
}

inline void clickAt(QPoint p) {
  xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
  spin(100);
  xdotool({"click", "1"});
  spin(100);
}

inline void typeText(const QString& text) { xdotool({"type", "--delay", "5", text}); }

// Makes `home` the home of a returning user who has taken the tour (the file named `flagName` in
// the program's data folder), so the home screen opens no onboarding over what a test looks at.
inline void markTourTaken(const QString& home, const QString& flagName) {
  const QString dir = home + "/data/com.tovrin.vantrelle";
  QDir().mkpath(dir);
  QFile tour(dir + "/" + flagName);
  ASSERT_TRUE(tour.open(QIODevice::WriteOnly));
  tour.write("2026-01-01T00:00:00.000");
}

class ProgramProcess {
 public:
  // `env` is laid over the test's own environment (the stack's addresses, switches of the test).
  // `executable`: another copy of the program (empty: the one built beside the test).
  ProgramProcess(const QMap<QString, QString>& env, const QString& home, const QString& executable = {}) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
    e.insert("HOME", home);
    e.insert("XDG_DATA_HOME", home + "/data");
    e.insert("XDG_CONFIG_HOME", home + "/config");
    probePath = home + "/ui-probe.sock";
    e.insert("VANTRELLE_UI_PROBE", probePath);
    if (!e.contains("QT_LOGGING_RULES")) e.insert("QT_LOGGING_RULES", "vantrelle.*.info=true");
    process.setProcessEnvironment(e);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(executable.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath("vantrelle")
                                       : executable,
                  {});
  }
  ~ProgramProcess() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  QByteArray readLog() {
    log += process.readAll();
    return log;
  }
  bool waitFor(const QByteArray& line, int ms = 20000) {
    return waitUntil([&] { return readLog().contains(line); }, ms);
  }
  int count(const QByteArray& line) { return static_cast<int>(readLog().count(line)); }

  // The latest "<key>=x,y,w,h" rectangle the program logged.
  QRect box(const QString& key) {
    const QRegularExpression re(QRegularExpression::escape(key) + "=(-?\\d+),(-?\\d+),(\\d+),(\\d+)");
    QRect last;
    for (auto it = re.globalMatch(QString::fromUtf8(readLog())); it.hasNext();) {
      const auto m = it.next();
      last = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    }
    return last;
  }

  // The controls of the latest "face <key> name=x,y ..." line, in window coordinates.
  QHash<QString, QPoint> face(const QString& key, int ms = 20000) {
    QHash<QString, QPoint> out;
    const QByteArray marker = "face " + key.toUtf8() + " ";
    EXPECT_TRUE(waitFor(marker, ms)) << key.toStdString() << "\n" << log.constData();
    const qsizetype at = log.lastIndexOf(marker);
    if (at < 0) return out;
    const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
    static const QRegularExpression pair(QStringLiteral("(\\w+)=(\\d+),(\\d+)"));
    for (auto m = pair.globalMatch(QString::fromUtf8(line)); m.hasNext();) {
      const auto hit = m.next();
      out[hit.captured(1)] = QPoint(hit.captured(2).toInt(), hit.captured(3).toInt());
    }
    return out;
  }

  // The latest point logged after `pattern` ("<pattern>x,y"), in window coordinates.
  QPoint logged(const QString& pattern, int ms = 20000) {
    const QRegularExpression re(pattern + QStringLiteral("(\\d+),(\\d+)"));
    EXPECT_TRUE(waitUntil([&] { return re.match(QString::fromUtf8(readLog())).hasMatch(); }, ms)) << log.constData();
    QPoint last;
    for (auto it = re.globalMatch(QString::fromUtf8(log)); it.hasNext();) {
      const auto hit = it.next();
      last = QPoint(hit.captured(1).toInt(), hit.captured(2).toInt());
    }
    return last;
  }

  // One request to the program's UI probe ("find <text>", "has <text>", "texts"); empty when the
  // program does not answer.
  QString probe(const QString& request) {
    if (probeSocket.state() != QLocalSocket::ConnectedState) {
      probeSocket.abort();
      probeSocket.connectToServer(probePath);
      if (!probeSocket.waitForConnected(2000)) return {};
    }
    probeSocket.write(request.toUtf8() + '\n');
    if (!probeSocket.waitForBytesWritten(2000)) return {};
    QByteArray line;
    while (!line.endsWith('\n')) {
      if (!probeSocket.canReadLine() && !probeSocket.waitForReadyRead(5000)) return {};
      line += probeSocket.readLine();
    }
    return QString::fromUtf8(line).trimmed();
  }
  // The on-screen rectangle of the topmost visible control showing `text`, waiting up to `ms`.
  QRect find(const QString& text, int ms = 20000) {
    QRect r;
    waitUntil(
        [&] {
          const QStringList p = probe("find " + text).split(',');
          if (p.size() != 4) return false;
          r = QRect(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt());
          return true;
        },
        ms);
    return r;
  }
  // Whether some visible control shows text containing `text` within `ms`.
  bool shows(const QString& text, int ms = 20000) {
    return waitUntil([&] { return probe("has " + text) == QLatin1String("yes"); }, ms);
  }
  QString texts() { return probe("texts"); }
  // Clicks the centre of the control showing `text`; false (with what is visible) when none shows.
  bool press(const QString& text, int ms = 20000) {
    const QRect r = find(text, ms);
    EXPECT_FALSE(r.isNull()) << "no control shows \"" << text.toStdString() << "\"; visible: " << texts().toStdString();
    if (r.isNull()) return false;
    clickAt(r.center());
    return true;
  }

  QProcess process;
  QByteArray log;
  QString probePath;
  QLocalSocket probeSocket;
};

// Signs in on the sign-in page, at the places of its fields that the page logs (its "face" line);
// `windowOrigin` is where the program's window is on the screen.
inline void signIn(ProgramProcess& program, QPoint windowOrigin, const QString& email, const QString& password) {
  QHash<QString, QPoint> c = program.face("signIn", 30000);
  clickAt(windowOrigin + c["email"]);
  typeText(email);
  clickAt(windowOrigin + c["password"]);
  typeText(password);
  xdotool({"key", "Return"});
}

}  // namespace testing_support
