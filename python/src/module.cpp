// The extension module no2avk._native: the program's loaders, checks and computation for
// the Python package, on numpy arrays. The package's Python code builds the Datasets.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/profile_cache.hpp"
#include "io/error.hpp"
#include "record/measurement_record.hpp"
#include "refdata/avk_table.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_loop.hpp"
#include "run/meas_times.hpp"
#include "run/run_params.hpp"
#include "time/epoch_days.hpp"

namespace py = pybind11;

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Ints = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;

// A failure of the file layer as no2avk.InputError: its file, its line (None when no line
// applies) and what went wrong, and the report the program prints.
void raise_input_error(const no2avk::io::FileError& error) {
  const py::object input_error = py::module_::import("no2avk._errors").attr("InputError");
  const py::object line = error.line() > 0 ? py::object(py::int_(error.line())) : py::none();
  const py::object raised = input_error(error.file(), line, error.condition(), error.what());
  PyErr_SetObject(input_error.ptr(), raised.ptr());
}

// The range message for a site and wavelength, without its leading blank; none when all
// three are in range.
std::optional<std::string> range_message(double latitude, double longitude, double wavelength) {
  no2avk::run::RUN_PARAMS params;
  params.WAVELENGTH = wavelength;
  params.LATITUDE_IN = latitude;
  params.LONGITUDE_IN = longitude;
  const no2avk::run::RangeMessage message = no2avk::run::range_failures(params).first();
  if (message == no2avk::run::RangeMessage::kNone) return std::nullopt;
  std::string text(no2avk::run::range_message_text(message));
  return text.substr(text.find_first_not_of(' '));
}

// Days since 1970-01-01 of each (year, fractional day) as the NetCDF result's time holds
// them.
py::array_t<double> days_since_1970(const Ints& years, const Doubles& days) {
  if (years.size() != days.size()) throw py::value_error("years and days differ in length");
  py::array_t<double> result(days.size());
  const std::int32_t* year = years.data();
  const double* day = days.data();
  double* out = result.mutable_data();
  for (py::ssize_t i = 0; i < days.size(); ++i) {
    out[i] = no2avk::time::DAYS_SINCE_1970(year[i], day[i]);
  }
  return result;
}

// The kernel tables of a directory, every latitude node, loaded once.
class Tables {
 public:
  explicit Tables(std::filesystem::path dir) : dir_(std::move(dir)) {
    no2avk::refdata::LOAD_AVK_TABLES(dir_, tables_);
  }
  const std::filesystem::path& dir() const noexcept { return dir_; }
  const no2avk::refdata::AvkTables& tables() const noexcept { return tables_; }

 private:
  std::filesystem::path dir_;
  no2avk::refdata::AvkTables tables_;
};

// Fills the caller's arrays from the records of the measurement loop.
class ArraySink final : public no2avk::record::MeasurementSink {
 public:
  ArraySink(double* avk, std::int8_t* twilight, double* local_time, double* albedo)
      : avk_(avk), twilight_(twilight), local_time_(local_time), albedo_(albedo) {}

  void take(const no2avk::record::MeasurementRecord& record) override {
    std::copy(record.profile.begin(), record.profile.end(), avk_ + next_ * record.profile.size());
    twilight_[next_] = static_cast<std::int8_t>(record.table);
    local_time_[next_] = record.local_time;
    albedo_[next_] = record.albedo;
    ++next_;
  }

 private:
  double* avk_;
  std::int8_t* twilight_;
  double* local_time_;
  double* albedo_;
  std::size_t next_ = 0;
};

using Int8s = py::array_t<std::int8_t, py::array::c_style>;
using Outputs = py::array_t<double, py::array::c_style>;

