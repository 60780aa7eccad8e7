#pragma once

#include "support/allocation_counter.hpp"

namespace no2avk::run::testing {

using no2avk::testing::allocation_count;

}  // namespace no2avk::run::testing
