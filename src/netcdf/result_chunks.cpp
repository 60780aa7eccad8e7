#include "netcdf/result_chunks.hpp"

#include <sched.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "io/error.hpp"
#include "safety/termination_cleanup.hpp"

namespace no2avk::netcdf {
namespace {

constexpr unsigned kMostWorkers = 8;
constexpr std::size_t kAlignment = 64;

// HDF5's shuffle filter: byte j of every value, for j = 0, 1, ... in turn, which puts the
// slowly varying sign and exponent bytes of neighbouring values side by side. The bytes
// are those of the value in memory, which the file's type has (netCDF stores native).
// Whole values are read and taken apart by shifts, which the compiler turns into vector
// code: a byte at a time took a quarter of the compression time.
//
// `value_at(i)` is where value i of the chunk is, for i below `count`; the chunk has
// `length` values, those from `count` on zero, and byte j of value i goes to
// out[j * length + i].
template <class Word, class ValueAt>
void shuffle_words(ValueAt value_at, std::size_t count, std::size_t length, unsigned char* out) {
  constexpr std::size_t kValueBytes = sizeof(Word);
  std::array<unsigned char*, kValueBytes> planes{};
  for (std::size_t j = 0; j < kValueBytes; ++j) planes[j] = out + j * length;
  for (std::size_t i = 0; i < count; ++i) {
    Word word;
    std::memcpy(&word, value_at(i), kValueBytes);
    for (std::size_t j = 0; j < kValueBytes; ++j) {
      planes[j][i] = static_cast<unsigned char>(word >> (8 * j));
    }
  }
  for (unsigned char* plane : planes) std::fill(plane + count, plane + length, 0);
}

template <class ValueAt>
void shuffle_bytes(ValueAt value_at, std::size_t count, std::size_t length, std::size_t value_bytes,
                   unsigned char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* value = value_at(i);
    for (std::size_t j = 0; j < value_bytes; ++j) out[j * length + i] = value[j];
  }
  for (std::size_t j = 0; j < value_bytes; ++j) {
    std::fill(out + j * length + count, out + (j + 1) * length, 0);
  }
}

// A chunk of `count` values one after the other.
void shuffle(const unsigned char* values, std::size_t count, std::size_t value_bytes,
             unsigned char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    if (value_bytes == 4) {
      return shuffle_words<std::uint32_t>([values](std::size_t i) { return values + 4 * i; }, count,
                                          count, out);
    }
    if (value_bytes == 8) {
      return shuffle_words<std::uint64_t>([values](std::size_t i) { return values + 8 * i; }, count,
                                          count, out);
    }
  }
  shuffle_bytes([values, value_bytes](std::size_t i) { return values + i * value_bytes; }, count,
                count, value_bytes, out);
}

// One level of a variable in rows: `level` is the level's value in row 0, `row_bytes` the
// size of a row, `rows_of` the row of each of the first `count` of the chunk's `length`
// measurements (the others are zero). Shuffled or one value after the other.
struct LevelOfRows {
  const unsigned char* level;
  std::size_t row_bytes;
  const std::uint16_t* rows_of;
  std::size_t count;
  std::size_t length;
};

void gather_level(const LevelOfRows& rows, std::size_t value_bytes, bool shuffled,
                  unsigned char* out) {
  const auto value_at = [&rows](std::size_t i) {
    return rows.level + std::size_t{rows.rows_of[i]} * rows.row_bytes;
  };
  if (!shuffled) {
    for (std::size_t i = 0; i < rows.count; ++i) {
      std::memcpy(out + i * value_bytes, value_at(i), value_bytes);
    }
    std::fill(out + rows.count * value_bytes, out + rows.length * value_bytes, 0);
    return;
  }
  if constexpr (std::endian::native == std::endian::little) {
    if (value_bytes == 4) {
      return shuffle_words<std::uint32_t>(value_at, rows.count, rows.length, out);
    }
    if (value_bytes == 8) {
      return shuffle_words<std::uint64_t>(value_at, rows.count, rows.length, out);
    }
  }
  shuffle_bytes(value_at, rows.count, rows.length, value_bytes, out);
}

