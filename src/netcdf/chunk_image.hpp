#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "netcdf/netcdf_library.hpp"
#include "netcdf/result_chunks.hpp"

namespace no2avk::run {

// A netCDF-4 file (an HDF5 file) in memory, opened by HDF5 to take the chunks of its
// per-measurement variables as they are made: each goes in as it is, HDF5's filters left
// out (the chunk has been through them). HDF5 works on a copy of the image the netCDF
// library made and never touches the disk.
class ChunkImage final : public ChunkSink {
 public:
  // Opens a copy of `image`, in which `variables` are chunked variables; room is made
  // for `expected_bytes` more at a time. Throws io::FileError naming `result_name` when
  // HDF5 refuses a step, here and below.
  ChunkImage(const Hdf5Library& h5, std::string result_name, std::span<const unsigned char> image,
             std::span<const ChunkedVariable> variables, std::size_t expected_bytes);
  ~ChunkImage();
  ChunkImage(const ChunkImage&) = delete;
  ChunkImage& operator=(const ChunkImage&) = delete;

  void put(const CompressedChunk& chunk, std::span<const unsigned char> bytes) override;

  // The file as it now stands; the image is closed.
  std::vector<unsigned char> close();

 private:
  void require(bool done, const char* step) const;
  void close_all() noexcept;

  const Hdf5Library& h5_;
  std::string name_;
  hid_t file_ = -1;
  std::vector<hid_t> datasets_;  // one per variable
};

}  // namespace no2avk::run
