#pragma once

namespace no2avk::io {

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, as
// command-line tools do at start, before any other file is opened. Otherwise the first
// file the program opens would become standard error (or output), and a diagnostic of a
// library, or a report of the program's own, would land in the middle of a result.
// Returns false when one cannot be opened (the program then ends at once).
bool open_closed_standard_descriptors() noexcept;

}  // namespace no2avk::io