std::size_t round_up(std::size_t bytes) {
  return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

}  // namespace

// The CPUs a cgroup's CPU quota allows, from its cpu.max ("QUOTA PERIOD" in microseconds,
// or "max PERIOD" for none): the quota rounded up to whole CPUs. None where the text says
// no quota or cannot be read.
std::optional<unsigned> cpus_of_quota(std::string_view cpu_max) {
  if (cpu_max.starts_with("max")) return std::nullopt;
  unsigned long quota = 0, period = 0;
  const char* end = cpu_max.data() + cpu_max.size();
  const auto [after_quota, quota_error] = std::from_chars(cpu_max.data(), end, quota);
  if (quota_error != std::errc() || after_quota == end || *after_quota != ' ') return std::nullopt;
  const auto [after_period, period_error] = std::from_chars(after_quota + 1, end, period);
  if (period_error != std::errc() || quota == 0 || period == 0) return std::nullopt;
  return static_cast<unsigned>(std::min<unsigned long>((quota + period - 1) / period, 1u << 16));
}

namespace {

std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The tightest CPU quota of `group` (a path below the controller's mount `root`) and the
// groups above it; `quota_of(dir)` reads one group's.
template <class QuotaOf>
std::optional<unsigned> tightest_quota(const std::filesystem::path& root, std::string_view group,
                                       QuotaOf&& quota_of) {
  std::optional<unsigned> tightest;
  std::filesystem::path dir = root / std::filesystem::path(group).relative_path();
  for (;; dir = dir.parent_path()) {
    const std::optional<unsigned> cpus = quota_of(dir);
    if (cpus && (!tightest || *cpus < *tightest)) tightest = cpus;
    if (dir == root || !dir.has_relative_path()) break;
  }
  return tightest;
}

// The CPU quota of the process's cgroup: cpu.max under version 2 ("0::PATH"), or
// cpu.cfs_quota_us and cpu.cfs_period_us of the cpu controller under version 1.
std::optional<unsigned> cgroup_cpus() {
  std::ifstream groups("/proc/self/cgroup");
  std::optional<unsigned> tightest;
  const auto keep = [&tightest](std::optional<unsigned> cpus) {
    if (cpus && (!tightest || *cpus < *tightest)) tightest = cpus;
  };
  for (std::string line; std::getline(groups, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (controllers.empty()) {
      keep(tightest_quota("/sys/fs/cgroup", group, [](const std::filesystem::path& dir) {
        return cpus_of_quota(first_line(dir / "cpu.max"));
      }));
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      keep(tightest_quota("/sys/fs/cgroup/cpu", group, [](const std::filesystem::path& dir) {
        const std::string quota = first_line(dir / "cpu.cfs_quota_us");
        if (quota.empty() || quota.front() == '-') return std::optional<unsigned>();
        return cpus_of_quota(quota + " " + first_line(dir / "cpu.cfs_period_us"));
      }));
    }
  }
  return tightest;
}

}  // namespace

// One fewer than the CPUs this process may use (those of its affinity, and no more than
// its cgroup's CPU quota allows), so that the measurement loop keeps a CPU of its own; at
// least one, so that the loop and the compression overlap even on two. Under a quota of
// one CPU more workers would only take turns with the loop.
unsigned ResultChunks::default_worker_count() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  unsigned available = std::thread::hardware_concurrency();
  if (::sched_getaffinity(0, sizeof(cores), &cores) == 0) {
    available = static_cast<unsigned>(CPU_COUNT(&cores));
  }
  if (const std::optional<unsigned> quota = cgroup_cpus()) available = std::min(available, *quota);
  if (available <= 1) return 0;
  return std::min(available, kMostWorkers + 1) - 1;
}

// Every variable's values, each at a multiple of kAlignment bytes (a cache line, so that
// the threads that read the levels of one variable never share a line with the loop that
// fills the other block); left uninitialised, as every value is written before the block
// is submitted.
struct ResultChunks::Block {
  struct Release {
    void operator()(std::byte* bytes) const noexcept {
      ::operator delete[](bytes, std::align_val_t{kAlignment});
    }
  };
  explicit Block(std::size_t bytes)
      : storage(static_cast<std::byte*>(::operator new[](bytes, std::align_val_t{kAlignment}))) {}
  std::byte* data() { return storage.get(); }
  const std::byte* data() const { return storage.get(); }
  std::unique_ptr<std::byte[], Release> storage;
  std::size_t first = 0;
  std::size_t count = 0;
};

// A thread's deflater and buffer; `stored` is the last chunk it made.
struct ResultChunks::Deflater {
  Deflater(DeflateEngine engine, int level, std::size_t chunk_bytes)
      : deflater(engine, level, chunk_bytes),
        shuffled(std::make_unique_for_overwrite<unsigned char[]>(chunk_bytes)) {}
  ChunkDeflater deflater;
  std::unique_ptr<unsigned char[]> shuffled;
  std::span<const unsigned char> stored;
};

ResultChunks::ResultChunks(std::string result_name, std::size_t chunk_length,
                           std::span<const ChunkedVariable> variables, int deflate_level,
                           ChunkSink& sink, unsigned workers, DeflateEngine engine)
    : name_(std::move(result_name)),
      sink_(sink),
      chunk_length_(chunk_length),
      variables_(variables.begin(), variables.end()) {
  std::size_t block_bytes = 0;
  std::size_t largest_chunk = 0;
  for (std::size_t v = 0; v < variables_.size(); ++v) {
    const ChunkedVariable& variable = variables_[v];
    const std::size_t chunk_bytes = chunk_length_ * variable.value_bytes;
    variable_offsets_.push_back(block_bytes);
    block_bytes += round_up(chunk_bytes * variable.levels);
    rows_of_offsets_.push_back(block_bytes);
    if (variable.in_rows) {
      if (chunk_length_ > kMostRows) {
        throw std::invalid_argument(std::string(variable.name) +
                                    ": chunks too long for a variable in rows");
      }
      block_bytes += round_up(chunk_length_ * sizeof(std::uint16_t));
    }
    largest_chunk = std::max(largest_chunk, chunk_bytes);
    for (std::size_t k = 0; k < variable.levels; ++k) tasks_.push_back({v, k});
  }
  try {
    allocate_buffers(engine, deflate_level, largest_chunk, block_bytes, workers);
  } catch (const std::bad_alloc&) {
    throw io::out_of_memory_error(name_, "the buffers of the result's compression", 0);
  }
  // A thread that cannot be started (a tight limit on threads or address space) leaves
  // its share to the others; with none, the calling thread compresses every block itself
  // when it submits the next.
  try {
    for (unsigned i = 1; i <= workers; ++i) {
      workers_.push_back(io::start_thread_with_termination_signals_blocked([this, i] { work(i); }));
    }
  } catch (const std::system_error&) {
  }
  const std::lock_guard lock(mutex_);
  working_ = std::min<std::size_t>(workers_.size(), kFirstWorkers);
}

// A deflater for each thread, the two blocks, and room for the largest a block's chunks
// can take, so that storing them allocates nothing (its pages are only touched as far as
// they are filled).
void ResultChunks::allocate_buffers(DeflateEngine engine, int deflate_level,
                                    std::size_t largest_chunk, std::size_t block_bytes,
                                    unsigned workers) {
  for (unsigned i = 0; i <= workers; ++i) {
    deflaters_.push_back(std::make_unique<Deflater>(engine, deflate_level, largest_chunk));
  }
  for (auto& block : blocks_) block = std::make_unique<Block>(block_bytes);
  std::size_t most_stored = 0;
  for (const Task& task : tasks_) {
    const ChunkedVariable& variable = variables_[task.variable];
    const std::size_t chunk_bytes = chunk_length_ * variable.value_bytes;
    most_stored += variable.deflate ? deflaters_.front()->deflater.bound(chunk_bytes) : chunk_bytes;
  }
  kept_.assign(tasks_.size(), Kept{});
  moving_.reserve(tasks_.size());
  bytes_.reserve(most_stored);
  workers_.reserve(workers);
}

ResultChunks::~ResultChunks() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

std::byte* ResultChunks::filling_bytes(std::size_t variable) {
  return blocks_[filling_]->data() + variable_offsets_[variable];
}

std::uint16_t* ResultChunks::filling_rows_of(std::size_t variable) {
  return reinterpret_cast<std::uint16_t*>(blocks_[filling_]->data() + rows_of_offsets_[variable]);
}

void ResultChunks::submit(std::size_t first, std::size_t count) {
  Block& block = *blocks_[filling_];
  // The values past the last measurement are zero: those of a variable in rows are made
  // so as its chunks are gathered.
  if (count < chunk_length_) {
    for (const Task& task : tasks_) {
      if (variables_[task.variable].in_rows) continue;
      const std::size_t value_bytes = variables_[task.variable].value_bytes;
      std::byte* level = block.data() + variable_offsets_[task.variable] +
                         task.level * chunk_length_ * value_bytes;
      std::fill(level + count * value_bytes, level + chunk_length_ * value_bytes, std::byte{0});
    }
  }
  block.first = first;
  block.count = count;
  std::unique_lock lock(mutex_);
  complete_job(lock);
  job_ = &block;
  next_task_ = 0;
  next_to_hand_on_ = 0;
  tasks_done_ = 0;
  lock.unlock();
  work_ready_.notify_all();
  filling_ = 1 - filling_;
}

void ResultChunks::hand_on_made() {
  std::unique_lock lock(mutex_);
  if (job_ != nullptr && !failed_) hand_on_made(lock);
}

void ResultChunks::finish() {
  std::unique_lock lock(mutex_);
  complete_job(lock);
}

// Worker `number` (from 1) takes part once that many are at work. Chunks are made while
// the ones made before wait to be handed on in no more than kMostKept bytes: a thread held
// up (on a busy machine) would hold up the others' chunks.
void ResultChunks::work(unsigned number) {
  Deflater& deflater = *deflaters_[number];
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this, number] {
      return stopping_ || (job_ != nullptr && number <= working_ && next_task_ < tasks_.size() &&
                           (bytes_.size() < kMostKept || next_task_ == next_to_hand_on_));
    });
    if (stopping_) return;
    take_task(lock, deflater);
    job_done_.notify_all();  // a chunk made, for the calling thread to hand on
  }
}

