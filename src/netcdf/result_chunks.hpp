#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "netcdf/chunk_deflate.hpp"

namespace no2avk::netcdf {

// The CPUs a cgroup's CPU quota allows, from the text of its cpu.max file.
std::optional<unsigned> cpus_of_quota(std::string_view cpu_max);

// A per-measurement variable of the NetCDF result as its chunks are stored: chunks of
// `chunk_length` measurements along time by one level (a variable of time alone has one
// level), through the filters the file declares for it.
//
// A variable `in_rows` is held in a block as rows, each the values of all its levels for
// one measurement, and the row of each measurement: a measurement whose values are those
// of an earlier one of the block points at that one's row. A variable whose values repeat
// (the kernel: a few hundred distinct profiles among a block's 32,768 measurements) then
// takes two bytes a measurement and a row for each distinct one, instead of all its
// levels for every measurement; a chunk gathers its level from the rows.
struct ChunkedVariable {
  const char* name;
  std::size_t value_bytes;
  std::size_t levels;
  bool shuffle;
  bool deflate;
  bool in_rows = false;
};

// One stored chunk: variable `variable`, measurements first .. first + chunk length - 1
// at level `level`.
struct CompressedChunk {
  std::size_t variable = 0;
  std::size_t first = 0;
  std::size_t level = 0;
};

// Where the stored chunks go, on the thread that submits the blocks.
class ChunkSink {
 public:
  virtual void put(const CompressedChunk& chunk, std::span<const unsigned char> bytes) = 0;

 protected:
  ~ChunkSink() = default;
};

// The per-measurement values of a NetCDF result, gathered in blocks of one chunk length
// and made into stored chunks on worker threads while the measurement loop fills the
// next block. Deflating the 120 MB of kernel values of 500,000 measurements takes zlib
// 0.34 s on one core, more than the whole text run, and HDF5's own filter pipeline more;
// chunks are independent of each other, so the chunks of a block (sixty of them for the
// kernel alone) are spread over the cores, and deflated by ISA-L where it is installed.
//
// A chunk goes through its variable's filters in the order the file declares them: the
// shuffle (byte 0 of every value, then byte 1, ...), then deflate in the zlib format
// (chunk_deflate.hpp), so that any HDF5 reader decodes it as if HDF5 had made it. A chunk at the
// end of the time axis is stored whole, as HDF5 stores it, its values past the last measurement set
// to zero.
//
// A block's chunks are handed to the sink in the order of the file (by variable, then by
// level), all of them before the next block goes to the workers: when the next block is
// submitted, and, as they are made, whenever the calling thread calls hand_on_made()
// while it fills it. Until then a chunk is kept in a buffer of them, which starts again
// at its beginning once what it keeps is handed on, or moves what it keeps to its
// beginning once it holds kKeptBeforeMoving bytes, so that its memory stays near what
// is made between two calls rather than all of a block's chunks (3.6 MB for a block of
// kernels of irregular values); the workers wait while it holds kMostKept bytes. The
// workers join in as they are needed: two at first, one more whenever a block is filled
// before the one before it is made, each with the memory its stream touches. Two blocks
// (one filled, one compressed), a stream per thread and the buffer (room for a block's
// chunks, touched only as far as it is filled) are allocated at construction. A block has
// room for a row of each
// of its measurements, left uninitialised: the pages of the rows a run does not make are
// never touched and take no memory.
class ResultChunks {
 public:
  // The most measurements a chunk of a variable in rows may have: its rows are counted
  // in 16 bits.
  static constexpr std::size_t kMostRows = std::size_t{1} << 16;

  static unsigned default_worker_count();

  // `result_name` names the file in errors, `deflate_level` is zlib's level. Throws
  // io::FileError when zlib's streams cannot be allocated, std::invalid_argument for a
  // variable in rows with chunks of more than kMostRows measurements.
  // `workers` threads compress beside the calling one (by default one fewer than the
  // CPUs the process may use, at most eight, and none where it may use one); with none,
  // the calling thread compresses each block when it submits the next, or at finish().
  ResultChunks(std::string result_name, std::size_t chunk_length,
               std::span<const ChunkedVariable> variables, int deflate_level, ChunkSink& sink,
               unsigned workers = default_worker_count(),
               DeflateEngine engine = best_deflate_engine());
  ~ResultChunks();
  ResultChunks(const ResultChunks&) = delete;
  ResultChunks& operator=(const ResultChunks&) = delete;

