// Native objects handed to the UI program as opaque handles with strong counts. The address the
// UI holds is a cell that owns a shared_ptr to the object; the cell goes when the count reaches 0.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace core::bridge {

class HandleTable {
 public:
  // A new cell with count 1 (the UI's count, transferred with the result).
  template <typename T>
  std::uint64_t add(std::shared_ptr<T> object) {
    auto cell = std::make_unique<Cell>();
    auto* raw = cell.get();
    cell->object = std::static_pointer_cast<void>(object);
    cell->type = typeKey<T>();
    std::lock_guard lock(mutex_);
    if (statsOn_) stats_.erase(raw);  // a new handle may reuse a released address
    cells_.emplace(raw, std::move(cell));
    return reinterpret_cast<std::uintptr_t>(raw);
  }

  // The object behind a borrowed handle argument, giving back the count the UI added for it.
  // Null when the address is no live handle of that type.
  template <typename T>
  std::shared_ptr<T> takeBorrowed(std::uint64_t address) {
    std::shared_ptr<void> object;
    {
      std::lock_guard lock(mutex_);
      auto it = cells_.find(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)));
      if (it == cells_.end() || it->second->type != typeKey<T>()) return nullptr;
      object = it->second->object;
    }
    release(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), false);
    return std::static_pointer_cast<T>(object);
  }

  void increment(const void* address);
  void decrement(const void* address);
  // Count of a live handle, 0 once released.
  std::int64_t count(const void* address);
  std::size_t liveCount();

  // Test builds: counts of increment and decrement calls per address, kept after release.
  struct Stats {
    std::int64_t increments = 0;
    std::int64_t decrements = 0;
  };
  void enableStats();
  Stats stats(const void* address);

  static HandleTable& instance();

 private:
  void release(const void* address, bool external);

  struct Cell {
    std::int64_t count = 1;
    std::shared_ptr<void> object;
    const void* type = nullptr;
  };
  template <typename T>
  static const void* typeKey() {
    static const char key = 0;
    return &key;
  }

  std::mutex mutex_;
  std::unordered_map<const void*, std::unique_ptr<Cell>> cells_;
  bool statsOn_ = false;
  std::unordered_map<const void*, Stats> stats_;
};

}  // namespace core::bridge
