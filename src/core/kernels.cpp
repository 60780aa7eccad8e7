/*
 * Serves kernel profiles to callers that hold their times and results in arrays. A request passes
 * through checks of array lengths, site and wavelength, latitude nodes and albedo, and then the
 * measurement loop hands its records to a sink that fills the caller's arrays. The tables can be
 * loaded once and shared by many calls, or loaded for a single site by the overload that takes a
 * directory. All refusals come before the loop starts, so a refused call leaves the output arrays
 * as they were.
 */
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "core/measurement_loop.hpp"
#include "core/no2avk.hpp"
#include "core/reference_data.hpp"
#include "refdata/avk_tables.hpp"

namespace no2avk {
namespace {

// The results of the loop, each record into the caller's arrays at the next index.
class ArraySink final : public record::MeasurementSink {
 public:
  explicit ArraySink(const KernelArrays& out) noexcept : out_(out) {}

  // Relies on the loop handing over records in the order of the times, and on check_lengths, since
  // nothing here tests a bound. Record i fills the kernel values from i * kLevels on. An empty
  // optional array means that the caller does not want that result.
  void take(const record::MeasurementRecord& record) override {
    std::copy(record.profile.begin(), record.profile.end(),
              out_.kernels.begin() + static_cast<std::ptrdiff_t>(next_ * kLevels));
    if (!out_.tables.empty()) out_.tables[next_] = static_cast<std::int8_t>(record.table);
    if (!out_.local_times.empty()) out_.local_times[next_] = record.local_time;
    if (!out_.albedos.empty()) out_.albedos[next_] = record.albedo;
    ++next_;
  }

