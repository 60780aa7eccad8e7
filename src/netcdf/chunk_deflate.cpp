/*
 * Compresses one chunk at a time into a zlib stream held in a buffer the object owns. Where the
 * ISA-L state exists it is tried first, and an empty result sends the same input to zlib. Both
 * engines write from the start of that one buffer, so a call overwrites the stream returned before
 * it. The zlib state is started once and reset after each use.
 */
#include "netcdf/chunk_deflate.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

#ifdef NO2AVK_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace no2avk::netcdf {

#ifdef NO2AVK_HAVE_ISAL
namespace {

// Large enough for either level that isal_level() returns, so one buffer serves both.
constexpr std::size_t kIsalWorkBytes = std::max(ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT);

// ISA-L's levels: 1 is its fast one, 2 and 3 search harder.
std::uint32_t isal_level(int zlib_level) {
  return zlib_level <= 1 ? 1u : 2u;
}

}  // namespace

struct ChunkDeflater::IsalStream {
  isal_zstream stream{};
  std::unique_ptr<unsigned char[]> work =
      std::make_unique_for_overwrite<unsigned char[]>(kIsalWorkBytes);
};

DeflateEngine best_deflate_engine() noexcept {
  return DeflateEngine::kIsal;
}
#else
// Empty but complete, so that the unique_ptr member can be destroyed; isal_ stays null in this
// build.
struct ChunkDeflater::IsalStream {};

DeflateEngine best_deflate_engine() noexcept {
  return DeflateEngine::kZlib;
}
#endif

ChunkDeflater::ChunkDeflater(DeflateEngine engine, int level, std::size_t largest_input)
    : level_(level) {
  // zlib's stream points back at itself: it is started where it stays, and kept for
  // the chunks ISA-L cannot take.
  if (deflateInit(&stream_, level_) != Z_OK) throw std::bad_alloc();
  // The destructor does not run when the constructor throws, so a failed allocation must end
  // zlib's stream here.
  try {
    out_size_ = bound(largest_input);
    out_ = std::make_unique_for_overwrite<unsigned char[]>(out_size_);
    if (engine == DeflateEngine::kIsal && best_deflate_engine() == DeflateEngine::kIsal) {
      isal_ = std::make_unique<IsalStream>();
    }
  } catch (...) {
    deflateEnd(&stream_);
    throw;
  }
}

ChunkDeflater::~ChunkDeflater() {
  deflateEnd(&stream_);
}

std::size_t ChunkDeflater::bound(std::size_t input_size) {
  return deflateBound(&stream_, static_cast<uLong>(input_size));
}

std::span<const unsigned char> ChunkDeflater::deflate(std::span<const unsigned char> input) {
  if (isal_ != nullptr) {
    const std::span<const unsigned char> stream = deflate_with_isal(input);
    // Empty can only mean failure: even for empty input a zlib stream has its header and checksum.
    if (!stream.empty()) return stream;
  }
  return deflate_with_zlib(input);
}

std::span<const unsigned char> ChunkDeflater::deflate_with_zlib(
    std::span<const unsigned char> input) {
  stream_.next_in = const_cast<unsigned char*>(input.data());
  stream_.avail_in = static_cast<uInt>(input.size());
  stream_.next_out = out_.get();
  stream_.avail_out = static_cast<uInt>(out_size_);
  // The output has room for deflateBound's worst case: one call ends the stream.
  const bool ended = ::deflate(&stream_, Z_FINISH) == Z_STREAM_END;
  // Read before the reset, which zeroes it. The reset runs even after a failed call, so that the
  // next chunk starts afresh.
  const std::size_t size = stream_.total_out;
  const bool reset = deflateReset(&stream_) == Z_OK;
  if (!ended || !reset) return {};
  return {out_.get(), size};
}

// A stream that would not fit zlib's worst-case bound is left to zlib (empty result).
std::span<const unsigned char> ChunkDeflater::deflate_with_isal(
    [[maybe_unused]] std::span<const unsigned char> input) {
#ifdef NO2AVK_HAVE_ISAL
  isal_zstream& stream = isal_->stream;
  // Puts the defaults back, level and level buffer included, so the settings below must follow it.
  isal_deflate_stateless_init(&stream);
  stream.level = isal_level(level_);
  stream.level_buf = isal_->work.get();
  stream.level_buf_size = static_cast<std::uint32_t>(kIsalWorkBytes);
  stream.gzip_flag = IGZIP_ZLIB;
  stream.end_of_stream = 1;
  stream.flush = NO_FLUSH;
  stream.next_in = const_cast<unsigned char*>(input.data());
  stream.avail_in = static_cast<std::uint32_t>(input.size());
  stream.next_out = out_.get();
  stream.avail_out = static_cast<std::uint32_t>(out_size_);
  if (isal_deflate_stateless(&stream) != COMP_OK) return {};
  return {out_.get(), stream.total_out};
#else
  return {};
#endif
}

}  // namespace no2avk::netcdf
