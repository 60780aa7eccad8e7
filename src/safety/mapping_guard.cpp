/*
 * Keeps a fixed table of mapped ranges, in which a SIGBUS handler looks up the address that
 * faulted. The first register_mapping installs the handler; a fault inside a registered range sets
 * that slot's truncated flag, which mapping_truncated reads from normal code. The flag outlasts
 * unregister_mapping and is cleared when the slot is next taken.
 */
#include "safety/mapping_guard.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace no2avk::io {
namespace {

// The handler may only make async-signal-safe calls: it reads the slots, maps zeros and
// sets a flag.

constexpr int kMappingSlots = 16;

struct MappingSlot {
  std::uintptr_t begin;
  std::uintptr_t end;  // rounded up to whole pages
  volatile sig_atomic_t in_use;
  volatile sig_atomic_t truncated;
};
MappingSlot g_mappings[kMappingSlots];
std::uintptr_t g_page_size = 4096;

extern "C" void map_zeros_over_lost_pages(int /*signal*/, siginfo_t* info, void* /*context*/) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (MappingSlot& slot : g_mappings) {
    if (!slot.in_use || address < slot.begin || address >= slot.end) continue;
    // The mask rounds down to the start of the page: with pages of 4096 bytes, address 0x5123
    // gives 0x5000. Pages before it keep the file's content.
    const std::uintptr_t page = address & ~(g_page_size - 1);
    void* const zeros = ::mmap(reinterpret_cast<void*>(page), slot.end - page, PROT_READ,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    slot.truncated = 1;
    return;
  }
  // Also reached when the zeros could not be mapped; returning without either step would repeat
  // the same fault endlessly.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGBUS, &default_action, nullptr);
}

void install_bus_handler_once() noexcept {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Set before the handler is installed, since both the handler and the rounding in
  // register_mapping use it.
  g_page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = map_zeros_over_lost_pages;
  action.sa_flags = SA_SIGINFO;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

int register_mapping(const void* begin, std::size_t size) noexcept {
  install_bus_handler_once();
  for (int i = 0; i < kMappingSlots; ++i) {
    MappingSlot& slot = g_mappings[i];
    if (slot.in_use) continue;
    slot.begin = reinterpret_cast<std::uintptr_t>(begin);
    // A mapping covers its last page whole: 5000 bytes from 0x10000 end at 0x12000 with 4096-byte
    // pages.
    slot.end = (slot.begin + size + g_page_size - 1) & ~(g_page_size - 1);
    slot.truncated = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the bounds before the flag
    slot.in_use = 1;
    return i;
  }
  return -1;
}

void unregister_mapping(int slot) noexcept {
  if (slot >= 0) g_mappings[slot].in_use = 0;
}

bool mapping_truncated(int slot) noexcept {
  return slot >= 0 && g_mappings[slot].truncated;
}

}  // namespace no2avk::io
