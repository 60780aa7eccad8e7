#pragma once

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "netcdf/result_chunks.hpp"

namespace no2avk::netcdf {

// A netCDF-4 file (an HDF5 file) on disk whose layout has been written, opened by HDF5 to
// take the chunks of its per-measurement variables as they are made: each goes in as it is,
// HDF5's filters left out (the chunk has been through them), and straight to the file, so
// that the memory a run takes does not grow with the size of its result (a file held in
// memory and copied out at the end took twice the file: 266 MiB for a result of 97 MB).
// The file is the temporary file of the result's replacement, which keeps the old result
// until the new one is complete.
class ChunkImage final : public ChunkSink {
 public:
  // Opens `path`, in which `variables` are chunked variables. Throws io::FileError naming
  // `result_name` when HDF5 refuses a step, here and below: "cannot write (<reason>)"
  // when the file system refuses the bytes (a full disk, a file-size limit).
  ChunkImage(std::string result_name, const std::filesystem::path& path,
             std::span<const ChunkedVariable> variables);
  ~ChunkImage();
  ChunkImage(const ChunkImage&) = delete;
  ChunkImage& operator=(const ChunkImage&) = delete;

  void put(const CompressedChunk& chunk, std::span<const unsigned char> bytes) override;

  // Writes what HDF5 still holds (the chunks' index, the superblock) and closes the file.
  void close();

 private:
  void require(bool done, const char* step) const;
  void close_all() noexcept;

  std::string name_;
  hid_t file_ = -1;
  std::vector<hid_t> datasets_;  // one per variable
};

// Jenkins' lookup3 hash (hashlittle, initial value 0): HDF5's checksum of its metadata.
std::uint32_t hdf5_metadata_checksum(std::span<const unsigned char> bytes);

// Makes the superblock of a file image one a reader accepts. The netCDF library makes its
// files with a superblock of version 2, which carries a checksum; HDF5 (1.10) clears the
// superblock's flag "open for writing" in the image it hands out but keeps the checksum
// of the flag set, and every reader then refuses the file. The checksum is made again;
// an image of an older superblock, which has none, is left as it is.
void reseal_superblock(std::vector<unsigned char>& image);

}  // namespace no2avk::netcdf
