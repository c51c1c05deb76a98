// Drives the fake core that CoreLib loaded: scripts responses and reads what the core saw.
#pragma once

#include "bridge/codec.h"
#include "fake/fake_core.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

// One instance per process, made by the first get(). Its constructor loads the library and
// resolves the control functions by name into typed pointers; the public methods are thin calls
// through those pointers. A library or symbol that is missing throws from that first get(), so no
// method ever runs with an unset pointer.
class FakeCore {
 public:
  using Frame = std::vector<std::uint8_t>;
  struct Step {
    int delayMs = 0;
    int kind = kVtFakeFrame;
    Frame data;
  };

  static FakeCore& get() {
    static FakeCore core;
    return core;
  }
  static std::string libraryPath() {
    const char* dir = std::getenv("VANTRELLE_CORE_LIB_DIR");
    // With the variable unset this gives "./libcore_lib.so", relative to the working directory.
    return std::string(dir ? dir : ".") + "/libcore_lib.so";
  }

  void reset() { reset_(); }
  void setInterfaceHash(std::int32_t h) { setHash_(h); }
  // raw() holds pointers into the caller's frames, and its vector lives only until the end of this
  // statement: both are valid during the push_ call and not after it.
  void push(int id, const std::vector<Step>& steps) { push_(id, raw(steps).data(), int(steps.size())); }
  void openGate() { openGate_(); }
  void setDefault(int id, const std::vector<Step>& steps) { setDefault_(id, raw(steps).data(), int(steps.size())); }
  int calls(int id) { return calls_(id); }
  Frame lastArgs(int id) {
    // The first call, without a buffer, asks only for the length; a negative one becomes an empty
    // frame. The second call fills a buffer of exactly that size.
    std::int32_t n = lastArgs_(id, nullptr, 0);
    if (n < 0) return {};
    Frame out(static_cast<std::size_t>(n));
    lastArgs_(id, out.data(), n);
    return out;
  }
  VtFakeStats stats() {
    VtFakeStats s{};
    stats_(&s);
    return s;
  }
  VtFakeHandleStats handle(std::uint64_t address) {
    VtFakeHandleStats s{};
    handleStats_(address, &s);
    return s;
  }

  // Frames built with the core's own codec.
  template <typename T>
  static Frame success(const T& v) {
    return core::wire::successFrame(v);
  }
  static Frame empty() { return core::wire::emptySuccessFrame(); }
  static Frame failure(const std::string& m) { return core::wire::messageFrame(bridge_iface::kFailure, m); }
  static Frame panic(const std::string& m) { return core::wire::messageFrame(bridge_iface::kPanic, m); }
  static Frame end() { return {bridge_iface::kEndOfStream}; }
  static Step frame(Frame f, int delayMs = 0) { return Step{delayMs, kVtFakeFrame, std::move(f)}; }
  // The steps after it wait for openGate(): what the core posts after something the test did.
  static Step gate() { return Step{0, kVtFakeGate, {}}; }

 private:
  FakeCore() {
    // When this file is already loaded in the process, dlopen returns that same copy, so the
    // functions bound below act on the state the running core uses. The handle is kept for the
    // life of the process.
    lib_ = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib_) throw std::runtime_error(dlerror());
    bind(reset_, "vt_fake_reset");
    bind(setHash_, "vt_fake_set_interface_hash");
    bind(push_, "vt_fake_push");
    bind(openGate_, "vt_fake_open_gate");
    bind(setDefault_, "vt_fake_set_default");
    bind(calls_, "vt_fake_calls");
    bind(lastArgs_, "vt_fake_last_args");
    bind(stats_, "vt_fake_stats");
    bind(handleStats_, "vt_fake_handle_stats");
  }
  template <typename Fn>
  void bind(Fn& slot, const char* name) {
    // dlsym checks no signature: the slot's declared type is simply believed, so the pointer
    // fields below must match the exported functions exactly.
    slot = reinterpret_cast<Fn>(dlsym(lib_, name));
    if (!slot) throw std::runtime_error(std::string("missing ") + name);
  }
  static std::vector<VtFakeStep> raw(const std::vector<Step>& steps) {
    std::vector<VtFakeStep> out;
    // Shallow: each entry borrows the bytes of its Step, which must outlive the result.
    for (const auto& s : steps) out.push_back({s.delayMs, s.kind, s.data.data(), std::int32_t(s.data.size())});
    return out;
  }

  void* lib_;
  void (*reset_)();
  void (*setHash_)(std::int32_t);
  void (*push_)(std::int32_t, const VtFakeStep*, std::int32_t);
  void (*openGate_)();
  void (*setDefault_)(std::int32_t, const VtFakeStep*, std::int32_t);
  std::int32_t (*calls_)(std::int32_t);
  std::int32_t (*lastArgs_)(std::int32_t, std::uint8_t*, std::int32_t);
  void (*stats_)(VtFakeStats*);
  void (*handleStats_)(std::uint64_t, VtFakeHandleStats*);
};