 private:
  // A reference to the caller's arrays, which must outlive the sink; Kernels keeps the sink within
  // one call.
  const KernelArrays& out_;
  std::size_t next_ = 0;
};

[[noreturn]] void refuse(const std::string& what) {
  throw std::invalid_argument("no2avk::Kernels: " + what);
}

// The kernel array must have exactly n * kLevels values, while the other three may be empty or
// hold n. ArraySink writes without further tests on the strength of this.
void check_lengths(std::span<const double> years, std::span<const double> frac_days,
                   const KernelArrays& out) {
  const std::size_t n = years.size();
  const std::string count = std::to_string(n);
  if (frac_days.size() != n) {
    refuse(std::to_string(frac_days.size()) + " days of year for " + count + " years");
  }
  if (out.kernels.size() != n * kLevels) {
    refuse("room for " + std::to_string(out.kernels.size()) + " kernel values, not " + count +
           " x " + std::to_string(kLevels));
  }
  const auto check = [&](std::size_t size, const char* what) {
    if (size != 0 && size != n) {
      refuse("room for " + std::to_string(size) + " " + what + ", not " + count);
    }
  };
  check(out.tables.size(), "tables");
  check(out.local_times.size(), "local times");
  check(out.albedos.size(), "albedos");
}

// The working site of a request, after the range checks.
core::WorkingSite checked_site(double latitude, double longitude, double wavelength) {
  // The wavelength comes first here but last in checked_site. All three are doubles, so a swap
  // would compile. Only the first failure is thrown.
  const RangeMessage message = core::range_failures(wavelength, latitude, longitude).first();
  if (message != RangeMessage::kNone) throw RangeError(message);
  return core::working_site(latitude, longitude);
}

// Compares bits, so 0.0 and -0.0 differ and a NaN equals itself.
bool same_double(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The site albedo of each month for the working site, from the climatology the
// wavelength takes.
std::array<double, 12> site_albedo(const core::ReferenceData& data, core::WorkingSite site,
                                   double wavelength) {
  // Tables loaded for one site hold the finished monthly albedos and no choice of site, so the
  // request must match in climatology, latitude and longitude. Both sides are working sites, as
  // load_for_site passes on the checked site and not the caller's numbers.
  if (data.site) {
    const core::ReferenceData::SiteLoad& loaded = *data.site;
    if (loaded.nm != refdata::albedo_climatology_nm(wavelength) ||
        !same_double(loaded.LATITUDE, site.LATITUDE) ||
        !same_double(loaded.LONGITUDE, site.LONGITUDE)) {
      refuse("the tables hold the climatology albedo of another site or wavelength");
    }
    return loaded.site_albedo.SITE_ALBEDO;
  }
  const core::ReferenceData::Climatology& climatology =
      data.climatologies[core::climatology_place(wavelength)];
  // A failure kept with the tables is thrown only when a request needs this climatology; a request
  // with a fixed albedo does not come here.
  if (climatology.missing) throw *climatology.missing;
  // Neither maps nor a kept failure: the climatology was not among those asked for at loading.
  if (!climatology.maps) {
    refuse("the tables hold no albedo climatology at " +
           std::to_string(core::kClimatologyNm[core::climatology_place(wavelength)]) + " nm");
  }
  return refdata::site_albedo_from_maps(*climatology.maps, site.LATITUDE, site.LONGITUDE)
      .SITE_ALBEDO;
}

// Interpolation needs the nodes on both sides of the latitude, and tables loaded for one site may
// lack those of another. The nodes are read from AVK_SR alone.
void check_latitude_held(const refdata::AvkTables& tables, double LATITUDE) {
  const refdata::LatitudeNodes needed = refdata::site_latitude_nodes(LATITUDE);
  const refdata::LatitudeNodes held = tables.AVK_SR.held();
  if (!held.holds(needed.l_first) || !held.holds(needed.l_last)) {
    refuse("the tables hold the latitude nodes of another site");
  }
}

}  // namespace

RangeError::RangeError(RangeMessage message)
    : std::invalid_argument(std::string(core::range_message_text(message))), message_(message) {}

// The data is const and held by a shared pointer, so copies of a Tables share one set.
Tables::Tables(std::shared_ptr<const core::ReferenceData> data) noexcept : data_(std::move(data)) {}

Tables Tables::load(const std::filesystem::path& dir) {
  return Tables(
      std::make_shared<const core::ReferenceData>(core::load_reference_data(dir, {true, true})));
}

// Loads just the climatologies that the wavelengths take. With an empty list none is marked, and
// the tables then serve requests with a fixed albedo.
Tables Tables::load(const std::filesystem::path& dir, std::span<const double> wavelengths) {
  std::array<bool, 2> climatologies{};
  for (const double wavelength : wavelengths) {
    // Checked before climatology_place, so that no wavelength out of range picks a climatology.
    if (core::WAVELENGTH_RANGE.outside(wavelength)) throw RangeError(RangeMessage::kWavelength);
    climatologies[core::climatology_place(wavelength)] = true;
  }
  return Tables(
      std::make_shared<const core::ReferenceData>(core::load_reference_data(dir, climatologies)));
}

Tables Tables::load_for_site(const std::filesystem::path& dir, double latitude, double longitude,
                             double wavelength) {
  // A bad site or wavelength throws here, before any file is read.
  const core::WorkingSite site = checked_site(latitude, longitude, wavelength);
  return Tables(std::make_shared<const core::ReferenceData>(
      core::load_reference_data_for_site(dir, site.LATITUDE, site.LONGITUDE, wavelength)));
}

Workspace::Workspace() : loop_(std::make_unique<core::LoopWorkspace>()) {}
// The destructor and the moves are defined here, where core::LoopWorkspace is a complete type that
// can be deleted.
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

void Kernels(const Tables& tables, const KernelRequest& request, std::span<const double> years,
             std::span<const double> frac_days, const KernelArrays& out, Workspace& workspace) {
  check_lengths(years, frac_days, out);
  const core::WorkingSite site =
      checked_site(request.latitude, request.longitude, request.wavelength);
  const core::ReferenceData& data = tables.data();
  check_latitude_held(data.tables, site.LATITUDE);
  // With a fixed albedo the monthly values stay zero and the loop does not read them; with the
  // climatology the 0.0 given for the fixed albedo goes unread in the same way.
  const bool climatology = !request.fixed_albedo.has_value();
  const core::LoopInputs inputs{
      data.tables,
      site.LATITUDE,
      site.LONGITUDE,
      request.wavelength,
      climatology,
      request.fixed_albedo.value_or(0.0),
      climatology ? site_albedo(data, site, request.wavelength) : std::array<double, 12>{},
      request.table_choice};
  ArraySink sink(out);
  core::run_measurement_loop(inputs, core::LoopTimes{years, frac_days}, workspace.loop(), sink);
}

void Kernels(const Tables& tables, const KernelRequest& request, std::span<const double> years,
             std::span<const double> frac_days, const KernelArrays& out) {
  // Allocated anew for this call. A caller with many short series saves that by keeping a
  // Workspace and using the overload above, one call at a time.
  Workspace workspace;
  Kernels(tables, request, years, frac_days, out, workspace);
}

void Kernels(const std::filesystem::path& dir, const KernelRequest& request,
             std::span<const double> years, std::span<const double> frac_days,
             const KernelArrays& out) {
  // The inner call checks the lengths again; checking here too refuses a wrong array before the
  // tables are loaded.
  check_lengths(years, frac_days, out);
  const Tables tables =
      Tables::load_for_site(dir, request.latitude, request.longitude, request.wavelength);
  Kernels(tables, request, years, frac_days, out);
}

}  // namespace no2avk
