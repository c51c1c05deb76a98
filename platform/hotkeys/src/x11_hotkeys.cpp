/*
 * Binds keys to handlers on X11 in two scopes: system-wide, through key grabs on the root window
 * over a separate xcb connection, and in-app, through an event filter on the Qt application.
 * Registration resolves a key and its modifiers to a keycode and mask, and grabs them if the scope
 * is system. Grabbed events arrive through a socket notifier or a zero timer into drain, in-app
 * ones through eventFilter, and both end in fire, which compares them with the shared entry list.
 * The connection is opened on first need, and a connection error drops the system entries but
 * keeps the in-app ones.
 */
#include "hotkeys/hotkeys.h"

#include <engine/task.h>

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb_reply/xcb_reply.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <vector>

namespace hotkeys {
namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;
// The X error code for a key grab that conflicts with one held by another client.
constexpr std::uint8_t kBadAccess = 10;
// Shift, Lock, Control and Mod1..Mod5; pointer-button bits of an event's state never take part.
constexpr std::uint16_t kModifierBits = 0xff;

// A registration with its key already resolved, so that matching an event is a plain comparison of
// keycode and mask.
struct Entry {
  Registration reg;
  xcb_keycode_t keycode = 0;
  std::uint16_t mask = 0;  // required modifiers, lock bits excluded
};

QString describe(const Registration& r) {
  return r.label.isEmpty() ? QStringLiteral("hot key \"%1\"").arg(r.identifier)
                           : QStringLiteral("hot key %1").arg(r.label);
}

// Holds at most one entry per identifier, while several identifiers may share one keycode and mask
// and then fire together. Nothing is locked, so calls belong on the thread whose event loop runs
// the notifier and timers.
class X11HotKeys : public QObject {
 public:
  static X11HotKeys& instance() {
    static X11HotKeys* self = new X11HotKeys();  // lives for the process; never torn down mid-event
    return *self;
  }

  void add(Registration r) {
    if (r.identifier.isEmpty()) throw HotKeyError("A hot key needs an identifier.");
    // The old entry goes first, so sharesGrab below cannot count it. A throw further down
    // therefore leaves the identifier with no registration.
    remove(r.identifier);
    Entry e;
    e.reg = std::move(r);
    e.mask = maskFor(e.reg);
    if (e.reg.scope == Scope::system) {
      // Must come before keycodeFor, which looks keysyms up in the table that connect allocates.
      requireConnection(e.reg);
      e.keycode = keycodeFor(e.reg);
      // The entry is not in the list yet, so a match here means that another identifier already
      // holds the same grab. A second grab is then not needed.
      if (!sharesGrab(e.keycode, e.mask)) grab(e);
    } else {
      // An explicit keycode needs no display. Only a keysym requires the connection, and without
      // one the keycode stays 0 and is refused below.
      e.keycode =
          e.reg.key.keycode ? static_cast<xcb_keycode_t>(e.reg.key.keycode) : (connect() ? keycodeFor(e.reg) : 0);
      if (e.keycode == 0)
        throw HotKeyError(QStringLiteral("The %1 names no key of this keyboard.").arg(describe(e.reg)).toStdString());
      ensureAppFilter();
    }
    entries_.push_back(std::move(e));
  }

