#pragma once

#include <string_view>

namespace no2avk::io {

// Moments at which a run stops itself (SIGSTOP) when its environment asks for it:
// NO2AVK_STOP_AT=MOMENT:NAME, e.g. opened:times.dat. The tests of what happens when an
// input changes while it is read, or when a signal comes while the result is put in
// place, need the change or the signal at a moment they control: watched from outside,
// such a moment lasts a millisecond or so, and on a loaded machine a watch finds it only
// by luck. The test waits for the stop, acts, and continues the run. Unset, as in every
// user's run, nothing happens.
//
//   opened:FILE     the input FILE (as reports name it) is open and mapped (or, where it
//                   cannot be mapped, read), its size and times are noted, and none of
//                   its records has been handed out yet
//   renaming:FILE   the result FILE is complete and synced, the termination signals are
//                   blocked, the rename that puts it in place comes next
void stop_here_if_asked(std::string_view moment, std::string_view name) noexcept;

}  // namespace no2avk::io
