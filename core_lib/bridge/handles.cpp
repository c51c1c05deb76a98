/*
 * Keeps the strong counts of the objects the UI holds by address. Increments and decrements come
 * from the exported entry points, while takeBorrowed gives back a borrowed count through the same
 * release. One mutex guards both the cells and the stats, and an address is only a lookup key
 * here, so one without a cell changes no count.
 */
#include "bridge/handles.h"

namespace core::bridge {

HandleTable& HandleTable::instance() {
  static HandleTable* table = new HandleTable;  // outlives static destruction: releases may come late
  return *table;
}

void HandleTable::increment(const void* address) {
  std::lock_guard lock(mutex_);
  if (statsOn_) ++stats_[address].increments;
  if (auto it = cells_.find(address); it != cells_.end()) ++it->second->count;
}

void HandleTable::decrement(const void* address) { release(address, true); }

void HandleTable::release(const void* address, bool external) {
  std::unique_ptr<Cell> dead;
  {
    std::lock_guard lock(mutex_);
    // Counts the UI's own calls; takeBorrowed passes external as false.
    if (statsOn_ && external) ++stats_[address].decrements;
    auto it = cells_.find(address);
    if (it == cells_.end()) return;
    if (--it->second->count > 0) return;
    // dead is declared outside the locked block, so moving the cell there postpones its
    // destruction past the unlock.
    dead = std::move(it->second);
    cells_.erase(it);
  }
  // The object's destructor runs outside the lock; it may call back into the bridge.
}

std::int64_t HandleTable::count(const void* address) {
  std::lock_guard lock(mutex_);
  auto it = cells_.find(address);
  return it == cells_.end() ? 0 : it->second->count;
}

void HandleTable::enableStats() {
  std::lock_guard lock(mutex_);
  statsOn_ = true;
}

HandleTable::Stats HandleTable::stats(const void* address) {
  std::lock_guard lock(mutex_);
  auto it = stats_.find(address);
  return it == stats_.end() ? Stats{} : it->second;
}

std::size_t HandleTable::liveCount() {
  std::lock_guard lock(mutex_);
  return cells_.size();
}

}  // namespace core::bridge
