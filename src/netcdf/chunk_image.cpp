#include "netcdf/chunk_image.hpp"

#include <array>
#include <utility>

#include "io/error.hpp"

namespace no2avk::netcdf {
namespace {

// The name the image is opened under. Given an image, HDF5's in-memory driver still tries
// to open the name on disk, for reading and writing, and refuses to go on when it can: a
// name whose parent is not a directory can never be opened, and nothing is touched.
constexpr const char* kImageName = "/dev/null/no2_avk_output.nc";

}  // namespace

ChunkImage::ChunkImage(std::string result_name, std::span<const unsigned char> image,
                       std::span<const ChunkedVariable> variables, std::size_t expected_bytes)
    : name_(std::move(result_name)) {
  datasets_.reserve(variables.size());
  const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
  require(access >= 0, "creating the file access properties");
  // No backing store: the file stays in memory. HDF5 copies the image.
  const bool opened =
      H5Pset_fapl_core(access, expected_bytes, 0) >= 0 &&
      H5Pset_file_image(access, const_cast<unsigned char*>(image.data()), image.size()) >= 0 &&
      (file_ = H5Fopen(kImageName, H5F_ACC_RDWR, access)) >= 0;
  H5Pclose(access);
  require(opened, "opening the file image");
  for (const ChunkedVariable& variable : variables) {
    const hid_t dataset = H5Dopen2(file_, variable.name, H5P_DEFAULT);
    if (dataset < 0) close_all();
    require(dataset >= 0, "opening a variable");
    datasets_.push_back(dataset);
  }
}

ChunkImage::~ChunkImage() {
  close_all();
}

void ChunkImage::require(bool done, const char* step) const {
  if (!done) throw io::FileError(name_, 0, std::string("cannot write (HDF5: ") + step + " failed)");
}

void ChunkImage::close_all() noexcept {
  for (const hid_t dataset : datasets_) {
    if (dataset >= 0) H5Dclose(dataset);
  }
  datasets_.clear();
  if (file_ >= 0) H5Fclose(std::exchange(file_, -1));
}

void ChunkImage::put(const CompressedChunk& chunk, std::span<const unsigned char> bytes) {
  const std::array<hsize_t, 2> offset{chunk.first, chunk.level};
  require(H5Dwrite_chunk(datasets_[chunk.variable], H5P_DEFAULT, 0, offset.data(), bytes.size(),
                         bytes.data()) >= 0,
          "writing a chunk");
}

std::vector<unsigned char> ChunkImage::close() {
  bool closed = true;
  for (const hid_t dataset : datasets_) closed = H5Dclose(dataset) >= 0 && closed;
  datasets_.clear();
  require(closed, "closing a variable");
  require(H5Fflush(file_, H5F_SCOPE_GLOBAL) >= 0, "flushing the file image");
  const ssize_t size = H5Fget_file_image(file_, nullptr, 0);
  require(size > 0, "measuring the file image");
  std::vector<unsigned char> result(static_cast<std::size_t>(size));
  require(H5Fget_file_image(file_, result.data(), result.size()) == size, "copying the file image");
  require(H5Fclose(std::exchange(file_, -1)) >= 0, "closing the file image");
  return result;
}

}  // namespace no2avk::netcdf
