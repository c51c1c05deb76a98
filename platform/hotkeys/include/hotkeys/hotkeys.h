// System-wide hot keys. On X11 each registration is a passive grab of its key on the root window,
// taken for every NumLock/CapsLock combination so that the lock keys never hide a press. Presses
// are delivered on the UI loop. A key that another client already grabbed fails its registration
// with HotKeyError; nothing here ends the process.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace hotkeys {

enum class Modifier { alt, capsLock, control, fn, meta, shift };
enum class Scope { system, inapp };

// The key to grab: an X11 keycode (a key position) or, when keycode is 0, a keysym looked up in the
// server's current keyboard map at registration time.
struct GrabKey {
  std::uint32_t keycode = 0;
  std::uint32_t keysym = 0;
};

class HotKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Registration {
  QString identifier;  // registering the same identifier again replaces the earlier one
  GrabKey key;
  QList<Modifier> modifiers;  // an empty list grabs the bare key
  Scope scope = Scope::system;
  QString label;  // how errors name the shortcut, e.g. "Alt+Z"
  std::function<void()> onPressed;
  std::function<void()> onReleased;
};

// Throws HotKeyError when the key cannot be grabbed (taken by another client, no display, a key or
// modifier that has no X11 form). A failed registration leaves no grab behind.
void registerHotKey(Registration registration);
// Releases one registration; unknown identifiers are ignored.
void unregisterHotKey(const QString& identifier);
// Releases every registration of this process; without a display it does nothing.
void unregisterAll();
QStringList registeredIdentifiers();

}  // namespace hotkeys
