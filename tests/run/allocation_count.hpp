#pragma once

namespace no2avk::run::testing {

// Number of calls of the global operator new so far in this test program.
long allocation_count() noexcept;

}  // namespace no2avk::run::testing
