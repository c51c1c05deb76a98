// Entry of the UI program. For now it only puts a placeholder into the host view and asks the
// window manager to show the window; the program's real start-up replaces it.
#include "engine/app_entry.h"
#include "engine/host_view.h"
#include "window_manager/window_manager.h"

#include "build_config.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

class Placeholder : public QWidget {
 public:
  explicit Placeholder(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Vantrelle"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: #f5f5f7; font-size: 28px; font-weight: 600;"));
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QString::fromLatin1(build_config::kVersion)), this);
    version->setAlignment(Qt::AlignCenter);
    version->setStyleSheet(QStringLiteral("color: #a1a1aa; font-size: 13px;"));
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addStretch();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The window itself is transparent: the program draws its own rounded frame.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(frame, QColor(24, 24, 27, 235));
    p.setPen(QColor(63, 63, 70));
    p.drawPath(frame);
  }
};

}  // namespace

extern "C" Q_DECL_EXPORT int vantrelle_app_main(engine::HostView* view) {
  auto* plugin = view->registry().find<window_manager::WindowManagerPlugin>(window_manager::kPluginName);
  if (!plugin) return 2;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new Placeholder(view));
  plugin->manager().show();
  plugin->manager().focus();
  return 0;
}
