#pragma once

#include <zlib.h>

#include <cstddef>
#include <memory>
#include <span>

namespace no2avk::netcdf {

// Who deflates the chunks: ISA-L's deflate (Debian libisal2), at level 1 about five times
// faster than zlib's and its zlib streams as small, or zlib's.
enum class DeflateEngine { kIsal, kZlib };

// The engine this module deflates with: ISA-L where it is built in (this module then needs
// its runtime library; the module built without it, which the program loads where the
// library is missing, deflates with zlib).
DeflateEngine best_deflate_engine() noexcept;

// Deflates whole chunks into zlib streams (zlib header, deflate data, Adler-32), the
// format HDF5's deflate filter reads back: with ISA-L when asked for and built in,
// otherwise with zlib at the same level (default window and memory level, as HDF5's
// filter calls it). One per thread; its buffers are allocated at construction.
class ChunkDeflater {
 public:
  // For inputs of up to `largest_input` bytes at zlib level `level` (1 .. 9; ISA-L, which
  // has levels 0 .. 3, takes 1 for 1 and 2 above). Throws std::bad_alloc when zlib's
  // stream cannot be had.
  ChunkDeflater(DeflateEngine engine, int level, std::size_t largest_input);
  ~ChunkDeflater();
  ChunkDeflater(const ChunkDeflater&) = delete;
  ChunkDeflater& operator=(const ChunkDeflater&) = delete;

  // The stream of `input`, valid until the next call; empty when it could not be made.
  [[nodiscard]] std::span<const unsigned char> deflate(std::span<const unsigned char> input);

  // The most bytes the stream of `input_size` bytes can take.
  [[nodiscard]] std::size_t bound(std::size_t input_size);

  [[nodiscard]] bool uses_isal() const { return isal_ != nullptr; }

 private:
  struct IsalStream;  // where ISA-L is built in

  std::span<const unsigned char> deflate_with_zlib(std::span<const unsigned char> input);
  std::span<const unsigned char> deflate_with_isal(std::span<const unsigned char> input);

  int level_;
  z_stream stream_{};
  std::size_t out_size_ = 0;
  std::unique_ptr<unsigned char[]> out_;
  std::unique_ptr<IsalStream> isal_;
};

}  // namespace no2avk::netcdf
