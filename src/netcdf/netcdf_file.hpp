#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "netcdf/chunk_image.hpp"
#include "netcdf/netcdf_variables.hpp"
#include "netcdf/result_chunks.hpp"
#include "record/measurement_record.hpp"
#include "safety/replacement_file.hpp"

namespace no2avk::netcdf {

inline constexpr const char* NETCDF_RESULT_FILE = "no2_avk_output.nc";

// The result of a run as a NetCDF-4 file following the CF conventions (CF-1.8), for the
// tools of the field (xarray, ncview, Panoply, CDO): dimensions time (one per measurement,
// in file order) and altitude (the 60 levels); the kernel avk(time, altitude) with the
// measurement time as a CF time coordinate, the year and day the text result prints, and
// per measurement the table, local solar time and albedo that decided its profile.
//
// Storage: every per-measurement variable is chunked along time (the kernel one level at
// a time), shuffled and deflated; the kernel is held in 32-bit floats (see
// netcdf_variables.hpp for the measurements behind these choices). The values are
// gathered into blocks of one chunk allocated at construction, so that taking a
// measurement allocates nothing, and each block is compressed on worker threads while
// the next one is filled; its chunks go to the file as they are made, so that the memory
// a run takes does not grow with its result.
//
// Like the text result, the file is written into a temporary file in the working
// directory and renamed over no2_avk_output.nc by close(); until then, and after any
// failure, an existing file is left byte-identical, and a file that is destroyed
// without close() removes its temporary file.
class NetcdfResultFile final : public record::ResultWriter {
 public:
  // Starts the file in `dir` for `measurements` measurements of the run `run`. Throws
  // io::FileError when the temporary file cannot be created or written.
  NetcdfResultFile(const std::filesystem::path& dir, const record::RunDescription& run,
                   std::int32_t measurements);
  NetcdfResultFile(const NetcdfResultFile&) = delete;
  NetcdfResultFile& operator=(const NetcdfResultFile&) = delete;

  // Adds the next measurement; throws io::FileError when the file cannot be written.
  void take(const record::MeasurementRecord& record) override;

  // Writes what is left, closes the file and puts it in place of no2_avk_output.nc.
  // Throws io::FileError on failure, after which the temporary file is gone.
  void close() override;

 private:
  // The buffers of the block being filled, one per variable, of its value type.
  using Buffers = decltype(std::apply(
      [](const auto&... variables) {
        return std::tuple<typename std::remove_cvref_t<decltype(variables)>::value_type*...>{};
      },
      kNetcdfVariables));
  template <NetcdfVariable V>
  ValueOf<V>* buffer() {
    return std::get<V>(buffers_);
  }

  NetcdfResultFile(const std::filesystem::path& dir, const record::RunDescription& run,
                   std::size_t measurements, std::size_t chunk_length);
  void point_at_filling_block();
  std::uint16_t profile_row(const record::MeasurementRecord& record);
  void flush_block();

  std::string name_ = NETCDF_RESULT_FILE;
  io::ReplacementFile temp_;
  std::size_t chunk_length_;
  std::span<const std::uint32_t> file_positions_;  // record::RunDescription::file_positions
  ChunkImage image_;                               // the layout, written first, and then the chunks
  std::optional<ResultChunks> chunks_;             // until close() has handed the last chunks on

  // The block of measurements not yet handed over, starting at measurement `written_`,
  // and where its values go: the kernels as rows of profiles (buffer<kAvkVariable>), the
  // row of each measurement in `rows_of_`.
  std::size_t written_ = 0;
  std::size_t filled_ = 0;
  Buffers buffers_{};
  std::uint16_t* rows_of_ = nullptr;
  // The rows made in the block, and the row of each profile place met in it (kNoRow: none).
  static constexpr std::uint16_t kNoRow = 0xffff;
  static_assert(kNetcdfChunkLength <= kNoRow, "a row of every measurement, and kNoRow");
  std::size_t rows_ = 0;
  std::array<std::uint16_t, record::kProfilePlaces> row_of_place_;
  // Measurements taken between two hand-ons of the chunks made of the block before, which
  // wait in memory until then (ResultChunks::hand_on_made).
  static constexpr std::size_t kHandOnInterval = 128;
};

}  // namespace no2avk::netcdf
