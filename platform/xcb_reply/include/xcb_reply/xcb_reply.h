// libxcb allocates each reply, event and error with malloc and leaves it to the caller to free:
// a unique_ptr that frees it, for the platform code and the tests that speak to the X server.
#pragma once

#include <cstdlib>
#include <memory>

namespace xcb_reply {

struct Free {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
using Reply = std::unique_ptr<T, Free>;

// Takes ownership of r (null allowed: a request that failed).
template <typename T>
Reply<T> own(T* r) {
  return Reply<T>(r);
}

}  // namespace xcb_reply
