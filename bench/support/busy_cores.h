// Other work on the machine, for figures that must hold under load: n threads that keep one core
// each busy for as long as the object lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench_support {

class BusyCores {
 public:
  explicit BusyCores(int n) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this, i] {
        std::uint64_t x = 0x9E3779B97F4A7C15ull + std::uint64_t(i);
        while (!stop_.load(std::memory_order_relaxed))
          for (int k = 0; k < 4096; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
        sink_.fetch_xor(x, std::memory_order_relaxed);
      });
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sink_{0};  // keeps the arithmetic from being optimised away
  std::vector<std::thread> threads_;
};

}  // namespace bench_support