// Makes the next chunk of the job outside the lock and keeps its bytes under it (bytes_
// has room for all of a block's: it does not move).
void ResultChunks::take_task(std::unique_lock<std::mutex>& lock, Deflater& deflater) {
  const Block& block = *job_;
  const std::size_t number = next_task_++;
  lock.unlock();
  const bool stored = store(block, tasks_[number], deflater);
  lock.lock();
  if (stored) {
    kept_[number] = {true, bytes_.size(), deflater.stored.size()};
    bytes_.insert(bytes_.end(), deflater.stored.begin(), deflater.stored.end());
  } else {
    failed_ = true;
  }
  ++tasks_done_;
}

// Hands on the chunks made that come next in the order of the file, outside the lock.
void ResultChunks::hand_on_made(std::unique_lock<std::mutex>& lock) {
  const Block& block = *job_;
  while (next_to_hand_on_ < tasks_.size() && kept_[next_to_hand_on_].made) {
    const Task task = tasks_[next_to_hand_on_];
    Kept& kept = kept_[next_to_hand_on_];
    const std::span<const unsigned char> bytes(bytes_.data() + kept.offset, kept.size);
    lock.unlock();
    sink_.put({task.variable, block.first, task.level}, bytes);
    lock.lock();
    kept = Kept{};
    ++next_to_hand_on_;
  }
  keep_less();
}

