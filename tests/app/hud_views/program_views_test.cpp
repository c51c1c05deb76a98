// The real program's heads-up display on a private X display with a compositor, over a busy
// window: pictures of it expanded, streaming an answer, with the diagram the answer drew, and
// compact, taken from the screen as a user would see them.
#include "spoken_audio.h"
#include "test_loop.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/core_backend.h"
#include "modules/firestore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <csignal>
#include <memory>
#include <optional>

using testing_support::speakUntilHeard;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

void xdotool(const QStringList& args) { ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString(); }

void clickAt(QPoint p) {
  xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
  spin(100);
  xdotool({"click", "1"});
}

// A window under the display that counts the clicks it receives.
class WindowBelow : public QWidget {
 public:
  WindowBelow() {
    setWindowTitle("below");
    setGeometry(0, 0, 1920, 1080);
  }
  int presses = 0;
  QPoint last;

 protected:
  // Something busy under the glass: stripes and lines of code, so the translucency shows.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int y = 0; y < height(); y += 48)
      for (int x = 0; x < width(); x += 48) p.fillRect(x, y, 48, 48, ((x + y) / 48) % 2 ? QColor(0x2563EB) : QColor(0xF1F5F9));
    p.setPen(QColor(0x111827));
    p.setFont(QFont(QStringLiteral("Monospace"), 13));
    for (int y = 28; y < height(); y += 56) p.drawText(24, y, QStringLiteral("for (auto& row : table) total += row.price * row.qty;   // editor below"));
  }
  void mousePressEvent(QMouseEvent* e) override {
    ++presses;
    last = e->globalPosition().toPoint();
  }
};

class Program {
 public:
  Program(const QMap<QString, QString>& stackEnv, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = stackEnv.begin(); it != stackEnv.end(); ++it) env.insert(it.key(), it.value());
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("QT_LOGGING_RULES", "vantrelle.*.info=true");
    env.insert("VANTRELLE_DEV_SESSION", "Backend loop");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QDir(QCoreApplication::applicationDirPath()).filePath("vantrelle"), {});
  }
  ~Program() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  QByteArray readLog() {
    log += process.readAll();
    return log;
  }
  bool waitFor(const char* line, int ms) {
    return waitUntil([&] { return readLog().contains(line); }, ms);
  }
  int count(const char* line) { return static_cast<int>(readLog().count(line)); }
  // The screen rectangle of a keyed box from the "hud boxes" line.
  QRect box(const QString& key) {
    const QRegularExpression re(key + "=(-?\\d+),(-?\\d+),(\\d+),(\\d+)");
    const auto m = re.match(QString::fromUtf8(readLog()));
    if (!m.hasMatch()) return {};
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
  }
  QProcess process;
  QByteArray log;
};

void shoot(const QString& name) {
  QDir().mkpath(testing_support::artifactsDir() + "/hud_views");
  QProcess::execute("import", {"-window", "root", testing_support::artifactsDir() + "/hud_views/" + name + ".png"});
}

class HudPicturesProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("VANTRELLE_DEVSTACK_SPEECH_PHRASES", "how would you design a news feed");
    ASSERT_TRUE(stack.start());
    auth = stack.module<devstack::AuthModule>();
    ASSERT_NE(auth, nullptr);
    auth->createAccount("ada@example.org", "correct horse 1", true);
    below.show();
    spin(300);
  }

  void startAndSignIn() {
    program = std::make_unique<Program>(stack.environment(), home.path());
    ASSERT_TRUE(program->process.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return (window = x.windowOf(program->process.processId())).has_value(); }, 30000))
        << program->readLog().constData();
    ASSERT_TRUE(program->waitFor("face signIn ", 30000)) << program->log.constData();
    spin(300);
    xdotool({"type", "--delay", "5", "ada@example.org"});
    const QRegularExpressionMatch at =
        QRegularExpression("password=(\\d+),(\\d+)").match(QString::fromUtf8(program->readLog()));
    ASSERT_TRUE(at.hasMatch()) << program->log.constData();
    clickAt(x.geometry(*window).topLeft() + QPoint(at.captured(1).toInt(), at.captured(2).toInt()));
    xdotool({"type", "--delay", "5", "correct horse 1"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(program->waitFor("hud boxes", 40000)) << program->readLog().constData();
    spin(800);
  }

  devstack::DevStack stack;
  devstack::AuthModule* auth = nullptr;
  QTemporaryDir home;
  testing_support::XDisplay x;
  WindowBelow below;
  std::unique_ptr<Program> program;
  std::optional<xcb_window_t> window;
};

TEST_F(HudPicturesProgramTest, TheDisplayOverABusyWindowExpandedStreamingWithItsDiagramAndCompact) {
  startAndSignIn();
  ASSERT_FALSE(HasFatalFailure());
  const QRect collapse = program->box("hudCollapse");
  const QRect end = program->box("hudEnd");
  ASSERT_FALSE(collapse.isEmpty()) << program->log.constData();
  shoot("program_expanded");

  // Slow pieces, so the answer is still arriving when the picture is taken.
  stack.module<devstack::CoreBackendModule>()->setPieceDelayMs(120);
  spin(500);
  const int heard = program->count("final turn Interviewer");
  ASSERT_TRUE(speakUntilHeard("vsink", "how would you design a news feed",
                              [&] { return program->count("final turn Interviewer") > heard; }))
      << program->readLog().constData();
  xdotool({"key", "alt+a"});
  ASSERT_TRUE(program->waitFor("answer asked", 5000)) << program->readLog().constData();
  spin(2500);
  EXPECT_EQ(program->count("answer finished"), 0) << "the answer ended before its picture";
  shoot("program_streaming");
  ASSERT_TRUE(program->waitFor("answer finished", 60000)) << program->readLog().constData();
  spin(1500);
  shoot("program_diagram");

  const int pressesOnHud = below.presses;
  clickAt(collapse.center());
  ASSERT_TRUE(program->waitFor("compact true", 3000)) << program->readLog().constData();
  EXPECT_EQ(below.presses, pressesOnHud) << "the collapse click went through the display";
  spin(600);
  shoot("program_compact");
  clickAt(collapse.center());
  ASSERT_TRUE(program->waitFor("compact false", 3000));
  spin(400);
  clickAt(end.center());
  ASSERT_TRUE(program->waitFor("window restored", 15000)) << program->readLog().constData();
  x.close(*window);
  ASSERT_TRUE(program->process.waitForFinished(15000)) << program->readLog().constData();
}

}  // namespace
