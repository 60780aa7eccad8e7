#include "support/allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// The global operator new of the test program counts its calls, so that a test can show
// that a piece of code makes no heap allocation. Kept in its own file, away from the code
// it observes, so that no call is inlined or folded away next to it.
namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The nothrow form too (std::stable_sort's buffer comes from it): left to the library, it
// would allocate with a new that this file's delete does not match.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace no2avk::testing {
long allocation_count() noexcept {
  return allocations.load();
}
}  // namespace no2avk::testing
