/*
 * Stores chunks that are already compressed in the datasets of an open HDF5 file, and computes the
 * checksum of HDF5 metadata. The constructor opens one dataset per variable in the order given,
 * which put() relies on when it indexes them by chunk.variable. close() reports a failed step as
 * an exception, while close_all() ignores failures, for the destructor and a constructor that
 * gives up. The checksum functions share no state with the class and work on bytes in memory.
 */
#include "netcdf/chunk_image.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "io/error.hpp"

namespace no2avk::netcdf {

ChunkImage::ChunkImage(std::string result_name, const std::filesystem::path& path,
                       std::span<const ChunkedVariable> variables)
    : name_(std::move(result_name)) {
  datasets_.reserve(variables.size());
  errno = 0;
  file_ = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  require(file_ >= 0, "opening the file");
  for (const ChunkedVariable& variable : variables) {
    const hid_t dataset = H5Dopen2(file_, variable.name, H5P_DEFAULT);
    // The destructor will not run when the constructor throws, so what is open is closed here.
    if (dataset < 0) close_all();
    require(dataset >= 0, "opening a variable");
    datasets_.push_back(dataset);
  }
}

ChunkImage::~ChunkImage() {
  close_all();
}

// HDF5 says only that a step failed; the system call that failed leaves its errno, which
// every step clears first: a refused write is reported as the text result reports it,
// a failed allocation as out of memory.
void ChunkImage::require(bool done, const char* step) const {
  if (done) return;
  const int error = errno;
  if (error == ENOMEM) throw io::out_of_memory_error(name_, "the result's chunks", 0);
  if (error == ENOSPC || error == EFBIG || error == EDQUOT || error == EIO) {
    throw io::write_error(name_, error);
  }
  throw io::FileError(name_, 0, std::string("cannot write (HDF5: ") + step + " failed)");
}

void ChunkImage::close_all() noexcept {
  for (const hid_t dataset : datasets_) {
    if (dataset >= 0) H5Dclose(dataset);
  }
  datasets_.clear();
  if (file_ >= 0) H5Fclose(std::exchange(file_, -1));
}

void ChunkImage::put(const CompressedChunk& chunk, std::span<const unsigned char> bytes) {
  // A one-dimensional dataset uses just the first offset.
  const std::array<hsize_t, 2> offset{chunk.first, chunk.level};
  errno = 0;
  require(H5Dwrite_chunk(datasets_[chunk.variable], H5P_DEFAULT, 0, offset.data(), bytes.size(),
                         bytes.data()) >= 0,
          "writing a chunk");
}

void ChunkImage::close() {
  errno = 0;
  bool closed = true;
  // H5Dclose stands before the &&, so the remaining datasets are closed even after one fails.
  for (const hid_t dataset : datasets_) closed = H5Dclose(dataset) >= 0 && closed;
  // Emptied before require() can throw, so the destructor does not close them again.
  datasets_.clear();
  require(closed, "closing a variable");
  require(H5Fflush(file_, H5F_SCOPE_GLOBAL) >= 0, "flushing the file");
  require(H5Fclose(std::exchange(file_, -1)) >= 0, "closing the file");
}

std::uint32_t hdf5_metadata_checksum(std::span<const unsigned char> bytes) {
  const auto rotate = [](std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); };
  std::uint32_t a = 0xdeadbeef + static_cast<std::uint32_t>(bytes.size());
  std::uint32_t b = a, c = a;
  const auto word = [&bytes](std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    // Builds the word lowest byte first whatever the host's order: bytes 01 02 give 0x0201.
    for (std::size_t i = 0; i < count; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
  };
  std::size_t at = 0;
  std::size_t left = bytes.size();
  // Stops with 1 to 12 bytes left for the final mixing: 44 bytes take three rounds (44, 32, 20)
  // and leave 8, which fill the words added to a and b.
  while (left > 12) {
    a += word(at, 4);
    b += word(at + 4, 4);
    c += word(at + 8, 4);
    a -= c, a ^= rotate(c, 4), c += b;
    b -= a, b ^= rotate(a, 6), a += c;
    c -= b, c ^= rotate(b, 8), b += a;
    a -= c, a ^= rotate(c, 16), c += b;
    b -= a, b ^= rotate(a, 19), a += c;
    c -= b, c ^= rotate(b, 4), b += a;
    at += 12;
    left -= 12;
  }
  // True only for empty input, which gives 0xdeadbeef.
  if (left == 0) return c;
  a += word(at, std::min<std::size_t>(left, 4));
  if (left > 4) b += word(at + 4, std::min<std::size_t>(left - 4, 4));
  if (left > 8) c += word(at + 8, left - 8);
  c ^= b, c -= rotate(b, 14);
  a ^= c, a -= rotate(c, 11);
  b ^= a, b -= rotate(a, 25);
  c ^= b, c -= rotate(b, 16);
  a ^= c, a -= rotate(c, 4);
  b ^= a, b -= rotate(a, 14);
  c ^= b, c -= rotate(b, 24);
  return c;
}

// The checksum is made over the superblock as it is: signature, versions, sizes and flags
// (12 bytes), then four addresses.
void reseal_superblock(std::vector<unsigned char>& image) {
  constexpr std::size_t kVersion = 8, kSizeOfOffsets = 9;
  if (image.size() < 12 || image[kVersion] < 2) return;
  // With 8-byte addresses 12 + 4 * 8 = 44 bytes are checked and the checksum fills bytes 44 to 47,
  // so the image needs at least 48.
  const std::size_t checked = 12 + 4 * std::size_t{image[kSizeOfOffsets]};
  if (image.size() < checked + 4) return;
  const std::uint32_t checksum =
      hdf5_metadata_checksum(std::span<const unsigned char>(image).first(checked));
  for (std::size_t i = 0; i < 4; ++i) {
    image[checked + i] = static_cast<unsigned char>(checksum >> (8 * i));
  }
}

}  // namespace no2avk::netcdf
