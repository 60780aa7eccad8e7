#include "run/time_order.hpp"

#include <algorithm>
#include <barrier>
#include <cstddef>
#include <functional>
#include <new>
#include <numeric>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "io/error.hpp"
#include "run/meas_loop.hpp"
#include "safety/termination_cleanup.hpp"
#include "time/epoch_days.hpp"

namespace no2avk::run {

double measurement_time(double year, double frac_day) noexcept {
  return time::DAYS_SINCE_1970(result_year(year), frac_day);
}

bool in_time_order(const MeasTimes& times) noexcept {
  const std::span<const double> years = times.years();
  const std::span<const double> frac_days = times.frac_days();
  if (years.empty()) return true;
  double previous = measurement_time(years[0], frac_days[0]);
  for (std::size_t i = 1; i < years.size(); ++i) {
    const double time = measurement_time(years[i], frac_days[i]);
    if (time < previous) return false;
    previous = time;
  }
  return true;
}

namespace {

// Fewer measurements than this a thread are not worth the start of another thread.
constexpr std::size_t kLeastPerThread = 16384;

// The helper threads of a job done in parts between barriers: started first, so that the
// job is split by the number that did start (a tight limit on threads may stop some), with
// the termination signals blocked like every thread but the main one. Used once.
class Team {
 public:
  // job(part, next_phase): part 0 .. size()-1; next_phase() waits for every part to reach it.
  // Must not throw: a part that ended early would leave the others waiting.
  using Job = std::function<void(std::size_t, const std::function<void()>&)>;

  explicit Team(std::size_t helpers) {
    const io::SignalsBlocked blocked;
    try {
      for (std::size_t h = 1; h <= helpers; ++h) threads_.emplace_back([this, h] { help(h); });
    } catch (const std::system_error&) {
    }
  }
  ~Team() {
    if (!released_) release();  // the helpers find no job and end
  }
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  [[nodiscard]] std::size_t size() const noexcept { return threads_.size() + 1; }

  // Runs every part, part 0 on the calling thread, and returns when all are done.
  void run(const Job& job) {
    barrier_.emplace(static_cast<std::ptrdiff_t>(size()));
    job_ = &job;
    release();
    job(0, next_phase_);
    for (std::jthread& thread : threads_) thread.join();
  }

 private:
  void release() {
    released_ = true;
    start_.release(static_cast<std::ptrdiff_t>(threads_.size()));
  }
  void help(std::size_t part) {
    start_.acquire();
    if (job_ != nullptr) (*job_)(part, next_phase_);
  }

  std::counting_semaphore<> start_{0};
  std::optional<std::barrier<>> barrier_;
  const Job* job_ = nullptr;
  bool released_ = false;
  const std::function<void()> next_phase_ = [this] { barrier_->arrive_and_wait(); };
  std::vector<std::jthread> threads_;  // last, so that they end before the rest goes
};

struct Range {
  std::size_t first;
  std::size_t last;
};

// The sort in `parts` contiguous shares of the measurements: each share sorted on its own
// thread, then neighbouring shares merged, round by round, each thread making an equal
// share of every round's output; then the arrays moved to the new order. Every merge
// takes the earlier block's measurement first among equal times, and blocks are only ever
// merged with their neighbours, so measurements of equal times keep their order.
class StableTimeSort {
 public:
  StableTimeSort(MeasTimes& times, std::span<std::uint32_t> positions, std::size_t parts)
      : times_(times), count_(times.years().size()), parts_(parts), positions_(positions.data()) {
    try {
      spare_ = std::make_unique_for_overwrite<std::uint32_t[]>(count_);
      // Touched only as far as runs are found: a time file in a few runs uses a page.
      run_starts_ = std::make_unique_for_overwrite<std::uint32_t[]>(count_ + 2 * parts_);
      std::vector<std::size_t> starts;
      for (std::size_t p = 0; p <= parts_; ++p) starts.push_back(share(p).first);
      while (starts.size() > 2) {
        rounds_.push_back(starts);
        starts = merged_starts(starts);
      }
    } catch (const std::bad_alloc&) {
      throw io::out_of_memory_error({}, "the time order of the measurements",
                                    count_ * 2 * sizeof(std::uint32_t));
    }
  }

  // What the thread of share `part` does; allocates nothing.
  void work(std::size_t part, const std::function<void()>& next_phase) noexcept {
    const Range mine = share(part);
    sort_share(mine, run_starts_.get() + mine.first + 2 * part);
    next_phase();
    std::uint32_t* from = positions_;
    std::uint32_t* to = spare_.get();
    for (const std::vector<std::size_t>& starts : rounds_) {
      merge_neighbours(starts, from, to, mine);
      next_phase();
      std::swap(from, to);
    }
    if (from != positions_) std::copy(from + mine.first, from + mine.last, positions_ + mine.first);
    // The year and the day move through the times' array, which they are the last to need;
    // the whole day and the hour are made again from the day, as READ_MEAS_TIMES made them.
    for (double* values : {times_.MEAS_YEAR.get(), times_.MEAS_FRAC_DAY.get()}) {
      for (std::size_t j = mine.first; j < mine.last; ++j) keys_[j] = values[from[j]];
      next_phase();
      std::copy(keys_ + mine.first, keys_ + mine.last, values + mine.first);
      if (values == times_.MEAS_YEAR.get()) next_phase();
    }
    for (std::size_t j = mine.first; j < mine.last; ++j) {
      const WholeDayAndHour split = whole_day_and_hour(times_.MEAS_FRAC_DAY[j]);
      times_.MEAS_DAY[j] = split.day;
      times_.MEAS_HOUR[j] = split.hour;
    }
  }

