#pragma once

namespace no2avk::testing {

// Number of calls of the global operator new so far in this test program. Only in test
// programs that link the allocation counter objects, which replace operator new.
long allocation_count() noexcept;

}  // namespace no2avk::testing
