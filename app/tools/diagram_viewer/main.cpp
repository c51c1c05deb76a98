// vantrelle-diagram-viewer FILE.mmd [--redraw] [--shot OUT.png]
// Lays the file out with the native core and shows it in the diagram panel over a dark backdrop,
// the way the heads-up display does. R lays the file out again (after an edit), Escape quits;
// closing the panel quits too. --shot writes the window to a PNG and quits.
#include "components/session/diagram_controller.h"
#include "components/session/diagram_panel.h"
#include "components/session/diagram_viewer.h"
#include "native/core_lib.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QCoro/QCoroTimer>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

class ViewerWindow : public QWidget {
 public:
  ViewerWindow(QString path, bool redraw) : path_(std::move(path)), redraw_(redraw) {
    setWindowTitle(QStringLiteral("Diagram viewer: ") + path_);
    resize(1440, 900);
    closed_ = engine::ListenerGuard(controller_, [this] {
      if (!controller_.isOpen()) QTimer::singleShot(0, this, &QWidget::close);
    });
  }

  // The panel listens to the controller, so it goes first.
  ~ViewerWindow() override { delete panel_; }

  void load() {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) {
      controller_.failGenerating(QStringLiteral("Cannot read ") + path_);
      return;
    }
    controller_.showSource(QString::fromUtf8(f.readAll()));
  }
  QCoro::Task<void> loaded() { return controller_.settled(); }
  // The diagram's picture is made on a worker after its layout landed.
  bool drawn() const { return panel_ && panel_->viewer()->sharp(); }

  void build() {
    DiagramPanel::Options o;
    o.controller = &controller_;
    o.areaSize = size();
    if (redraw_) o.onRedraw = [this] { redrawOnce(); };
    panel_ = new DiagramPanel(o, this);
    panel_->show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1B, 0x1E, 0x24));
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) close();
    if (e->key() == Qt::Key_R) load();
  }

 private:
  // The redraw button: the generating state for a moment, then the file again.
  void redrawOnce() {
    controller_.beginGenerating();
    QTimer::singleShot(600, this, [this] { load(); });
  }

  QString path_;
  bool redraw_;
  DiagramController controller_;
  engine::ListenerGuard closed_;
  DiagramPanel* panel_ = nullptr;
};

QCoro::Task<void> run(QString path, bool redraw, QString shot) {
  co_await native::CoreLib::instance().init();
  auto* w = new ViewerWindow(path, redraw);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->load();
  w->build();
  auto alive = engine::watch(w);
  auto loading = w->loaded();
  co_await std::move(loading);
  if (!alive) co_return;
  if (shot.isEmpty()) {
    w->show();
    co_return;
  }
  while (!w->drawn()) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (!alive) co_return;
  }
  QDir().mkpath(QFileInfo(shot).absolutePath());
  const bool saved = w->grab().save(shot);
  std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(shot));
  w->close();
  QCoreApplication::exit(saved ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser args;
  args.addHelpOption();
  args.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A Mermaid source (.mmd)"));
  args.addOption({QStringLiteral("redraw"), QStringLiteral("Show the redraw button (lays the file out again)")});
  args.addOption({QStringLiteral("shot"), QStringLiteral("Write the window to a PNG and quit"), QStringLiteral("png")});
  args.process(app);
  if (args.positionalArguments().size() != 1) args.showHelp(2);
  engine::setUncaughtHandler([](std::exception_ptr e, const std::string&) {
    std::fprintf(stderr, "%s\n", engine::describeException(e).c_str());
    QCoreApplication::exit(1);
  });
  // Started from the loop, so that an early exit() finds the loop running.
  QTimer::singleShot(0, &app, [&args] {
    engine::spawn(run(args.positionalArguments().front(), args.isSet(QStringLiteral("redraw")),
                      args.value(QStringLiteral("shot"))),
                  "diagram viewer");
  });
  return app.exec();
}
