// The C entry points the UI program binds by name.
#include "bridge/entry_points.h"

#include "bridge/dispatcher.h"
#include "bridge/handles.h"
#include "bridge/host.h"
#include "bridge/interface_table.h"
#include "bridge/worker_pool.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

using namespace core::bridge;

namespace {
std::atomic<std::int32_t> g_hashOverride{0};  // test builds only (see setInterfaceHashOverride)
std::atomic<std::int64_t> g_buffers{0}, g_syncOutstanding{0};
std::atomic<std::int32_t> g_lastLength{0}, g_lastDataLength{0};

void noteDispatch(std::int32_t length, std::int32_t dataLength) {
  g_lastLength.store(length, std::memory_order_relaxed);
  g_lastDataLength.store(dataLength, std::memory_order_relaxed);
}

void shutdownCore(void*) {
  stopPosting();
  WorkerPool::instance().shutdown();
}
}  // namespace

namespace core::bridge {
void setInterfaceHashOverride(std::int32_t hash) { g_hashOverride.store(hash); }
EntryStats entryStats() {
  return {g_buffers.load(), g_syncOutstanding.load(), g_lastLength.load(), g_lastDataLength.load()};
}
void resetEntryStats() {
  g_buffers.store(0);
  g_lastLength.store(0);
  g_lastDataLength.store(0);
}
}  // namespace core::bridge

#define BRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

BRIDGE_EXPORT std::int32_t bridgegen_interface_hash() {
  std::int32_t forced = g_hashOverride.load();
  return forced ? forced : bridge_iface::kInterfaceHash;
}

BRIDGE_EXPORT void bridgegen_store_post_message(bridge_iface::PostMessageFn post) { setPostMessage(post); }

BRIDGE_EXPORT std::intptr_t bridgegen_init_messaging(const bridge_iface::MessagingTable* table) {
  // The post function is stored separately; the table is accepted for its version only.
  return table ? table->version : 0;
}

BRIDGE_EXPORT bridge_iface::ShutdownFn bridgegen_create_shutdown_callback() { return &shutdownCore; }

BRIDGE_EXPORT std::uint8_t* bridgegen_buffer_new(std::int32_t length) {
  g_buffers.fetch_add(1, std::memory_order_relaxed);
  return static_cast<std::uint8_t*>(std::malloc(length > 0 ? static_cast<std::size_t>(length) : 1));
}

BRIDGE_EXPORT std::uint8_t* bridgegen_buffer_resize(std::uint8_t* buffer, std::int32_t, std::int32_t newLength) {
  return static_cast<std::uint8_t*>(std::realloc(buffer, newLength > 0 ? static_cast<std::size_t>(newLength) : 1));
}

BRIDGE_EXPORT void bridgegen_dispatch_async(std::int32_t id, std::int64_t port, std::uint8_t* buffer, std::int32_t length,
                                            std::int32_t dataLength) {
  noteDispatch(length, dataLength);
  std::vector<std::uint8_t> args(buffer, buffer + (dataLength > 0 ? dataLength : 0));
  std::free(buffer);
  dispatchAsync(id, port, std::move(args));
}

BRIDGE_EXPORT bridge_iface::SyncResult bridgegen_dispatch_sync(std::int32_t id, std::uint8_t* buffer, std::int32_t length,
                                                               std::int32_t dataLength) {
  noteDispatch(length, dataLength);
  auto frame = dispatchSync(id, buffer, dataLength > 0 ? static_cast<std::size_t>(dataLength) : 0);
  std::free(buffer);
  auto* out = static_cast<std::uint8_t*>(std::malloc(frame.empty() ? 1 : frame.size()));
  if (!frame.empty()) std::memcpy(out, frame.data(), frame.size());
  g_syncOutstanding.fetch_add(1, std::memory_order_relaxed);
  return {out, static_cast<std::int32_t>(frame.size()), 0};
}

BRIDGE_EXPORT void bridgegen_free_sync_result(bridge_iface::SyncResult result) {
  g_syncOutstanding.fetch_sub(1, std::memory_order_relaxed);
  std::free(result.ptr);
}

BRIDGE_EXPORT void bridgegen_vantrelle_handle_increment_strong_count_PipelineHandle(const void* handle) {
  HandleTable::instance().increment(handle);
}
BRIDGE_EXPORT void bridgegen_vantrelle_handle_decrement_strong_count_PipelineHandle(const void* handle) {
  HandleTable::instance().decrement(handle);
}
BRIDGE_EXPORT void bridgegen_vantrelle_handle_increment_strong_count_AudioMonitor(const void* handle) {
  HandleTable::instance().increment(handle);
}
BRIDGE_EXPORT void bridgegen_vantrelle_handle_decrement_strong_count_AudioMonitor(const void* handle) {
  HandleTable::instance().decrement(handle);
}
