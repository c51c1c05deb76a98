// This process's top-level windows on X11, found by _NET_WM_PID: the input shape of the
// heads-up display (click-through outside the hot rectangles) and the taskbar hint. A request
// only records the wish and wakes the shaper's own thread, which sends it to the server: the
// rectangles of a burst of requests go out as one shape update per window. The same thread
// follows the windows and applies the wish again whenever one of them is mapped, moved,
// reparented or changes its flags. Without an X display every request does nothing.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace core::x11 {

class WindowShaper {
 public:
  static constexpr std::uint32_t kSlots = 24;
  struct Rect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    bool empty() const { return width == 0 || height == 0; }
  };

  static WindowShaper& instance();

  // None of these fail; they never wait for the X server.
  void setHotRect(std::uint32_t index, Rect rect);
  void setClickThrough(bool enabled);
  void setTaskbarHidden(bool hidden);

  bool available();
  // Tests and benchmarks: requests made, and how many of them the server has been sent.
  std::uint64_t requested() const { return requested_.load(); }
  std::uint64_t applied() const { return applied_.load(); }
  std::vector<xcb_window_t> ownWindows();

 private:
  struct Chain {
    // The window and its ancestors below the root, with their origins on the screen.
    std::vector<std::pair<xcb_window_t, std::array<std::int32_t, 2>>> windows;
    bool mapped = false;
  };
  struct Wish {
    std::array<Rect, kSlots> rects{};
    bool clickThrough = false;
    std::optional<bool> taskbarHidden;
  };

  WindowShaper() = default;
  void start();
  // Called with the new wish recorded and requested_ counted.
  void wake(bool taskbar);
  // Shaper's thread: sends the wish as it is now and returns the requests it covers.
  std::uint64_t applyNow();
  // Shaper's thread: sends until no request is left unsent.
  void applyPending();
  // Shaper's thread: waits for the end of a burst of requests.
  void settle();
  std::map<xcb_window_t, Chain> snapshot();
  void run();
  void rescan();
  void refreshChain(xcb_window_t window, Chain& chain);
  void applyShapes(const Wish& wish);
  void applyShape(const Chain& chain, const Wish& wish);
  void sendTaskbarState(xcb_window_t window, bool hidden);
  bool ensureTaskbarState(const std::map<xcb_window_t, Chain>& windows, bool hidden);
  bool isOwn(xcb_window_t window);
  void handle(xcb_generic_event_t* event, bool& reshape, bool& rescanNeeded, bool& stateChanged);
  xcb_atom_t atom(const char* name);

  std::once_flag started_;
  bool available_ = false;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  int wakeFd_ = -1;
  xcb_atom_t netWmPid_ = 0, netClientList_ = 0, netWmState_ = 0, skipTaskbar_ = 0, skipPager_ = 0;

  std::mutex mutex_;  // wish_ and requested_ change together under it
  Wish wish_;
  alignas(64) std::atomic<std::uint64_t> requested_{0};  // read in a loop by the shaper's thread
  std::atomic<std::uint64_t> applied_{0};
  std::atomic<bool> wakePending_{false};  // a wake-up is on its way or the thread is sending
  std::atomic<bool> taskbarWake_{false};

  // The shaper's thread alone sends to the server; own_ and what was sent are guarded by
  // ownMutex_ for readers on other threads.
  std::map<xcb_window_t, Chain> own_;
  bool shapedBefore_ = false;
  std::optional<bool> taskbarSent_;
  int taskbarChecks_ = 0;  // idle re-checks left: the window manager may drop an early request
  std::mutex ownMutex_;
};

}  // namespace core::x11
