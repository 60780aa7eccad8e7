#pragma once

#include <cstddef>

namespace no2avk::io {

// Mapped files that shrink while they are read. Past the new end of a truncated file its
// mapped pages are gone, and the first access raises SIGBUS. The handler maps zeros over
// the rest of that mapping (a read goes on and finds only NUL bytes) and marks it; the
// reader then reports the change. A SIGBUS at an address outside every registered mapping
// is a fault of another kind: the handler restores the default action and the access,
// repeated, ends the process as it would have without the handler.

// Installs the handler (once per process) and registers the mapping. Returns the slot, or
// -1 when all are taken (the file is then read into a buffer).
int register_mapping(const void* begin, std::size_t size) noexcept;
// Forgets the mapping of `slot`, before it is unmapped (nothing for -1).
void unregister_mapping(int slot) noexcept;
// Whether the handler has met a lost page of the mapping of `slot` (false for -1).
bool mapping_truncated(int slot) noexcept;

}  // namespace no2avk::io