// Starts bytes_ again where it keeps nothing, or moves what it keeps to its beginning once
// it holds kKeptBeforeMoving bytes (the chunks made beyond one not yet made: a few).
void ResultChunks::keep_less() {
  bool keeps = false;
  for (std::size_t t = next_to_hand_on_; t < tasks_.size() && !keeps; ++t) keeps = kept_[t].made;
  const std::size_t before = bytes_.size();
  if (!keeps) {
    bytes_.clear();
  } else if (bytes_.size() >= kKeptBeforeMoving) {
    move_kept_to_the_beginning();
  }
  if (before >= kMostKept && bytes_.size() < kMostKept) work_ready_.notify_all();
}

void ResultChunks::move_kept_to_the_beginning() {
  std::vector<std::size_t>& order = moving_;  // the tasks kept, by where their bytes are
  order.clear();
  for (std::size_t t = next_to_hand_on_; t < tasks_.size(); ++t) {
    if (kept_[t].made) order.push_back(t);
  }
  std::sort(order.begin(), order.end(),
            [this](std::size_t a, std::size_t b) { return kept_[a].offset < kept_[b].offset; });
  std::size_t end = 0;
  for (const std::size_t t : order) {
    std::memmove(bytes_.data() + end, bytes_.data() + kept_[t].offset, kept_[t].size);
    kept_[t].offset = end;
    end += kept_[t].size;
  }
  bytes_.resize(end);
}

