// Lets a test process find the program's controls by their text, so end-to-end tests press what a
// person would press. Only builds that accept loopback test services start it, and only when
// VANTRELLE_UI_PROBE names the local socket to listen on (made private to this user).
//
// One request per line, one answer line each:
//   find <text>   the on-screen rectangle "x,y,w,h" of the topmost visible control whose text,
//                 label, accessible name, tool tip or placeholder is <text>; "-" when none
//   has <text>    "yes" when a visible control shows text containing <text>, else "no"
//   texts         every visible text, separated by " | " (for a test's failure message)
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ui_probe {

// Starts listening when the environment asks for it; does nothing otherwise.
void startIfRequested();

// The texts a widget offers to a search (exposed for tests of the probe itself).
QStringList textsOf(const QWidget* widget);
// The answer to one request line.
QString answer(const QString& request);

}  // namespace ui_probe
