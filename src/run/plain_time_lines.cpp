#include "run/plain_time_lines.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "io/list_tokens.hpp"
#include "safety/parallel_jobs.hpp"

namespace no2avk::run {

namespace {

constexpr std::size_t kMostPlainBytes = std::size_t{128} << 20;

// The line feeds in [p, end), eight bytes at a time: a byte equal to '\n' becomes zero
// under the exclusive or; the zero bytes of a word get their high bit set by the classic
// carry-free test (~((x & 0x7f..) + 0x7f.. | x | 0x7f..)), and the multiplication sums
// those bits into the top byte (at most 8, no carry). No population-count instruction:
// the generic x86-64 build would call a library routine for it, eight times slower.
std::size_t count_line_feeds(const char* p, const char* const end) noexcept {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0AULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  std::size_t count = 0;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t x = word ^ kFeeds;
    const std::uint64_t zero_bytes = ~(((x & kLow7) + kLow7) | x | kLow7);
    count += static_cast<std::size_t>(((zero_bytes >> 7) * kOnes) >> 56);
  }
  for (; p != end; ++p) count += *p == '\n' ? 1 : 0;
  return count;
}

bool all_blank(const char* p, const char* const end) noexcept {
  for (; p != end; ++p) {
    if (!io::is_blank(*p)) return false;
  }
  return true;
}

// One stretch of the text, [begin, end), each at a line start (or the end of the text),
// and what its plain reading found.
struct Stretch {
  std::size_t begin = 0;
  std::size_t end = 0;
  long first_line = 0;          // the number of its first line
  std::size_t first_index = 0;  // where its first pair goes: the lines before it, which
                                // are at least as many as the pairs before it
  std::size_t stop = 0;         // the first line not taken, or `end`
  long stop_line = 0;           // its number
  std::size_t pairs = 0;
  long implausible_years = 0;
  long first_implausible_line = 0;
  double first_implausible_year = 0;
};

void read_stretch(std::string_view text, Stretch& stretch, MeasTimes& times) noexcept {
  const char* p = text.data() + stretch.begin;
  const char* const end = text.data() + stretch.end;
  long line = stretch.first_line;
  std::size_t index = stretch.first_index;
  while (p != end) {
    const void* const found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* const line_feed = static_cast<const char*>(found);
    // As a record ends: a carriage return before the line feed is not part of it; the
    // last line of a file without one keeps whatever it ends with.
    const char* record_end = line_feed != nullptr ? line_feed : end;
    if (line_feed != nullptr && record_end != p && record_end[-1] == '\r') --record_end;
    if (!all_blank(p, record_end)) {
      if (index >= static_cast<std::size_t>(MAX_MEAS)) break;
      std::array<double, 2> pair{};  // year, day
      const char* const stop = io::read_plain_reals(p, record_end, pair);
      if (stop == nullptr || !all_blank(stop, record_end)) break;
      times.put_pair(index, pair[0], pair[1], line);
      if (!plausible_year(pair[0]) && stretch.implausible_years++ == 0) {
        stretch.first_implausible_line = line;
        stretch.first_implausible_year = pair[0];
      }
      ++index;
    }
    ++line;
    p = line_feed != nullptr ? line_feed + 1 : end;
  }
  stretch.stop = static_cast<std::size_t>(p - text.data());
  stretch.stop_line = line;
  stretch.pairs = index - stretch.first_index;
}

// Cuts `text` into `count` stretches of about equal length at line starts, numbered.
std::vector<Stretch> cut_into_stretches(std::string_view text, std::size_t count) {
  std::vector<Stretch> stretches(count);
  std::size_t begin = 0;
  long lines_before = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t end = text.size();
    if (k + 1 < count) {
      const std::size_t aim = std::max(begin, text.size() / count * (k + 1));
      const std::size_t feed = text.find('\n', aim);
      end = feed == std::string_view::npos ? text.size() : feed + 1;
    }
    Stretch& stretch = stretches[k];
    stretch.begin = begin;
    stretch.end = end;
    stretch.first_line = lines_before + 1;
    stretch.first_index = static_cast<std::size_t>(lines_before);
    lines_before += static_cast<long>(count_line_feeds(text.data() + begin, text.data() + end));
    begin = end;
  }
  return stretches;
}

// Moves `count` pairs from index `from` down to index `to` (blank lines before them).
void move_pairs_down(MeasTimes& times, std::size_t from, std::size_t to, std::size_t count) {
  const auto move = [&](auto* values) {
    std::copy(values + from, values + from + count, values + to);
  };
  move(times.MEAS_YEAR.get());
  move(times.MEAS_FRAC_DAY.get());
  move(times.MEAS_DAY.get());
  move(times.MEAS_HOUR.get());
  move(times.MEAS_LINE.get());
}

}  // namespace

unsigned plain_reading_threads() noexcept {
  return io::job_threads();
}

PlainTimeLines read_plain_time_lines(std::string_view text, MeasTimes& times, unsigned threads,
                                     const std::function<void()>& meanwhile,
                                     std::size_t stretch_bytes) {
  PlainTimeLines result;
  // The plain reading covers the first kMostPlainBytes at most (cut at a line end), some
  // ten times what MAX_MEAS pairs of ordinary lines take: the free-format read takes the
  // rest, so that a file with a long tail past its last pair is not read whole to cut it.
  if (text.size() > kMostPlainBytes) {
    const std::size_t feed = text.find('\n', kMostPlainBytes);
    text = text.substr(0, feed == std::string_view::npos ? text.size() : feed + 1);
  }
  const std::size_t count = std::clamp<std::size_t>(
      text.size() / std::max<std::size_t>(stretch_bytes, 1), 1, std::max(threads, 1u));
  if (count < 2) return result;  // the free-format read takes it all
  std::vector<Stretch> stretches = cut_into_stretches(text, count);

  // Job 0, on the calling thread, is `meanwhile` when there is one.
  const std::size_t first_stretch_job = meanwhile ? 1 : 0;
  const auto job = [&](std::size_t k) {
    if (k < first_stretch_job) {
      meanwhile();
    } else {
      read_stretch(text, stretches[k - first_stretch_job], times);
    }
  };
  io::run_jobs(count + first_stretch_job, job);
  result.meanwhile_done = static_cast<bool>(meanwhile);

  // The stretches in order, up to the first that stopped short of its end.
  std::size_t pairs = 0;
  for (const Stretch& stretch : stretches) {
    if (stretch.first_index != pairs) {
      move_pairs_down(times, stretch.first_index, pairs, stretch.pairs);
    }
    pairs += stretch.pairs;
    if (stretch.implausible_years > 0 && result.implausible_years == 0) {
      result.first_implausible_line = stretch.first_implausible_line;
      result.first_implausible_year = stretch.first_implausible_year;
    }
    result.implausible_years += stretch.implausible_years;
    result.resume_offset = stretch.stop;
    result.lines_before = stretch.stop_line - 1;
    if (stretch.stop != stretch.end) break;
  }
  result.pairs = static_cast<std::int32_t>(pairs);
  return result;
}

}  // namespace no2avk::run
