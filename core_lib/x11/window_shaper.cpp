/*
 * Keeps the input shape and taskbar hint of this process's windows in line with the latest wish.
 * The setters record the wish under mutex_, raise requested_ and signal an eventfd; a single
 * background thread waits on that and on the X connection, and does the sending. X events make it
 * look up the windows again and count a request of its own, so the same path resends the wish.
 * applyNow() takes ownMutex_ first and mutex_ inside it, so no code may nest them the other way
 * round.
 */
#include "x11/window_shaper.h"

#include <xcb_reply/xcb_reply.h>

#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace core::x11 {

namespace {
using xcb_reply::own;

// Event masks are kept per client, so selecting these on a window leaves the toolkit's own
// selection on its connection alone.
constexpr std::uint32_t kOwnEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

// A burst of requests (the display sets all its rectangles in one go) has ended once none came
// for kQuiet; the shape goes out after kMaxSettle at the latest.
constexpr auto kQuiet = std::chrono::microseconds(20);
constexpr auto kMaxSettle = std::chrono::microseconds(200);

// X11 carries positions as signed and sizes as unsigned 16-bit numbers. Unclamped, a position of
// 40000 would wrap to -25536; here it becomes 32767.
std::int16_t clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }
std::uint16_t clampU16(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535)); }
}  // namespace

// The object is never deleted, as the detached thread still uses it while static objects are
// destroyed at exit.
WindowShaper& WindowShaper::instance() {
  static WindowShaper* shaper = new WindowShaper;  // its thread runs until the process ends
  return *shaper;
}

// The first caller runs start(); others arriving meanwhile block in call_once until it is done, so
// they see the final available_.
bool WindowShaper::available() {
  std::call_once(started_, [this] { start(); });
  return available_;
}

xcb_atom_t WindowShaper::atom(const char* name) {
  auto r = own(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void WindowShaper::start() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return;
  int screenNumber = 0;
  c_ = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c_)) {
    xcb_disconnect(c_);
    c_ = nullptr;
    return;
  }
  // An XFixes client has to announce its version before using the extension, and regions exist
  // only from version 2 on.
  auto version = own(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
  if (!version || version->major_version < 2) {
    xcb_disconnect(c_);
    c_ = nullptr;
    return;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  root_ = it.data->root;
  netWmPid_ = atom("_NET_WM_PID");
  netClientList_ = atom("_NET_CLIENT_LIST");
  netWmState_ = atom("_NET_WM_STATE");
  skipTaskbar_ = atom("_NET_WM_STATE_SKIP_TASKBAR");
  skipPager_ = atom("_NET_WM_STATE_SKIP_PAGER");
  // Substructure events tell of the root's children being created, mapped or moved; property
  // events tell of a changed client list.
  std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &rootEvents);
  xcb_flush(c_);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  available_ = wakeFd_ >= 0;
  // Started last, so that the thread finds the connection, atoms and eventfd already set.
  if (available_) std::thread([this] { run(); }).detach();
}

void WindowShaper::wake(bool taskbar) {
  if (!available()) {
    // With no thread to send anything, requests count as applied at once, so a caller comparing
    // applied() with requested() sees no backlog.
    applied_.store(requested_.load());
    return;
  }
  // Stored before the eventfd is written, so the thread that wakes for this write finds the flag.
  if (taskbar) taskbarWake_.store(true);
  // One wake-up for a whole burst: while the thread is busy sending, it looks again by itself.
  if (wakePending_.exchange(true)) return;
  std::uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
}

// On the shaper's thread: sends the latest wish, as requests without replies, and one flush.
std::uint64_t WindowShaper::applyNow() {
  std::lock_guard lock(ownMutex_);
  std::uint64_t target;
  Wish wish;
  {
    // Wish and counter are copied under one lock, so target covers exactly the requests contained
    // in the copy. Setters wait only for the copy, not for the sending.
    std::lock_guard wishLock(mutex_);
    wish = wish_;
    target = requested_.load();
  }
  applyShapes(wish);
  xcb_flush(c_);
  // Stored after the flush: it means the requests were sent, not that the server has carried them
  // out.
  applied_.store(target);
  return target;
}

