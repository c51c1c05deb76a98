/*
 * Answers one-line requests about the widgets on screen over a local socket. startIfRequested
 * opens the server, and its socket handlers pass each complete line to answer. That walks the
 * showing widgets, collected afresh for the request, and compares its argument with what textsOf
 * finds on them. Nothing is remembered between requests, and the handlers run in the event loop,
 * so a busy loop delays the answer.
 */
#include "testing/ui_probe.h"

#include "components/ui/markdown_view.h"
#include "components/ui/selectable_text.h"
#include "components/ui/text_view.h"

#include "build_config.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace ui_probe {
namespace {

bool showing(const QWidget* w) { return w->isVisible() && w->width() > 0 && w->height() > 0; }

// Whether `w` is what a click at its centre reaches in its window (not covered by an overlay).
bool onTop(QWidget* w) {
  QWidget* top = w->window();
  const QPoint centre = w->mapTo(top, w->rect().center());
  QWidget* hit = top->childAt(centre);
  if (!hit) return top == w;
  // A hit on a descendant counts, such as a label laid inside a button: the click still lands
  // within `w`.
  return hit == w || w->isAncestorOf(hit);
}

QList<QWidget*> visibleWidgets() {
  QList<QWidget*> out;
  // A dialog with a parent turns up both here and among that parent's children, so the result can
  // hold a widget twice; `find` takes the first uncovered match and `texts` drops repeats.
  QList<QWidget*> windows = QApplication::topLevelWidgets();
  // The active window first, so a dialog window wins over what lies beneath it.
  std::stable_partition(windows.begin(), windows.end(), [](QWidget* w) { return w->isActiveWindow(); });
  for (QWidget* window : windows) {
    if (!showing(window)) continue;
    out.append(window);
    // Later children are painted over earlier ones: search them first.
    QList<QWidget*> children = window->findChildren<QWidget*>();
    for (auto it = children.crbegin(); it != children.crend(); ++it)
      if ((*it)->isVisibleTo(window) && showing(*it)) out.append(*it);
  }
  return out;
}

QString rectText(const QWidget* w) {
  const QPoint p = w->mapToGlobal(QPoint(0, 0));
  return QStringLiteral("%1,%2,%3,%4").arg(p.x()).arg(p.y()).arg(w->width()).arg(w->height());
}

}  // namespace

QStringList textsOf(const QWidget* w) {
  QStringList out;
  auto add = [&out](const QString& t) {
    if (!t.isEmpty()) out.append(t);
  };
  add(w->accessibleName());
  add(w->toolTip());
  if (auto* v = dynamic_cast<const TextView*>(w)) add(v->text());
  if (auto* v = dynamic_cast<const SelectableText*>(w)) add(v->text());
  if (auto* v = dynamic_cast<const MarkdownView*>(w)) add(v->markdown());
  if (auto* v = qobject_cast<const QLabel*>(w)) add(v->text());
  if (auto* v = qobject_cast<const QAbstractButton*>(w)) add(v->text());
  if (auto* v = qobject_cast<const QLineEdit*>(w)) {
    add(v->placeholderText());
    // A field that masks its input offers its placeholder but not what was typed.
    if (v->echoMode() == QLineEdit::Normal) add(v->text());
  }
  if (auto* v = qobject_cast<const QPlainTextEdit*>(w)) {
    add(v->placeholderText());
    add(v->toPlainText());
  }
  if (auto* v = qobject_cast<const QTextEdit*>(w)) {
    add(v->placeholderText());
    add(v->toPlainText());
  }
  return out;
}

QString answer(const QString& request) {
  // Only the first space splits: "find Sign in" gives the verb "find" and the text "Sign in".
  const qsizetype space = request.indexOf(QLatin1Char(' '));
  const QString verb = space < 0 ? request : request.left(space);
  const QString arg = space < 0 ? QString() : request.mid(space + 1);
  const QList<QWidget*> widgets = visibleWidgets();
  if (verb == QLatin1String("find")) {
    QWidget* first = nullptr;
    for (QWidget* w : widgets) {
      if (!textsOf(w).contains(arg)) continue;
      if (onTop(w)) return rectText(w);
      // A covered match is kept as second choice, returned when no match is uncovered.
      if (!first) first = w;
    }
    return first ? rectText(first) : QStringLiteral("-");
  }
  if (verb == QLatin1String("has")) {
    for (QWidget* w : widgets)
      for (const QString& t : textsOf(w))
        if (t.contains(arg)) return QStringLiteral("yes");
    return QStringLiteral("no");
  }
  if (verb == QLatin1String("texts")) {
    QStringList all;
    // The answer must stay on one line, so line breaks become spaces; texts alike in their first
    // 80 characters then merge into one.
    for (QWidget* w : widgets)
      for (const QString& t : textsOf(w)) all.append(QString(t).replace(QLatin1Char('\n'), QLatin1Char(' ')).left(80));
    all.removeDuplicates();
    return all.join(QStringLiteral(" | "));
  }
  return QStringLiteral("?");
}

void startIfRequested() {
  const QString path = QString::fromStdString(build_config::developmentSwitch("VANTRELLE_UI_PROBE"));
  if (path.isEmpty()) return;
  auto* server = new QLocalServer(qApp);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a run that crashed would make listen fail.
  QLocalServer::removeServer(path);
  if (!server->listen(path)) {
    qWarning("The UI probe cannot listen: %s", qPrintable(server->errorString()));
    delete server;
    return;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        // readyRead may bring half a line or several: a half stays buffered until its end arrives,
        // and whole ones are answered in order.
        while (socket->canReadLine()) {
          const QString line = QString::fromUtf8(socket->readLine()).trimmed();
          socket->write(answer(line).toUtf8() + '\n');
        }
      });
    }
  });
}

}  // namespace ui_probe
