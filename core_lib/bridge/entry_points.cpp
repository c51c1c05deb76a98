// The C entry points the UI program binds by name.
#include "bridge/entry_points.h"

#include "bridge/codec.h"

#include "bridge/dispatcher.h"
#include "bridge/handles.h"
#include "bridge/host.h"
#include "bridge/interface_table.h"
#include "bridge/worker_pool.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace core::bridge;

namespace {
std::atomic<std::int32_t> g_hashOverride{0};  // test builds only (see setInterfaceHashOverride)
// g_syncOutstanding rises in syncResultOf and falls in bridgegen_free_sync_result, so it returns
// to zero once the UI has given back each result it received.
std::atomic<std::int64_t> g_buffers{0}, g_syncOutstanding{0};
std::atomic<std::int64_t> g_lastLength{0}, g_lastDataLength{0};

// Runs before the lengths are checked, so the stats also show the values of a refused call.
// Relaxed order is enough because these numbers guard no other data.
void noteDispatch(std::int64_t length, std::int64_t dataLength) {
  g_lastLength.store(length, std::memory_order_relaxed);
  g_lastDataLength.store(dataLength, std::memory_order_relaxed);
}

void shutdownCore(void*) {
  // Posting stops first, so a task that finishes while the pool shuts down gets false from
  // postMessage instead of reaching a host that is going away.
  stopPosting();
  WorkerPool::instance().shutdown();
}
}  // namespace

namespace core::bridge {
void setInterfaceHashOverride(std::int32_t hash) { g_hashOverride.store(hash); }
EntryStats entryStats() {
  return {g_buffers.load(), g_syncOutstanding.load(), g_lastLength.load(), g_lastDataLength.load()};
}
// Leaves g_syncOutstanding alone: with two results still held, zeroing it would make it read -2
// after their release.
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

BRIDGE_EXPORT std::uint8_t* bridgegen_buffer_new(std::int64_t length) {
  // The block comes from malloc because bridgegen_buffer_resize passes it to realloc and the
  // dispatch calls release it with free.
  if (length <= 0 || length > bridge_iface::kMaxCallArgumentBytes) return nullptr;
  g_buffers.fetch_add(1, std::memory_order_relaxed);
  return static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(length)));
}

// A refused resize leaves the old buffer allocated: the caller still owns it and frees it.
BRIDGE_EXPORT std::uint8_t* bridgegen_buffer_resize(std::uint8_t* buffer, std::int64_t, std::int64_t newLength) {
  // Zero must not reach realloc, which may then free the block although the caller still counts on
  // owning it.
  if (newLength <= 0 || newLength > bridge_iface::kMaxCallArgumentBytes) return nullptr;
  return static_cast<std::uint8_t*>(std::realloc(buffer, static_cast<std::size_t>(newLength)));
}

namespace {
// Why a handed-over buffer cannot be read, or empty when it can.
std::string badBuffer(const std::uint8_t* buffer, std::int64_t length, std::int64_t dataLength) {
  // The sign test comes first since the lengths are later used in pointer arithmetic and a cast to
  // size_t. With length 16, a dataLength of 20 is refused and 16 passes; a null buffer passes only
  // with a dataLength of 0, a call without argument bytes.
  if (dataLength < 0 || length < 0) return "a negative argument length";
  if (dataLength > length) return "argument data longer than its buffer";
  if (length > bridge_iface::kMaxCallArgumentBytes) return "an argument buffer over the size limit";
  if (!buffer && dataLength > 0) return "no argument buffer";
  return {};
}

bridge_iface::SyncResult syncResultOf(const std::vector<std::uint8_t>& frame) {
  // malloc(0) may return null, so an empty frame asks for one byte while the reported size stays
  // 0.
  auto* out = static_cast<std::uint8_t*>(std::malloc(frame.empty() ? 1 : frame.size()));
  if (!frame.empty()) std::memcpy(out, frame.data(), frame.size());
  g_syncOutstanding.fetch_add(1, std::memory_order_relaxed);
  return {out, static_cast<std::int32_t>(frame.size()), 0};
}
}  // namespace

BRIDGE_EXPORT void bridgegen_dispatch_async(std::int32_t id, std::int64_t port, std::uint8_t* buffer,
                                            std::int64_t length, std::int64_t dataLength) {
  noteDispatch(length, dataLength);
  if (const std::string why = badBuffer(buffer, length, dataLength); !why.empty()) {
    // The core owns the buffer from the moment of the call, so a refusal frees it too; the reason
    // goes to the reply port as a panic frame.
    std::free(buffer);
    postFrame(port, core::wire::messageFrame(bridge_iface::kPanic, "refused call " + std::to_string(id) + ": " + why));
    return;
  }
  // Copied because dispatchAsync answers later, after the UI's buffer is gone.
  std::vector<std::uint8_t> args(buffer, buffer + dataLength);
  std::free(buffer);
  dispatchAsync(id, port, std::move(args));
}

BRIDGE_EXPORT bridge_iface::SyncResult bridgegen_dispatch_sync(std::int32_t id, std::uint8_t* buffer,
                                                               std::int64_t length, std::int64_t dataLength) {
  noteDispatch(length, dataLength);
  if (const std::string why = badBuffer(buffer, length, dataLength); !why.empty()) {
    std::free(buffer);
    return syncResultOf(
        core::wire::messageFrame(bridge_iface::kPanic, "refused call " + std::to_string(id) + ": " + why));
  }
  // Passed in place without a copy, so the buffer has to live until dispatchSync returns.
  auto frame = dispatchSync(id, buffer, static_cast<std::size_t>(dataLength));
  std::free(buffer);
  return syncResultOf(frame);
}

BRIDGE_EXPORT void bridgegen_free_sync_result(bridge_iface::SyncResult result) {
  g_syncOutstanding.fetch_sub(1, std::memory_order_relaxed);
  std::free(result.ptr);
}

// Each handle type has its own pair of names, but both types share one table, where the address
// alone selects the cell.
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