 private:
  [[nodiscard]] Range share(std::size_t part) const noexcept {
    return {count_ * part / parts_, count_ * (part + 1) / parts_};
  }

  [[nodiscard]] bool earlier(std::uint32_t a, std::uint32_t b) const noexcept {
    return keys_[a] < keys_[b];
  }

  // The times of a share and its positions in time order: the runs in order that the
  // share holds (their starts and its end kept in `runs`, room for one more than it holds
  // measurements), merged with their neighbours pass by pass, into `positions_`.
  void sort_share(Range mine, std::uint32_t* runs) noexcept {
    std::size_t bounds = 0;
    runs[bounds++] = static_cast<std::uint32_t>(mine.first);
    for (std::size_t i = mine.first; i < mine.last; ++i) {
      keys_[i] = measurement_time(times_.MEAS_YEAR[i], times_.MEAS_FRAC_DAY[i]);
      if (i > mine.first && keys_[i] < keys_[i - 1]) runs[bounds++] = static_cast<std::uint32_t>(i);
    }
    runs[bounds++] = static_cast<std::uint32_t>(mine.last);
    std::iota(positions_ + mine.first, positions_ + mine.last,
              static_cast<std::uint32_t>(mine.first));
    const auto earlier = [this](std::uint32_t a, std::uint32_t b) { return this->earlier(a, b); };
    std::uint32_t* from = positions_;
    std::uint32_t* to = spare_.get();
    while (bounds > 2) {
      std::size_t kept = 1;
      for (std::size_t r = 0; r + 1 < bounds; r += 2) {
        const std::size_t middle = runs[r + 1];
        const std::size_t last = r + 2 < bounds ? runs[r + 2] : middle;
        std::merge(from + runs[r], from + middle, from + middle, from + last, to + runs[r],
                   earlier);
        runs[kept++] = static_cast<std::uint32_t>(last);
      }
      bounds = kept;
      std::swap(from, to);
    }
    if (from != positions_) std::copy(from + mine.first, from + mine.last, positions_ + mine.first);
  }

  // The starts of the blocks that merging each pair of neighbours in `starts` leaves.
  static std::vector<std::size_t> merged_starts(const std::vector<std::size_t>& starts) {
    std::vector<std::size_t> merged;
    for (std::size_t b = 0; b + 1 < starts.size(); b += 2) merged.push_back(starts[b]);
    merged.push_back(starts.back());
    return merged;
  }

  // How many of the first `taken` measurements of the merge of a and b come from a.
  [[nodiscard]] std::size_t split_point(const std::uint32_t* a, std::size_t a_count,
                                        const std::uint32_t* b, std::size_t b_count,
                                        std::size_t taken) const noexcept {
    std::size_t low = taken > b_count ? taken - b_count : 0;
    std::size_t high = std::min(taken, a_count);
    while (low < high) {
      const std::size_t from_a = low + (high - low) / 2;
      // a[from_a] is among the first `taken` unless the b it would leave out is earlier
      // (an equal one goes after it).
      if (!earlier(b[taken - from_a - 1], a[from_a])) {
        low = from_a + 1;
      } else {
        high = from_a;
      }
    }
    return low;
  }

  // This thread's share `mine` of the output of merging each pair of neighbouring blocks
  // (starting at `starts`) of `from` into `to`; a block without a neighbour is copied.
  void merge_neighbours(const std::vector<std::size_t>& starts, const std::uint32_t* from,
                        std::uint32_t* to, Range mine) const noexcept {
    const auto earlier = [this](std::uint32_t a, std::uint32_t b) { return this->earlier(a, b); };
    for (std::size_t p = 0; p + 1 < starts.size(); p += 2) {
      const std::size_t first = starts[p];
      const std::size_t middle = starts[p + 1];
      const std::size_t last = p + 2 < starts.size() ? starts[p + 2] : middle;
      const std::size_t out_first = std::max(first, mine.first);
      const std::size_t out_last = std::min(last, mine.last);
      if (out_first >= out_last) continue;
      const std::uint32_t* a = from + first;
      const std::uint32_t* b = from + middle;
      const std::size_t a_count = middle - first;
      const std::size_t b_count = last - middle;
      const std::size_t a_first = split_point(a, a_count, b, b_count, out_first - first);
      const std::size_t a_last = split_point(a, a_count, b, b_count, out_last - first);
      std::merge(a + a_first, a + a_last, b + (out_first - first - a_first),
                 b + (out_last - first - a_last), to + out_first, earlier);
    }
  }

  MeasTimes& times_;
  std::size_t count_;
  std::size_t parts_;
  std::vector<std::vector<std::size_t>> rounds_;  // the block starts of each round of merges
  // The times of the measurements, in the array of the whole days (made again at the end).
  double* keys_ = times_.MEAS_DAY.get();
  std::uint32_t* positions_;  // the caller's
  std::unique_ptr<std::uint32_t[]> spare_;
  std::unique_ptr<std::uint32_t[]> run_starts_;  // each share's, its end and one spare
};

}  // namespace

bool sort_by_time(MeasTimes& times, std::span<std::uint32_t> file_positions, unsigned threads) {
  if (in_time_order(times)) {
    std::iota(file_positions.begin(), file_positions.end(), 0u);
    return false;
  }
  const std::size_t count = times.years().size();
  const std::size_t wanted =
      std::clamp<std::size_t>(count / kLeastPerThread, 1, std::max(threads, 1u));
  Team team(wanted - 1);
  StableTimeSort sort(times, file_positions, team.size());
  team.run([&sort](std::size_t part, const std::function<void()>& next_phase) {
    sort.work(part, next_phase);
  });
  return true;
}

}  // namespace no2avk::run