// Requests seen at 0, 10 and 25 µs end the wait at about 45 µs; a stream without a gap ends it at
// 200 µs. It yields instead of sleeping, as a sleep can easily overshoot so short a gap.
void WindowShaper::settle() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto quietSince = start;
  std::uint64_t seen = requested_.load();
  for (;;) {
    auto now = Clock::now();
    if (now - quietSince >= kQuiet || now - start >= kMaxSettle) return;
    std::this_thread::yield();
    if (std::uint64_t r = requested_.load(); r != seen) {
      seen = r;
      quietSince = Clock::now();
    }
  }
}

void WindowShaper::applyPending() {
  for (;;) {
    std::uint64_t sent = applyNow();
    // A request made before this found the thread still flagged as woken and wrote no wake-up.
    wakePending_.store(false);
    // If 7 was sent and request 8 came before the flag was cleared, 8 wrote no wake-up, but 8 > 7
    // sends again here. A request after the clearing writes its own. Reading the counter before
    // clearing the flag would lose requests between the two.
    if (requested_.load() <= sent) return;
  }
}

// With click-through off the rectangle is stored but not counted or sent, since it has no effect
// on the shape yet. setClickThrough(true) later sends all the stored ones.
void WindowShaper::setHotRect(std::uint32_t index, Rect rect) {
  if (index >= kSlots) return;
  bool reshape;
  {
    std::lock_guard lock(mutex_);
    wish_.rects[index] = rect;
    reshape = wish_.clickThrough;
    if (reshape) requested_.fetch_add(1);
  }
  if (reshape) wake(false);
}

void WindowShaper::setClickThrough(bool enabled) {
  {
    std::lock_guard lock(mutex_);
    wish_.clickThrough = enabled;
    requested_.fetch_add(1);
  }
  wake(false);
}

void WindowShaper::setTaskbarHidden(bool hidden) {
  {
    std::lock_guard lock(mutex_);
    wish_.taskbarHidden = hidden;
    requested_.fetch_add(1);
  }
  // The thread also checks each window's state for a while, which needs replies from the server.
  wake(true);
}

std::vector<xcb_window_t> WindowShaper::ownWindows() {
  std::lock_guard lock(ownMutex_);
  std::vector<xcb_window_t> out;
  for (const auto& [w, chain] : own_) out.push_back(w);
  return out;
}

// The property is one 32-bit number, hence the length of 4. A window without it, or one that has
// vanished meanwhile, counts as foreign.
bool WindowShaper::isOwn(xcb_window_t window) {
  auto cookie = xcb_get_property(c_, 0, window, netWmPid_, XCB_ATOM_CARDINAL, 0, 1);
  auto r = own(xcb_get_property_reply(c_, cookie, nullptr));
  if (!r || xcb_get_property_value_length(r.get()) != 4) return false;
  return *static_cast<std::uint32_t*>(xcb_get_property_value(r.get())) == static_cast<std::uint32_t>(getpid());
}