// The kernels of the measurements (years[i], days[i]) at a site, into the given arrays.
void compute_kernels(const Tables& tables, double latitude, double longitude, double wavelength,
                     std::optional<double> fixed_albedo, bool unreduced_local_time,
                     const Doubles& years, const Doubles& days, Outputs& avk, Int8s& twilight,
                     Outputs& local_time, Outputs& surface_albedo) {
  if (unreduced_local_time) throw py::value_error("unreduced_local_time is not available yet");
  const auto count = static_cast<std::size_t>(days.size());
  no2avk::run::RUN_PARAMS params;
  params.WAVELENGTH = wavelength;
  params.LATITUDE_IN = latitude;
  params.LONGITUDE_IN = longitude;
  const bool climatology = !fixed_albedo;
  params.ALBEDO_SWITCH = climatology ? 1 : 0;
  params.ALBEDO = fixed_albedo.value_or(0.0);
  if (no2avk::run::CHECK_RUN_PARAMS(params) != no2avk::run::RangeMessage::kNone) {
    throw py::value_error("site or wavelength out of range");
  }
  const double* year = years.data();
  const double* day = days.data();
  ArraySink sink(avk.mutable_data(), twilight.mutable_data(), local_time.mutable_data(),
                 surface_albedo.mutable_data());
  py::gil_scoped_release unlocked;
  // A fixed albedo needs no map.
  const no2avk::refdata::SiteAlbedo site =
      climatology ? no2avk::refdata::LOAD_SITE_ALBEDO(tables.dir(), params.WAVELENGTH,
                                                      params.LATITUDE, params.LONGITUDE)
                  : no2avk::refdata::SiteAlbedo{};
  no2avk::run::ProfileCache profiles(tables.tables(), params.LATITUDE, params.WAVELENGTH);
  no2avk::run::MeasTimes times;
  for (std::size_t start = 0; start < count; start += no2avk::run::MAX_MEAS) {
    const std::size_t block = std::min<std::size_t>(count - start, no2avk::run::MAX_MEAS);
    for (std::size_t i = 0; i < block; ++i) {
      const double d = day[start + i];
      times.MEAS_YEAR[i] = year[start + i];
      times.MEAS_FRAC_DAY[i] = d;
      times.MEAS_DAY[i] = std::trunc(d);
      times.MEAS_HOUR[i] = (d - std::trunc(d)) * 24.0;
    }
    times.N_MEAS = static_cast<std::int32_t>(block);
    no2avk::run::run_measurements(params, times, site, profiles, sink);
  }
}

}  // namespace

PYBIND11_MODULE(_native, module) {
  module.doc() = "no2avk's loaders and computation on numpy arrays (used by the package no2avk)";
  module.attr("__version__") = NO2AVK_VERSION;
  module.attr("N_ALT") = no2avk::refdata::N_ALT;

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const no2avk::io::FileError& error) {
      raise_input_error(error);
    }
  });

  py::class_<Tables>(module, "Tables")
      .def(py::init([](const std::filesystem::path& dir, std::optional<double>,
                       std::optional<double>, std::optional<double>) {
             py::gil_scoped_release unlocked;
             return std::make_unique<Tables>(dir);
           }),
           py::arg("directory"), py::arg("latitude") = py::none(),
           py::arg("longitude") = py::none(), py::arg("wavelength") = py::none())
      .def_property_readonly("directory", [](const Tables& t) { return t.dir().string(); });
  module.def("compute_kernels", &compute_kernels);

  module.def("range_message", &range_message, py::arg("latitude"), py::arg("longitude"),
             py::arg("wavelength"),
             "The program's range message for a site and wavelength, or None when in range.");
  module.def(
      "working_site",
      [](double latitude, double longitude) {
        const no2avk::run::WorkingSite site = no2avk::run::working_site(latitude, longitude);
        return std::make_pair(site.LATITUDE, site.LONGITUDE);
      },
      py::arg("latitude"), py::arg("longitude"),
      "The latitude and longitude a site in range is computed at (held inside the tables).");
  module.def("days_since_1970", &days_since_1970, py::arg("years"), py::arg("days"),
             "Days since 1970-01-01 00:00 UT of (year, fractional day of year) pairs.");
  module.def("albedo_map_name", &no2avk::refdata::albedo_map_name, py::arg("month"),
             py::arg("wavelength"), "The albedo map file of a month for a wavelength in nm.");
  module.def("albedo_climatology_nm", &no2avk::refdata::albedo_climatology_nm,
             py::arg("wavelength"), "The wavelength (nm) of the albedo maps used at one.");
}
