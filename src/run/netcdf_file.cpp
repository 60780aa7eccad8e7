#include "run/netcdf_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "io/error.hpp"
#include "run/netcdf_writer.hpp"
#include "run/result_file.hpp"
#include "time/epoch_days.hpp"

namespace no2avk::run {
namespace {

constexpr std::size_t kInitialImageBytes = std::size_t{1} << 20;

}  // namespace

NetcdfWriter::NetcdfWriter(const std::filesystem::path& dir, const RUN_PARAMS& params,
                           std::int32_t measurements_, const NetcdfRunInfo& info)
    : nc(netcdf_library()),
      temp(dir / NETCDF_RESULT_FILE, NETCDF_RESULT_FILE),
      measurements(static_cast<std::size_t>(std::max<std::int32_t>(measurements_, 0))),
      chunk_length(std::clamp<std::size_t>(measurements, 1, kNetcdfChunkLength)),
      times(chunk_length),
      days(chunk_length),
      local_times(chunk_length),
      albedos(chunk_length),
      years(chunk_length),
      twilights(chunk_length),
      kernels(chunk_length * kNetcdfLevels) {
  errno = 0;
  // The library builds the file in memory (its compressed size: 16 MB for 500,000
  // measurements of the demo), and close() writes it to the temporary file as the text
  // result is written, with the same reports and the same replacement. The library never
  // sees a failing disk: after a failed write it could not be closed cleanly.
  check(nc.create_mem(NETCDF_RESULT_FILE, NC_NETCDF4, kInitialImageBytes, &ncid));
  try {
    define_file(params, info);
    write_fixed(params);
  } catch (...) {
    NC_memio image{};
    nc.close_memio(ncid, &image);
    std::free(image.memory);
    throw;
  }
}

NetcdfWriter::~NetcdfWriter() {
  if (ncid >= 0) {
    NC_memio image{};
    nc.close_memio(ncid, &image);
    std::free(image.memory);
  }
}

void NetcdfWriter::check(int status) const {
  if (status == NC_NOERR) return;
  const int error = errno;
  if (is_write_errno(error)) throw io::write_error(name, error);
  throw io::FileError(name, 0, std::string("cannot write (") + nc.strerror(status) + ")");
}

void NetcdfWriter::take(const MeasurementRecord& record) {
  const std::size_t i = filled;
  times[i] = time::DAYS_SINCE_1970(record.year, record.frac_day);
  years[i] = result_year_shown(record.year) ? record.year : kNetcdfYearFill;
  days[i] = record.frac_day;
  twilights[i] = static_cast<signed char>(record.table);
  local_times[i] = record.local_time;
  albedos[i] = record.albedo;
  std::copy(record.profile.begin(), record.profile.end(),
            tile.begin() + static_cast<std::ptrdiff_t>((i % kTileLength) * kNetcdfLevels));
  if (i % kTileLength == kTileLength - 1) store_tile(i + 1);
  if (++filled == chunk_length) flush_block();
}

// The kernels are gathered level-major, so that each level's run of values reaches the
// library in one piece, as its chunks hold it. The profiles of a tile of measurements are
// turned over together: spreading each profile over the levels at once touched sixty
// cache lines a chunk apart for one value each and took a sixth of the run.
void NetcdfWriter::store_tile(std::size_t end) {
  const std::size_t first = (end - 1) / kTileLength * kTileLength;
  for (std::size_t k = 0; k < kNetcdfLevels; ++k) {
    float* level = kernels.data() + k * chunk_length;
    for (std::size_t i = first; i < end; ++i) level[i] = tile[(i - first) * kNetcdfLevels + k];
  }
}

// Each variable's part of the block is one whole chunk (the last one maybe shorter),
// written in one call, so that the library compresses each chunk once.
void NetcdfWriter::flush_block() {
  if (filled == 0) return;
  if (filled % kTileLength != 0) store_tile(filled);
  errno = 0;
  const std::array<std::size_t, 2> start{written, 0};
  const std::array<std::size_t, 2> count{filled, kNetcdfLevels};
  check(nc.put_vara_double(ncid, time_var, start.data(), count.data(), times.data()));
  check(nc.put_vara_int(ncid, year_var, start.data(), count.data(), years.data()));
  check(nc.put_vara_double(ncid, day_var, start.data(), count.data(), days.data()));
  for (std::size_t k = 0; k < kNetcdfLevels; ++k) {
    const std::array<std::size_t, 2> level_start{written, k};
    const std::array<std::size_t, 2> level_count{filled, 1};
    check(nc.put_vara_float(ncid, avk_var, level_start.data(), level_count.data(),
                            kernels.data() + k * chunk_length));
  }
  check(nc.put_vara_schar(ncid, twilight_var, start.data(), count.data(), twilights.data()));
  check(nc.put_vara_double(ncid, local_time_var, start.data(), count.data(), local_times.data()));
  check(nc.put_vara_double(ncid, albedo_var, start.data(), count.data(), albedos.data()));
  written += filled;
  filled = 0;
}

void NetcdfWriter::close() {
  flush_block();
  errno = 0;
  const int id = ncid;
  ncid = -1;
  NC_memio image{};
  const int status = nc.close_memio(id, &image);
  const std::unique_ptr<void, decltype(&std::free)> owned(image.memory, &std::free);
  check(status);
  temp.write(std::string_view(static_cast<const char*>(image.memory), image.size));
  temp.commit();
}

NetcdfResultFile::NetcdfResultFile(const std::filesystem::path& dir, const RUN_PARAMS& params,
                                   std::int32_t measurements, const NetcdfRunInfo& info)
    : writer_(std::make_unique<NetcdfWriter>(dir, params, measurements, info)) {}

NetcdfResultFile::~NetcdfResultFile() = default;

void NetcdfResultFile::take(const MeasurementRecord& record) {
  writer_->take(record);
}

void NetcdfResultFile::close() {
  writer_->close();
}

}  // namespace no2avk::run
