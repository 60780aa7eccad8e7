#include "netcdf/chunk_image.hpp"

#include <array>
#include <utility>

#include "io/error.hpp"

namespace no2avk::run {
namespace {

// The name the image is opened under. Given an image, HDF5's in-memory driver still tries
// to open the name on disk, for reading and writing, and refuses to go on when it can: a
// name whose parent is not a directory can never be opened, and nothing is touched.
constexpr const char* kImageName = "/dev/null/no2_avk_output.nc";

}  // namespace

ChunkImage::ChunkImage(const Hdf5Library& h5, std::string result_name,
                       std::span<const unsigned char> image,
                       std::span<const ChunkedVariable> variables, std::size_t expected_bytes)
    : h5_(h5), name_(std::move(result_name)) {
  datasets_.reserve(variables.size());
  const hid_t access = h5_.create_properties(*h5_.file_access_class);
  require(access >= 0, "creating the file access properties");
  // No backing store: the file stays in memory. HDF5 copies the image.
  const bool opened =
      h5_.set_in_memory_driver(access, expected_bytes, 0) >= 0 &&
      h5_.set_file_image(access, const_cast<unsigned char*>(image.data()), image.size()) >= 0 &&
      (file_ = h5_.open_file(kImageName, Hdf5Library::kOpenReadWrite, access)) >= 0;
  h5_.close_properties(access);
  require(opened, "opening the file image");
  for (const ChunkedVariable& variable : variables) {
    const hid_t dataset = h5_.open_dataset(file_, variable.name, Hdf5Library::kDefault);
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
    if (dataset >= 0) h5_.close_dataset(dataset);
  }
  datasets_.clear();
  if (file_ >= 0) h5_.close_file(std::exchange(file_, -1));
}

void ChunkImage::put(const CompressedChunk& chunk, std::span<const unsigned char> bytes) {
  const std::array<hsize_t, 2> offset{chunk.first, chunk.level};
  require(h5_.write_chunk(datasets_[chunk.variable], Hdf5Library::kDefault, 0, offset.data(),
                          bytes.size(), bytes.data()) >= 0,
          "writing a chunk");
}

std::vector<unsigned char> ChunkImage::close() {
  bool closed = true;
  for (const hid_t dataset : datasets_) closed = h5_.close_dataset(dataset) >= 0 && closed;
  datasets_.clear();
  require(closed, "closing a variable");
  require(h5_.flush_file(file_, H5F_SCOPE_GLOBAL) >= 0, "flushing the file image");
  const ssize_t size = h5_.get_file_image(file_, nullptr, 0);
  require(size > 0, "measuring the file image");
  std::vector<unsigned char> result(static_cast<std::size_t>(size));
  require(h5_.get_file_image(file_, result.data(), result.size()) == size,
          "copying the file image");
  require(h5_.close_file(std::exchange(file_, -1)) >= 0, "closing the file image");
  return result;
}

}  // namespace no2avk::run