  void remove(const QString& id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.reg.identifier == id; });
    if (it == entries_.end()) return;
    Entry e = std::move(*it);
    entries_.erase(it);
    // Checked after the erase, so the grab is released only when its last user has gone.
    if (e.reg.scope == Scope::system && !sharesGrab(e.keycode, e.mask)) {
      ungrab(e.keycode, e.mask);
      sync();
    }
  }

  void clear() {
    // A set, because identifiers sharing a keycode and mask share one grab, which needs releasing
    // once.
    std::set<std::pair<xcb_keycode_t, std::uint16_t>> grabs;
    for (const Entry& e : entries_)
      if (e.reg.scope == Scope::system) grabs.insert({e.keycode, e.mask});
    entries_.clear();
    if (!conn_) return;
    for (auto [code, mask] : grabs) ungrab(code, mask);
    sync();
  }

  QStringList ids() const {
    QStringList out;
    for (const Entry& e : entries_) out << e.reg.identifier;
    return out;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A held key reports only its first press; the repeats pass on to the application unhandled.
    if (key->isAutoRepeat()) return false;
    // For example, state 0x114 (Control, Mod2 and a pointer button) with Num Lock on Mod2 becomes
    // 0x04, which equals the mask of a plain Control hot key.
    const auto state = static_cast<std::uint16_t>(key->nativeModifiers() & kModifierBits & ~lockBits());
    bool hit = false;
    for (const Entry& e : entries_)
      if (e.reg.scope == Scope::inapp && e.keycode == key->nativeScanCode() && e.mask == state) hit = true;
    if (hit)
      fire(static_cast<xcb_keycode_t>(key->nativeScanCode()), state, event->type() == QEvent::KeyPress, Scope::inapp);
    // True stops the event here, so a key that matches an in-app entry does not reach its target.
    return hit || QObject::eventFilter(watched, event);
  }

 private:
  X11HotKeys() = default;

  // Returns true at once on a healthy connection and replaces a broken one. Members are set only
  // after the new connection and its screen have proved usable, so a failed attempt leaves conn_
  // null.
  bool connect() {
    if (conn_ && !xcb_connection_has_error(conn_)) return true;
    if (conn_) disconnectServer();
    if (!std::getenv("DISPLAY")) return false;
    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(c)) {
      // xcb_connect returns an object even on failure, and it still has to be released.
      xcb_disconnect(c);
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the default screen: a display of ":0.1" gives screenNo 1 and so one step.
    for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      xcb_disconnect(c);
      return false;
    }
    conn_ = c;
    root_ = it.data->root;
    symbols_ = xcb_key_symbols_alloc(conn_);
    numLockMask_ = findNumLockMask();
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(true); });
    return true;
  }

  void disconnectServer() {
    // The notifier goes before xcb_disconnect closes the descriptor it watches, and the symbol
    // table while its connection still exists.
    notifier_.reset();
    if (symbols_) xcb_key_symbols_free(symbols_);
    symbols_ = nullptr;
    xcb_disconnect(conn_);
    conn_ = nullptr;
  }

  void requireConnection(const Registration& r) {
    if (!connect())
      throw HotKeyError(
          QStringLiteral("Cannot register the %1: no X11 display is available.").arg(describe(r)).toStdString());
  }

  // Finds which modifier the Num Lock key is attached to, keeping Mod2 if the lookup fails or
  // nothing matches. It reads symbols_, so connect allocates that first.
  std::uint16_t findNumLockMask() {
    std::uint16_t mask = XCB_MOD_MASK_2;
    auto codes = xcb_reply::own(xcb_key_symbols_get_keycode(symbols_, kNumLockKeysym));
    auto reply = xcb_reply::own(xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr));
    if (!reply || !codes) return mask;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per = reply->keycodes_per_modifier;
    // The map has eight rows of `per` keycodes, in the order Shift, Lock, Control, Mod1 to Mod5.
    // With two per row, a match at index 8 or 9 is row 4, giving 1 << 4 = 0x10, which is Mod2.
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < per; ++k)
        for (const xcb_keycode_t* c = codes.get(); *c != XCB_NO_SYMBOL; ++c)
          if (map[mod * per + k] == *c) mask = static_cast<std::uint16_t>(1u << mod);
    return mask;
  }

  std::uint16_t lockBits() const { return static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_); }

  // Combines the bits by OR, so repeated modifiers do no harm: Control and Shift give 0x04 | 0x01
  // = 0x05. Alt and meta are fixed to Mod1 and Mod4, without asking the server's mapping.
  std::uint16_t maskFor(const Registration& r) const {
    std::uint16_t mask = 0;
    for (Modifier m : r.modifiers) {
      switch (m) {
        case Modifier::alt:
          mask |= XCB_MOD_MASK_1;
          break;
        case Modifier::control:
          mask |= XCB_MOD_MASK_CONTROL;
          break;
        case Modifier::shift:
          mask |= XCB_MOD_MASK_SHIFT;
          break;
        case Modifier::meta:
          mask |= XCB_MOD_MASK_4;
          break;
        case Modifier::capsLock:
          mask |= XCB_MOD_MASK_LOCK;
          break;
        case Modifier::fn:
          throw HotKeyError(QStringLiteral("Cannot register the %1: the Fn modifier has no X11 form.")
                                .arg(describe(r))
                                .toStdString());
      }
    }
    return mask;
  }

  // A given keycode takes precedence over the keysym. If several keys produce the keysym, the
  // first one listed is used.
  xcb_keycode_t keycodeFor(const Registration& r) {
    if (r.key.keycode) {
      if (r.key.keycode < 8 || r.key.keycode > 255)
        throw HotKeyError(QStringLiteral("Cannot register the %1: keycode %2 is out of range.")
                              .arg(describe(r))
                              .arg(r.key.keycode)
                              .toStdString());
      return static_cast<xcb_keycode_t>(r.key.keycode);
    }
    auto codes = xcb_reply::own(xcb_key_symbols_get_keycode(symbols_, r.key.keysym));
    if (!codes || *codes == XCB_NO_SYMBOL)
      throw HotKeyError(QStringLiteral("Cannot register the %1: no key of this keyboard produces it.")
                            .arg(describe(r))
                            .toStdString());
    return *codes;
  }

  // The lock combinations under which one grab must also hold.
  std::vector<std::uint16_t> variants(std::uint16_t mask) const {
    // X matches grabs on exact modifiers, so each lock state needs its own. Control (0x04) with
    // Num Lock on 0x10 gives 0x04, 0x06, 0x14 and 0x16; the set drops duplicates when a lock bit
    // is already in the mask.
    std::set<std::uint16_t> out;
    for (std::uint16_t locks : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), numLockMask_,
                                static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_)})
      out.insert(static_cast<std::uint16_t>(mask | locks));
    return {out.begin(), out.end()};
  }

  bool sharesGrab(xcb_keycode_t code, std::uint16_t mask) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.reg.scope == Scope::system && e.keycode == code && e.mask == mask;
    });
  }

  void grab(const Entry& e) {
    std::vector<xcb_void_cookie_t> cookies;
    // All requests are sent before any is checked, so the variants do not each wait for a round
    // trip.
    for (std::uint16_t m : variants(e.mask))
      cookies.push_back(xcb_grab_key_checked(conn_, 0, root_, m, e.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::uint8_t errorCode = 0;
    for (auto cookie : cookies) {
      if (auto err = xcb_reply::own(xcb_request_check(conn_, cookie)))
        if (!errorCode) errorCode = err->error_code;
    }
    // Checking the cookies may have read events into xcb's queue, which the socket notifier misses.
    QTimer::singleShot(0, this, [this] { drain(false); });
    if (!errorCode) return;
    // Some variants may have succeeded before one failed. Releasing them all cannot hurt another
    // entry with this keycode and mask, since add calls grab only when there is none.
    ungrab(e.keycode, e.mask);
    sync();
    if (errorCode == kBadAccess)
      throw HotKeyError(
          QStringLiteral("The %1 is already in use by another application.").arg(describe(e.reg)).toStdString());
    throw HotKeyError(QStringLiteral("The %1 could not be registered (X11 error %2).")
                          .arg(describe(e.reg))
                          .arg(errorCode)
                          .toStdString());
  }

  void ungrab(xcb_keycode_t code, std::uint16_t mask) {
    if (!conn_) return;
    for (std::uint16_t m : variants(mask)) xcb_ungrab_key(conn_, code, root_, m);
  }

  // Returns once the server has carried out every request sent so far, so that a released key is
  // free for other clients by the time unregistering returns.
  void sync() {
    if (!conn_) return;
    // The focus itself is of no interest: the server handles a client's requests in order, so this
    // reply shows that the earlier ones are done.
    xcb_reply::own(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    // Waiting for the reply can queue events too. The timer delivers them from the event loop, so
    // no handler runs inside the caller's add or remove.
    QTimer::singleShot(0, this, [this] { drain(false); });
  }

  // With fromSocket, new data is read from the connection; otherwise only events that xcb has
  // already read are taken.
  void drain(bool fromSocket) {
    if (!conn_) return;
    while (auto ev = xcb_reply::own(fromSocket ? xcb_poll_for_event(conn_) : xcb_poll_for_queued_event(conn_))) {
      // The top bit marks events sent by another client through SendEvent; without it 0x82 reads
      // as 2, a key press.
      const auto type = ev->response_type & 0x7f;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        // Key releases have the same layout as presses, so one cast serves both.
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev.get());
        fire(key->detail, static_cast<std::uint16_t>(key->state & kModifierBits & ~lockBits()), type == XCB_KEY_PRESS,
             Scope::system);
      } else if (type == XCB_MAPPING_NOTIFY && symbols_) {
        xcb_refresh_keyboard_mapping(symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(ev.get()));
      }
      // A handler may have registered a key and so run connect, which can leave conn_ null.
      if (!conn_) return;
    }
    if (xcb_connection_has_error(conn_)) {
      // The server went away: keep running without hot keys; the next registration reconnects.
      entries_.erase(
          std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.reg.scope == Scope::system; }),
          entries_.end());
      disconnectServer();
    }
  }

  void fire(xcb_keycode_t code, std::uint16_t mask, bool pressed, Scope scope) {
    QStringList hits;
    for (const Entry& e : entries_)
      if (e.reg.scope == scope && e.keycode == code && e.mask == mask) hits << e.reg.identifier;
    // A handler may unregister hot keys (ending a session does), so look each one up again.
    for (const QString& id : hits) {
      auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.reg.identifier == id; });
      if (it == entries_.end()) continue;
      // Copied, because a handler that unregisters its own hot key would otherwise destroy the
      // function while it runs.
      std::function<void()> handler = pressed ? it->reg.onPressed : it->reg.onReleased;
      if (!handler) continue;
      try {
        handler();
      } catch (...) {
        // Caught for each handler, so one failure neither stops the remaining hits nor unwinds
        // into Qt's event loop.
        engine::reportUncaught(std::current_exception(), "hot key handler");
      }
    }
  }

  void ensureAppFilter() {
    // Before the application object exists the flag stays false, so the next in-app registration
    // tries again.
    if (filterInstalled_ || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(this);
    filterInstalled_ = true;
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_key_symbols_t* symbols_ = nullptr;
  // This default lets lockBits serve in-app keys given by keycode, which may never open a
  // connection.
  std::uint16_t numLockMask_ = XCB_MOD_MASK_2;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<Entry> entries_;
  bool filterInstalled_ = false;
};

}  // namespace

void registerHotKey(Registration registration) { X11HotKeys::instance().add(std::move(registration)); }
void unregisterHotKey(const QString& identifier) { X11HotKeys::instance().remove(identifier); }
// Drops the entries and grabs only; the connection and the event filter stay for later
// registrations.
void unregisterAll() { X11HotKeys::instance().clear(); }
QStringList registeredIdentifiers() { return X11HotKeys::instance().ids(); }

}  // namespace hotkeys
