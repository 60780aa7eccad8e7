#include "run/allocation_count.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// The test program's global operator new counts its calls, so that a test can show that
// the measurement loop allocates nothing per measurement. In a file of its own, away from
// the code it observes.
namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace no2avk::run::testing {
long allocation_count() noexcept {
  return allocations.load();
}
}  // namespace no2avk::run::testing