  // The values of `variable` in the block being filled: its levels, one after the other,
  // each `chunk_length` values of its type, starting at a multiple of 64 bytes. For a
  // variable in rows: its rows, one after the other, each `levels` values of its type,
  // room for `chunk_length` of them.
  template <class Value>
  [[nodiscard]] Value* filling(std::size_t variable) {
    return reinterpret_cast<Value*>(filling_bytes(variable));
  }

  // For a variable in rows: the row of each measurement of the block being filled, a row
  // of filling<Value>(variable) (counted from 0) made in this block.
  [[nodiscard]] std::uint16_t* filling_rows_of(std::size_t variable);

  // Hands the filled block, whose `count` measurements start at measurement `first`, to
  // the workers and makes the other block the one to fill (waiting for it and handing its
  // chunks on as they are made, while it is still busy; compressing it, with no worker). Throws
  // io::FileError when a chunk could not be compressed, or what the sink throws.
  void submit(std::size_t first, std::size_t count);

  // Hands on the chunks of the block being compressed that are made, as far as they go in
  // the order of the file, without waiting for the others. Throws what the sink throws.
  void hand_on_made();

  // Waits until the last submitted block is stored (helping with it) and handed on.
  void finish();

 private:
  struct Block;
  struct Deflater;
  struct Task {
    std::size_t variable;
    std::size_t level;
  };

  void allocate_buffers(DeflateEngine engine, int deflate_level, std::size_t largest_chunk,
                        std::size_t block_bytes, unsigned workers);
  [[nodiscard]] std::byte* filling_bytes(std::size_t variable);
  void work(unsigned number);
  void take_task(std::unique_lock<std::mutex>& lock, Deflater& deflater);
  std::span<const unsigned char> shuffled_chunk(const Block& block, Task task,
                                                Deflater& deflater) const;
  bool store(const Block& block, Task task, Deflater& deflater) const;
  void hand_on_made(std::unique_lock<std::mutex>& lock);
  void keep_less();
  void move_kept_to_the_beginning();
  void complete_job(std::unique_lock<std::mutex>& lock);

  std::string name_;
  ChunkSink& sink_;
  std::size_t chunk_length_;
  std::vector<ChunkedVariable> variables_;
  std::vector<std::size_t> variable_offsets_;  // where each variable starts in a block
  std::vector<std::size_t> rows_of_offsets_;   // variables in rows: where their rows_of start
  std::vector<Task> tasks_;                    // the chunks of a block
  std::array<std::unique_ptr<Block>, 2> blocks_;
  std::size_t filling_ = 0;                           // the block being filled
  std::vector<std::unique_ptr<Deflater>> deflaters_;  // [0] for the calling thread

  // Where a chunk made and not yet handed on is kept in bytes_.
  struct Kept {
    bool made = false;
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  static constexpr std::size_t kKeptBeforeMoving = std::size_t{512} << 10;
  static constexpr std::size_t kMostKept = std::size_t{1} << 20;
  // The workers at work at first: more join (up to all) while the loop fills blocks
  // faster than they make the chunks, each with the memory of its stream (0.9 MB).
  static constexpr std::size_t kFirstWorkers = 2;

  // The block being compressed (nullptr when none), the next of its tasks to take and to
  // hand on (tasks_ are in the order of the file), the number made, and the chunks kept;
  // guarded by mutex_. The calling thread alone moves and clears bytes_ (under the lock)
  // and reads a kept chunk's bytes outside it: the workers only add bytes, within the
  // room reserved, so that those never move meanwhile.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;  // a chunk made
  Block* job_ = nullptr;
  std::size_t next_task_ = 0;
  std::size_t next_to_hand_on_ = 0;
  std::size_t tasks_done_ = 0;
  bool failed_ = false;
  bool stopping_ = false;
  std::size_t working_ = 0;          // the workers at work
  std::vector<Kept> kept_;           // one per task
  std::vector<std::size_t> moving_;  // room for keep_less() to order the chunks kept
  std::vector<unsigned char> bytes_;
  std::vector<std::thread> workers_;
};

}  // namespace no2avk::netcdf
