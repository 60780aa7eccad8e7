#include "netcdf/netcdf_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.hpp"
#include "netcdf/netcdf_writer.hpp"
#include "run/result_file.hpp"
#include "time/epoch_days.hpp"

namespace no2avk::run {
namespace {

constexpr std::size_t kLayoutImageBytes = std::size_t{1} << 20;
// The in-memory file grows by at least this much at a time: a megabyte, and 32 bytes a
// measurement, more than a measurement takes once compressed (22 bytes for the 500,000 of
// the benchmark), so that the file grows once or twice.
constexpr std::size_t kImageGrowthBytes = std::size_t{1} << 20;
constexpr std::size_t kImageBytesPerMeasurement = 32;

}  // namespace

NetcdfWriter::NetcdfWriter(const std::filesystem::path& dir, const RUN_PARAMS& params,
                           std::int32_t measurements_, const NetcdfRunInfo& info)
    : nc(netcdf_library()),
      temp(dir / NETCDF_RESULT_FILE, NETCDF_RESULT_FILE),
      measurements(static_cast<std::size_t>(std::max<std::int32_t>(measurements_, 0))),
      chunk_length(std::clamp<std::size_t>(measurements, 1, kNetcdfChunkLength)),
      file_positions(info.file_positions),
      image(nc.hdf5, name, make_layout(params, info), kNetcdfVariables,
            kImageGrowthBytes + measurements * kImageBytesPerMeasurement),
      chunks(std::in_place, nc.zlib, nc.isal, name, chunk_length, kNetcdfVariables,
             kNetcdfDeflateLevel, image) {
  point_at_filling_block();
}

NetcdfWriter::~NetcdfWriter() = default;

// The library builds the file's layout in memory: dimensions, variables, attributes and
// the values fixed for the run; the program's chunks of the per-measurement variables go
// into it later, and close() writes it to the temporary file as the text result is
// written, with the same reports and the same replacement. The library never sees a
// failing disk: after a failed write it could not be closed cleanly.
std::vector<unsigned char> NetcdfWriter::make_layout(const RUN_PARAMS& params,
                                                     const NetcdfRunInfo& info) {
  errno = 0;
  check(nc.create_mem(NETCDF_RESULT_FILE, NC_NETCDF4, kLayoutImageBytes, &ncid));
  NC_memio layout{};
  try {
    define_file(params, info);
    write_fixed(params, info);
  } catch (...) {
    nc.close_memio(ncid, &layout);
    std::free(layout.memory);
    throw;
  }
  const int status = nc.close_memio(ncid, &layout);
  const std::unique_ptr<void, decltype(&std::free)> owned(layout.memory, &std::free);
  check(status);
  const auto* bytes = static_cast<const unsigned char*>(layout.memory);
  return {bytes, bytes + layout.size};
}

void NetcdfWriter::check(int status) const {
  if (status == NC_NOERR) return;
  const int error = errno;
  if (is_write_errno(error)) throw io::write_error(name, error);
  throw io::FileError(name, 0, std::string("cannot write (") + nc.strerror(status) + ")");
}

void NetcdfWriter::take(const record::MeasurementRecord& record) {
  const std::size_t i = filled;
  times[i] = time::DAYS_SINCE_1970(record.year, record.frac_day);
  years[i] = result_year_shown(record.year) ? record.year : kNetcdfYearFill;
  days[i] = record.frac_day;
  twilights[i] = static_cast<signed char>(record.table);
  local_times[i] = record.local_time;
  albedos[i] = record.albedo;
  const std::size_t taken = written + i;
  // Its position in the time file, counted from 1 like the data lines of the text result.
  measurement_numbers[i] = static_cast<std::int32_t>(
      (file_positions.empty() ? taken : std::size_t{file_positions[taken]}) + 1);
  solar_zeniths[i] = static_cast<float>(record.solar_zenith_angle);
  std::copy(record.profile.begin(), record.profile.end(),
            tile.begin() + static_cast<std::ptrdiff_t>((i % kTileLength) * kNetcdfLevels));
  if (i % kTileLength == kTileLength - 1) store_tile(i + 1);
  if (++filled == chunk_length) flush_block();
}

void NetcdfWriter::point_at_filling_block() {
  times = chunks->filling<double>(kTimeVariable);
  years = chunks->filling<int>(kYearVariable);
  days = chunks->filling<double>(kDayVariable);
  kernels = chunks->filling<float>(kAvkVariable);
  twilights = chunks->filling<signed char>(kTwilightVariable);
  local_times = chunks->filling<double>(kLocalTimeVariable);
  albedos = chunks->filling<double>(kAlbedoVariable);
  measurement_numbers = chunks->filling<std::int32_t>(kMeasurementVariable);
  solar_zeniths = chunks->filling<float>(kSolarZenithVariable);
}

// The kernels are gathered level-major, so that each level's run of values reaches the
// library in one piece, as its chunks hold it. The profiles of a tile of measurements are
// turned over together: spreading each profile over the levels at once touched sixty
// cache lines a chunk apart for one value each and took a sixth of the run.
void NetcdfWriter::store_tile(std::size_t end) {
  const std::size_t first = (end - 1) / kTileLength * kTileLength;
  for (std::size_t k = 0; k < kNetcdfLevels; ++k) {
    float* level = kernels + k * chunk_length;
    for (std::size_t i = first; i < end; ++i) level[i] = tile[(i - first) * kNetcdfLevels + k];
  }
}

// The block goes to the threads that make its chunks; the next one is filled meanwhile.
void NetcdfWriter::flush_block() {
  if (filled == 0) return;
  if (filled % kTileLength != 0) store_tile(filled);
  chunks->submit(written, filled);
  point_at_filling_block();
  written += filled;
  filled = 0;
}

void NetcdfWriter::close() {
  flush_block();
  chunks->finish();
  // The blocks and the threads' buffers (some 20 MB for a long run) go before the image is
  // copied out, the moment of the run's peak of memory.
  chunks.reset();
  const std::vector<unsigned char> file = image.close();
  temp.write(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  temp.commit();
}

NetcdfResultFile::NetcdfResultFile(const std::filesystem::path& dir, const RUN_PARAMS& params,
                                   std::int32_t measurements, const NetcdfRunInfo& info)
    : writer_(std::make_unique<NetcdfWriter>(dir, params, measurements, info)) {}

NetcdfResultFile::~NetcdfResultFile() = default;

void NetcdfResultFile::take(const record::MeasurementRecord& record) {
  writer_->take(record);
}

void NetcdfResultFile::close() {
  writer_->close();
}

}  // namespace no2avk::run