// Walks from the client through any window-manager frame up to the root, noting each origin on the
// screen. The frames matter because a frame left unshaped would still catch the clicks. The limit
// of 8 bounds the walk, and a window that vanishes midway ends the chain early.
void WindowShaper::refreshChain(xcb_window_t window, Chain& chain) {
  chain.windows.clear();
  xcb_window_t w = window;
  for (int depth = 0; depth < 8 && w != root_ && w != XCB_NONE; ++depth) {
    auto pos = own(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr));
    auto tree = own(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
    if (!pos || !tree) break;
    chain.windows.push_back({w, {pos->dst_x, pos->dst_y}});
    w = tree->parent;
  }
  auto attrs = own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
  // Viewable means that the window and all its ancestors are mapped, so a client inside an
  // unmapped frame counts as not mapped.
  chain.mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

void WindowShaper::rescan() {
  // Clients are children of the root, or of a window-manager frame that is.
  std::vector<xcb_window_t> candidates;
  auto tree = own(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  if (!tree) return;
  auto* top = xcb_query_tree_children(tree.get());
  int n = xcb_query_tree_children_length(tree.get());
  // All queries go out before the first reply is read, which costs about one round trip instead of
  // one per window.
  std::vector<xcb_query_tree_cookie_t> cookies;
  for (int i = 0; i < n; ++i) {
    candidates.push_back(top[i]);
    cookies.push_back(xcb_query_tree(c_, top[i]));
  }
  for (auto& cookie : cookies) {
    auto sub = own(xcb_query_tree_reply(c_, cookie, nullptr));
    if (!sub) continue;
    auto* kids = xcb_query_tree_children(sub.get());
    for (int k = 0; k < xcb_query_tree_children_length(sub.get()); ++k) candidates.push_back(kids[k]);
  }
  std::map<xcb_window_t, Chain> found;
  for (xcb_window_t w : candidates) {
    if (!isOwn(w)) continue;
    Chain chain;
    refreshChain(w, chain);
    // Only windows not known before need the event selection. own_ is read without the lock here
    // because this thread is the only one that writes it.
    if (!own_.count(w)) xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &kOwnEvents);
    found.emplace(w, std::move(chain));
  }
  // Locked just for the swap, so ownWindows() on another thread does not wait for the server
  // queries above.
  std::lock_guard lock(ownMutex_);
  own_ = std::move(found);
}

std::map<xcb_window_t, WindowShaper::Chain> WindowShaper::snapshot() {
  std::lock_guard lock(ownMutex_);
  return own_;
}

void WindowShaper::applyShape(const Chain& chain, const Wish& wish) {
  for (const auto& [window, origin] : chain.windows) {
    if (!wish.clickThrough) {
      // No region at all removes the input shape, and the whole window takes clicks again. An
      // empty region, as made below when no rectangle is set, does the opposite: every click
      // passes through.
      xcb_xfixes_set_window_shape_region(c_, window, XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
      continue;
    }
    // Wishes are in screen coordinates, shapes in the window's own: a rectangle at x 500 in a
    // window at x 100 goes to 400. Each window of the chain has its own origin and so needs its
    // own region.
    std::vector<xcb_rectangle_t> rects;
    for (const Rect& r : wish.rects)
      if (!r.empty())
        rects.push_back({clamp16(std::int64_t(r.x) - origin[0]), clamp16(std::int64_t(r.y) - origin[1]),
                         clampU16(r.width), clampU16(r.height)});
    xcb_xfixes_region_t region = xcb_generate_id(c_);
    xcb_xfixes_create_region(c_, region, static_cast<std::uint32_t>(rects.size()), rects.data());
    xcb_xfixes_set_window_shape_region(c_, window, XCB_SHAPE_SK_INPUT, 0, 0, region);
    // The server has taken over the shape by now; without this, each update would leave one region
    // behind in the server.
    xcb_xfixes_destroy_region(c_, region);
  }
}

void WindowShaper::applyShapes(const Wish& wish) {
  // Nothing to undo until a shape was set once.
  if (wish.clickThrough || shapedBefore_) {
    for (const auto& [w, chain] : own_) applyShape(chain, wish);
    // Turning click-through off is thus sent once, and later passes leave the input shape alone
    // until it is on again.
    shapedBefore_ = wish.clickThrough;
  }
  // An empty optional means nobody asked, and nothing is sent. Unmapped windows are skipped here;
  // run() sees to them when they are mapped.
  if (wish.taskbarHidden && taskbarSent_ != wish.taskbarHidden) {
    for (const auto& [w, chain] : own_)
      if (chain.mapped) sendTaskbarState(w, *wish.taskbarHidden);
    taskbarSent_ = wish.taskbarHidden;
  }
}

// The state of a mapped window is the window manager's to change, so the request goes to the root,
// where the manager listens. One message carries both hints.
void WindowShaper::sendTaskbarState(xcb_window_t window, bool hidden) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = netWmState_;
  ev.data.data32[0] = hidden ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  ev.data.data32[1] = skipTaskbar_;
  ev.data.data32[2] = skipPager_;
  ev.data.data32[3] = 1;  // a normal application
  xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
}

// Sends only where the window's actual state differs from the wish, so repeated checks cause no
// needless messages. Nothing is flushed here: the result tells the caller whether a flush is
// needed.
bool WindowShaper::ensureTaskbarState(const std::map<xcb_window_t, Chain>& windows, bool hidden) {
  bool sent = false;
  for (const auto& [w, chain] : windows) {
    // Asked live: a map may have raced the last refresh.
    auto attrs = own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    auto r = own(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, netWmState_, XCB_ATOM_ATOM, 0, 64), nullptr));
    bool skipping = false;
    if (r) {
      auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(r.get()));
      // The length is in bytes and an atom takes four, so 8 bytes are two atoms.
      int n = xcb_get_property_value_length(r.get()) / 4;
      skipping = std::find(atoms, atoms + n, skipTaskbar_) != atoms + n;
    }
    if (skipping != hidden) {
      sendTaskbarState(w, hidden);
      sent = true;
    }
  }
  return sent;
}

