#include "safety/output_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "io/error.hpp"
#include "safety/termination_cleanup.hpp"

namespace no2avk::io {
namespace {

// Writes [data, data + size) at the descriptor's offset; 0, or the errno of the failure
// (ENOSPC for a write that takes nothing and reports nothing: the device is full).
int write_fully(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Asks the kernel to start writing [offset, offset + size) to the disk now, without
// waiting for it, so that the fsync of the finished file finds little left to do. Only a
// hint: the durability comes from that fsync, and an error here (a file system that
// cannot) changes nothing.
void start_write_back(int fd, std::size_t offset, std::size_t size) noexcept {
#if defined(__linux__)
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)size;
#endif
}

}  // namespace

// A thread that writes the blocks handed to it, one at a time and in the order given.
// After a failed write it writes nothing more and keeps the errno for the owner. The
// thread is started by start(), with the first block; it is a POSIX thread rather than a
// std::thread, whose start allocates, so that the writing itself allocates nothing.
class AtomicOutputFile::BlockWriter {
 public:
  explicit BlockWriter(int fd) noexcept : fd_(fd) {}
  ~BlockWriter() {
    if (!started_) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    ::pthread_join(thread_, nullptr);
  }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  bool started() const noexcept { return started_; }

  // Starts the thread; false when none can be had.
  bool start() noexcept {
    // The thread starts with the signal mask of its creator: the termination signals
    // blocked, so that they are taken by the main thread alone (which blocks them itself
    // around the rename).
    const SignalsBlocked blocked;
    started_ = ::pthread_create(&thread_, nullptr, &BlockWriter::thread_main, this) == 0;
    return started_;
  }

  // Waits until the block handed over before is written; the errno of the first failed
  // write, or 0.
  int wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return block_ == nullptr; });
    return error_;
  }

  // Hands over the block [data, data + size), which starts `offset` bytes into the file;
  // the caller has waited for the one before and leaves this one alone until the next
  // wait() has returned.
  void hand_over(const char* data, std::size_t size, std::size_t offset) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      block_ = data;
      size_ = size;
      offset_ = offset;
    }
    changed_.notify_all();
  }

 private:
  static void* thread_main(void* writer) {
    static_cast<BlockWriter*>(writer)->run();
    return nullptr;
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return block_ != nullptr || stopping_; });
      if (block_ == nullptr) return;
      const char* const data = block_;
      const std::size_t size = size_;
      const std::size_t offset = offset_;
      const bool failed_before = error_ != 0;
      lock.unlock();
      int error = 0;
      if (!failed_before) {
        error = write_fully(fd_, data, size);
        if (error == 0) {
          // The write-back of the blocks written since the last start, every
          // kWriteBackBytes: started for each block it holds up the writer (1 MiB is
          // one request of the disk's), and the loop with it.
          if (offset + size - written_back_ >= kWriteBackBytes) {
            start_write_back(fd_, written_back_, offset + size - written_back_);
            written_back_ = offset + size;
          }
        }
      }
      lock.lock();
      if (error_ == 0) error_ = error;
      block_ = nullptr;
      changed_.notify_all();
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const char* block_ = nullptr;  // the block to write, null when there is none
  std::size_t size_ = 0;
  std::size_t offset_ = 0;
  std::size_t written_back_ = 0;  // the file's bytes whose write-back was started
  static constexpr std::size_t kWriteBackBytes = std::size_t{16} << 20;  // measured best
  int error_ = 0;
  bool stopping_ = false;
  bool started_ = false;
  pthread_t thread_{};
};

AtomicOutputFile::AtomicOutputFile(std::filesystem::path target, std::string display_name,
                                   BufferWriting writing)
    : file_(std::move(target), std::move(display_name)),
      buffer_(new (std::nothrow) char[kBufferSize]),
      writing_(writing) {
  if (buffer_ == nullptr) throw out_of_memory_error(file_.name(), "the output buffer", kBufferSize);
  // Its memory is had here, so that the writing itself allocates nothing.
  prepare_writer();
}

// The block writer stops before the file is closed or removed.
AtomicOutputFile::~AtomicOutputFile() {
  writer_.reset();
}

void AtomicOutputFile::reserve_room(std::size_t total_bytes) noexcept {
#if defined(__linux__)
  // Writes into blocks allocated ahead take the file system's cheaper path: no delayed
  // allocation to reserve and account for every page (a tenth of the writer's time for a
  // result of 344 MB). KEEP_SIZE: the blocks lie beyond the end until the bytes come.
  const int fd = file_.descriptor();
  if (fd >= 0 && total_bytes > 0) {
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(total_bytes));
  }
#else
  (void)total_bytes;
#endif
}

void AtomicOutputFile::write(std::string_view bytes) {
  if (bytes.size() > kBufferSize - used_) {
    flush();
    if (bytes.size() > kBufferSize) {
      settle_writer();
      write_all(bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

char* AtomicOutputFile::reserve(std::size_t count) {
  if (count > kBufferSize - used_) flush();
  return buffer_.get() + used_;
}

bool AtomicOutputFile::prepare_writer() noexcept {
  if (writing_ != BufferWriting::kBehind) return false;
  const int fd = file_.descriptor();
  if (fd < 0) return false;
  spare_.reset(new (std::nothrow) char[kBufferSize]);
  if (spare_ == nullptr) return false;
  try {
    writer_ = std::make_unique<BlockWriter>(fd);
  } catch (const std::bad_alloc&) {
    spare_.reset();
    return false;
  }
  return true;
}

// The thread is started with the first full buffer: the small result of a short run is
// written without one. Without a thread to be had, the file is written inline.
void AtomicOutputFile::flush() {
  if (writer_ != nullptr && (writer_->started() || writer_->start())) {
    settle_writer();
    const off_t offset = ::lseek(file_.descriptor(), 0, SEEK_CUR);
    writer_->hand_over(buffer_.get(), used_, offset < 0 ? 0 : static_cast<std::size_t>(offset));
    std::swap(buffer_, spare_);
    used_ = 0;
    return;
  }
  writer_.reset();
  write_all(buffer_.get(), used_);
  used_ = 0;
}

void AtomicOutputFile::settle_writer() {
  if (writer_ == nullptr || !writer_->started()) return;
  const int error = writer_->wait();
  if (error != 0) throw write_error(file_.name(), error);
}

void AtomicOutputFile::write_all(const char* data, std::size_t size) {
  const int fd = file_.descriptor();
  if (fd < 0) throw write_error(file_.name(), EBADF);
  const int error = write_fully(fd, data, size);
  if (error != 0) throw write_error(file_.name(), error);
}

void AtomicOutputFile::commit() {
  try {
    settle_writer();
    write_all(buffer_.get(), used_);
  } catch (...) {
    writer_.reset();
    file_.discard();
    throw;
  }
  used_ = 0;
  // Every block is written: the thread ends before the file is synced and renamed.
  writer_.reset();
  file_.commit();
}

}  // namespace no2avk::io
