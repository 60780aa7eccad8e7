#include "netcdf/netcdf_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <span>
#include <string_view>

#include "io/error.hpp"
#include "netcdf/netcdf_layout.hpp"
#include "time/epoch_days.hpp"

namespace no2avk::netcdf {
namespace {

// The measurement times that a 64-bit count of nanoseconds since 1970 holds (numpy's
// datetime64[ns], to which xarray decodes the time coordinate): 1677-09-22 to 2262-04-11,
// within a second. A time outside them is written as the fill value, which xarray decodes
// as NaT; the year and the day of the measurement are there as read.
constexpr double kLargestNanosecondDays = 9223372036.0 / 86400.0;

double time_or_fill(std::int32_t year, double frac_day) {
  const double days = time::DAYS_SINCE_1970(year, frac_day);
  return std::abs(days) < kLargestNanosecondDays ? days : kVariable<kTimeVariable>.fill;
}

std::size_t count_of(std::int32_t measurements) {
  return static_cast<std::size_t>(std::max<std::int32_t>(measurements, 0));
}

// Writes the layout into the temporary file, for HDF5 to open by its name.
const std::filesystem::path& with_layout(const io::ReplacementFile& temp,
                                         std::span<const unsigned char> layout) {
  const auto* data = reinterpret_cast<const char*>(layout.data());
  for (std::size_t left = layout.size(); left > 0;) {
    const ssize_t written = ::write(temp.descriptor(), data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw io::write_error(temp.name(), errno);
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return temp.temporary_path();
}

}  // namespace

NetcdfResultFile::NetcdfResultFile(const std::filesystem::path& dir,
                                   const record::RunDescription& run, std::int32_t measurements)
    : NetcdfResultFile(dir, run, count_of(measurements),
                       std::clamp<std::size_t>(count_of(measurements), 1, kNetcdfChunkLength)) {}

// The temporary file first (a directory that takes no file fails the run before any work),
// then the layout written into it, then the chunks that go into it.
NetcdfResultFile::NetcdfResultFile(const std::filesystem::path& dir,
                                   const record::RunDescription& run, std::size_t measurements,
                                   std::size_t chunk_length)
    : temp_(dir / NETCDF_RESULT_FILE, NETCDF_RESULT_FILE),
      chunk_length_(chunk_length),
      file_positions_(run.file_positions),
      image_(name_, with_layout(temp_, make_layout_image(name_, run, measurements, chunk_length)),
             kNetcdfStorage),
      chunks_(std::in_place, name_, chunk_length, kNetcdfStorage, kNetcdfDeflateLevel, image_) {
  point_at_filling_block();
}

void NetcdfResultFile::take(const record::MeasurementRecord& record) {
  const std::size_t i = filled_;
  buffer<kTimeVariable>()[i] = time_or_fill(record.year, record.frac_day);
  buffer<kYearVariable>()[i] =
      record::result_year_shown(record.year) ? record.year : kVariable<kYearVariable>.fill;
  buffer<kDayVariable>()[i] = record.frac_day;
  buffer<kTwilightVariable>()[i] = static_cast<ValueOf<kTwilightVariable>>(record.table);
  buffer<kLocalTimeVariable>()[i] = record.local_time;
  buffer<kAlbedoVariable>()[i] = record.albedo;
  buffer<kSolarZenithVariable>()[i] =
      static_cast<ValueOf<kSolarZenithVariable>>(record.solar_zenith_angle);
  const std::size_t taken = written_ + i;
  // Its position in the time file, counted from 1 like the data lines of the text result.
  buffer<kMeasurementVariable>()[i] = static_cast<ValueOf<kMeasurementVariable>>(
      (file_positions_.empty() ? taken : std::size_t{file_positions_[taken]}) + 1);
  rows_of_[i] = profile_row(record);
  if (++filled_ == chunk_length_) {
    flush_block();
  } else if (filled_ % kHandOnInterval == 0) {
    chunks_->hand_on_made();
  }
}

void NetcdfResultFile::point_at_filling_block() {
  [this]<std::size_t... V>(std::index_sequence<V...>) {
    ((std::get<V>(buffers_) = chunks_->filling<ValueOf<static_cast<NetcdfVariable>(V)>>(V)), ...);
  }
  (std::make_index_sequence<kNetcdfVariableCount>{});
  static_assert(kVariable<kAvkVariable>.in_rows);
  rows_of_ = chunks_->filling_rows_of(kAvkVariable);
  rows_ = 0;
  row_of_place_.fill(kNoRow);
}

// The row of the block that holds the record's profile: the row made for its place earlier
// in the block, unless the profile is fresh (it may differ from what the place held before,
// which the measurements of that row keep), and otherwise a new one.
std::uint16_t NetcdfResultFile::profile_row(const record::MeasurementRecord& record) {
  std::uint16_t& row = row_of_place_[record.profile_place];
  if (record.profile_fresh || row == kNoRow) {
    row = static_cast<std::uint16_t>(rows_++);
    std::copy(record.profile.begin(), record.profile.end(),
              buffer<kAvkVariable>() + std::size_t{row} * kNetcdfLevels);
  }
  return row;
}

// The block goes to the threads that make its chunks; the next one is filled meanwhile.
void NetcdfResultFile::flush_block() {
  if (filled_ == 0) return;
  chunks_->submit(written_, filled_);
  point_at_filling_block();
  written_ += filled_;
  filled_ = 0;
}

void NetcdfResultFile::close() {
  flush_block();
  chunks_->finish();
  // The blocks and the threads' buffers go before the file is closed.
  chunks_.reset();
  image_.close();
  temp_.commit();
}

}  // namespace no2avk::netcdf