// The calling thread hands on the chunks as they are made. It makes chunks itself only
// where no worker does: making one, it would leave the workers' chunks waiting.
void ResultChunks::complete_job(std::unique_lock<std::mutex>& lock) {
  if (job_ == nullptr) return;
  // The next block is filled and this one is not made yet: one worker more, for this
  // block and the next ones.
  if (tasks_done_ < tasks_.size() && working_ < workers_.size()) {
    ++working_;
    work_ready_.notify_all();
  }
  for (;;) {
    if (!failed_) hand_on_made(lock);
    if (next_to_hand_on_ == tasks_.size()) break;
    if (failed_) {
      job_done_.wait(lock, [this] { return tasks_done_ == tasks_.size(); });
      throw io::FileError(name_, 0, "cannot write (deflate failed)");
    }
    if (workers_.empty()) {
      take_task(lock, *deflaters_.front());
      continue;
    }
    job_done_.wait(lock, [this] { return failed_ || kept_[next_to_hand_on_].made; });
  }
  job_ = nullptr;
}

// The chunk as the shuffle leaves it (where the variable has the filter), in the block
// itself or in the deflater's buffer.
std::span<const unsigned char> ResultChunks::shuffled_chunk(const Block& block, Task task,
                                                            Deflater& deflater) const {
  const ChunkedVariable& variable = variables_[task.variable];
  const std::size_t chunk_bytes = chunk_length_ * variable.value_bytes;
  const auto* start =
      reinterpret_cast<const unsigned char*>(block.data() + variable_offsets_[task.variable]);
  unsigned char* buffer = deflater.shuffled.get();
  if (variable.in_rows) {
    const LevelOfRows rows{
        start + task.level * variable.value_bytes, variable.levels * variable.value_bytes,
        reinterpret_cast<const std::uint16_t*>(block.data() + rows_of_offsets_[task.variable]),
        block.count, chunk_length_};
    gather_level(rows, variable.value_bytes, variable.shuffle, buffer);
    return {buffer, chunk_bytes};
  }
  const unsigned char* values = start + task.level * chunk_bytes;
  if (!variable.shuffle) return {values, chunk_bytes};
  shuffle(values, chunk_length_, variable.value_bytes, buffer);
  return {buffer, chunk_bytes};
}

bool ResultChunks::store(const Block& block, Task task, Deflater& deflater) const {
  deflater.stored = shuffled_chunk(block, task, deflater);
  if (!variables_[task.variable].deflate) return true;
  deflater.stored = deflater.deflater.deflate(deflater.stored);
  return !deflater.stored.empty();
}

}  // namespace no2avk::netcdf