void WindowShaper::handle(xcb_generic_event_t* event, bool& reshape, bool& rescanNeeded, bool& stateChanged) {
  // The top bit marks events sent by another client, such as the moves a window manager reports;
  // masking it treats them like the server's own. Errors have type 0 and fall to the default, for
  // example for a window destroyed meanwhile.
  switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
      rescanNeeded = true;
      break;
    case XCB_CONFIGURE_NOTIFY:
      reshape = true;  // a move changes where the screen rectangles fall in the window
      break;
    case XCB_PROPERTY_NOTIFY: {
      auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (p->window == root_) {
        if (p->atom == netClientList_) rescanNeeded = true;
      } else {
        reshape = true;  // flags changed (state, hints): the toolkit may have reset the shape
        stateChanged = true;
      }
      break;
    }
    default:
      break;
  }
}

void WindowShaper::run() {
  rescan();
  taskbarChecks_ = 30;
  // Counted as a request, so applied() catches up only once the windows just found have been sent
  // the wish.
  requested_.fetch_add(1);
  applyPending();  // what was asked before the windows were known
  std::optional<bool> initial;
  {
    std::lock_guard lock(ownMutex_);
    initial = taskbarSent_;
  }
  if (initial && ensureTaskbarState(snapshot(), *initial)) xcb_flush(c_);
  int xfd = xcb_get_file_descriptor(c_);
  for (;;) {
    std::optional<bool> taskbar;
    {
      std::lock_guard lock(ownMutex_);
      taskbar = taskbarSent_;
    }
    // The replies read while refreshing may have brought events along: they sit in the queue of
    // the connection and would not wake poll(), so a move seen then would wait for the next wish.
    auto queued = own(xcb_poll_for_queued_event(c_));
    pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // A queued event skips poll(), and a pending wake-up stays in the eventfd for the next pass.
    // The 100 ms timeout runs only while checks are left and a hint was sent, so 30 checks last
    // about 3 s; otherwise the wait has no limit.
    int ready = queued ? 1 : poll(fds, 2, taskbarChecks_ > 0 && taskbar ? 100 : -1);
    if (ready < 0) continue;
    if (xcb_connection_has_error(c_)) return;
    if (ready == 0) {
      // For a while after windows changed, look again whether each one shows the hint.
      --taskbarChecks_;
      if (ensureTaskbarState(snapshot(), *taskbar)) xcb_flush(c_);
      continue;
    }
    bool wished = false;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
      // One read resets the eventfd, however many wake-ups were written to it.
      wished = true;
      settle();
      if (taskbarWake_.exchange(false)) taskbarChecks_ = 30;
    }
    bool reshape = false, rescanNeeded = false, stateChanged = false;
    if (queued) handle(queued.get(), reshape, rescanNeeded, stateChanged);
    while (auto event = own(xcb_poll_for_event(c_))) handle(event.get(), reshape, rescanNeeded, stateChanged);
    // With the windows unchanged, the known origins still hold and the wish goes out without any
    // query to the server.
    if (!rescanNeeded && !reshape && !stateChanged) {
      if (wished) applyPending();
      continue;
    }
    auto before = snapshot();
    if (rescanNeeded) {
      rescan();
    } else if (reshape) {
      // The queries work on a copy, and the lock is taken only to store the result.
      auto refreshed = before;
      for (auto& [w, chain] : refreshed) refreshChain(w, chain);
      std::lock_guard lock(ownMutex_);
      own_ = std::move(refreshed);
    }
    auto now = snapshot();
    for (const auto& [w, chain] : now) {
      auto it = before.find(w);
      // A window that is new, or was unmapped before, counts as changed even without a property
      // event, since it may not carry the hint yet.
      if (chain.mapped && (it == before.end() || !it->second.mapped)) stateChanged = true;
    }
    taskbarChecks_ = 30;
    {
      std::lock_guard lock(ownMutex_);
      taskbar = taskbarSent_;
    }
    // A (re)mapped window, or one whose state the toolkit or the window manager rewrote, gets
    // the remembered taskbar hint again.
    if (stateChanged && taskbar) ensureTaskbarState(now, *taskbar);
    // Makes the pass below resend the shape with the new origins. Its flush also sends the taskbar
    // messages queued just above, and a wish that woke this round goes out with it.
    requested_.fetch_add(1);
    applyPending();
  }
}

}  // namespace core::x11
