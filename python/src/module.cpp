// The extension module no2avk._native: the library's entry point no2avk::Kernels and the
// program's loaders, checks and time count for the Python package, on numpy arrays. The
// package's Python code builds the Datasets.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/no2avk.hpp"
#include "io/number_text.hpp"
#include "refdata/site_albedo.hpp"
#include "run/twilight_times.hpp"
#include "time/epoch_days.hpp"
#include "time/solar_zenith.hpp"

namespace py = pybind11;

namespace {

// Arrays the caller gives: converted to C-ordered doubles if they are not already.
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Ints = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
// Arrays filled in place: they must already be C-ordered and of the type, or pybind11
// refuses them rather than filling a converted copy.
using DoublesOut = py::array_t<double, py::array::c_style>;
using Int8sOut = py::array_t<std::int8_t, py::array::c_style>;

// A range message as the text of a ValueError: without the blanks that begin its line.
std::string without_leading_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return std::string(first == std::string_view::npos ? std::string_view{} : text.substr(first));
}

// A failure of the file layer as no2avk.InputError: its file, its line (None when no line
// applies) and what went wrong, and the report the program prints after "no2avk: ".
void raise_input_error(const no2avk::FileError& error) {
  const py::object input_error = py::module_::import("no2avk._errors").attr("InputError");
  const py::object line = error.line() > 0 ? py::object(py::int_(error.line())) : py::none();
  const py::object raised = input_error(error.file(), line, error.condition(), error.what());
  PyErr_SetObject(input_error.ptr(), raised.ptr());
}

// The range message for a site and wavelength; none when all three are in range.
std::optional<std::string> range_message(double latitude, double longitude, double wavelength) {
  const no2avk::RangeMessage message =
      no2avk::core::range_failures(wavelength, latitude, longitude).first();
  if (message == no2avk::RangeMessage::kNone) return std::nullopt;
  return without_leading_blanks(no2avk::core::range_message_text(message));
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

// Everything for any site (Tables::load), only the climatologies of some wavelengths, or
// what a run at one site and wavelength reads (Tables::load_for_site), as the program's
// start-up does.
no2avk::Tables load_tables(const std::filesystem::path& dir,
                           const std::optional<std::vector<double>>& wavelengths,
                           std::optional<double> latitude, std::optional<double> longitude,
                           std::optional<double> wavelength) {
  const bool for_site = latitude || longitude || wavelength;
  if (for_site && !(latitude && longitude && wavelength)) {
    throw py::value_error("a Tables for one site needs its latitude, longitude and wavelength");
  }
  if (for_site && wavelengths) {
    throw py::value_error("a Tables for one site takes its wavelength alone, not wavelengths");
  }
  py::gil_scoped_release unlocked;
  if (for_site) return no2avk::Tables::load_for_site(dir, *latitude, *longitude, *wavelength);
  if (wavelengths) return no2avk::Tables::load(dir, *wavelengths);
  return no2avk::Tables::load(dir);
}

template <typename T>
std::span<T> span_of(py::array_t<T, py::array::c_style>& array) {
  return {array.mutable_data(), static_cast<std::size_t>(array.size())};
}

template <typename T, int Flags>
std::span<const T> span_of(const py::array_t<T, Flags>& array) {
  return {array.data(), static_cast<std::size_t>(array.size())};
}

// The measurements a thread of compute_kernels takes at least: below this the start of a
// thread costs more than it saves. And the most threads it starts.
constexpr std::size_t kMeasurementsPerThread = 32768;
constexpr std::size_t kMostThreads = 8;

// How many threads compute `count` measurements: one per kMeasurementsPerThread, at most
// one per processor and kMostThreads.
std::size_t thread_count(std::size_t count) {
  const std::size_t processors = std::max(1U, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(count / kMeasurementsPerThread, 1,
                                 std::min(processors, kMostThreads));
}

// The part `part` of `parts` of a span, in order: the parts together are the span.
template <typename T>
std::span<T> share(std::span<T> whole, std::size_t per_item, std::size_t part, std::size_t parts) {
  const std::size_t items = whole.size() / per_item;
  const std::size_t first = items * part / parts;
  const std::size_t last = items * (part + 1) / parts;
  return whole.subspan(first * per_item, (last - first) * per_item);
}

// Kernels on consecutive shares of the measurements, one thread each (the first on the
// calling thread, which also takes the share of a thread that cannot be started). Every
// measurement depends only on its own time and the request, so the shares give the values
// of one call; each thread has its own workspace. The first error of any share is
// rethrown after all have ended.
void kernels_in_shares(const no2avk::Tables& tables, const no2avk::KernelRequest& request,
                       std::span<const double> years, std::span<const double> days,
                       const no2avk::KernelArrays& out, std::span<double> solar_zenith) {
  // The sun at the site as given (not held inside the tables and maps), at each
  // measurement's own moment, as the NetCDF result gives it; it chooses nothing.
  const no2avk::time::SolarSite site =
      no2avk::time::SOLAR_SITE(request.latitude, request.longitude);
  const std::size_t parts = thread_count(days.size());
  std::vector<std::exception_ptr> errors(parts);
  const auto compute = [&](std::size_t part) {
    try {
      const auto piece = [&](auto whole, std::size_t per_item) {
        return whole.empty() ? whole : share(whole, per_item, part, parts);
      };
      const no2avk::KernelArrays out_share{piece(out.kernels, no2avk::kLevels),
                                           piece(out.tables, 1), piece(out.local_times, 1),
                                           piece(out.albedos, 1)};
      no2avk::Workspace workspace;
      const std::span<const double> share_years = piece(years, 1);
      const std::span<const double> share_days = piece(days, 1);
      no2avk::Kernels(tables, request, share_years, share_days, out_share, workspace);
      const std::span<double> share_zenith = piece(solar_zenith, 1);
      for (std::size_t i = 0; i < share_zenith.size(); ++i) {
        share_zenith[i] = no2avk::time::SOLAR_ZENITH_ANGLE(
            site, no2avk::run::measurement_moment(share_years[i], share_days[i]));
      }
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  std::vector<std::size_t> own_parts{0};
  own_parts.reserve(parts);
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      threads.emplace_back(compute, part);
    } catch (const std::system_error&) {
      own_parts.push_back(part);
    }
  }
  for (const std::size_t part : own_parts) compute(part);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

// The kernels of the measurements (years[i], days[i]) at a site, into the caller's arrays:
// avk (n x kLevels), the table chosen, the local solar time, the albedo and the solar
// zenith angle of each. The interpreter is free while the loop runs.
void compute_kernels(const no2avk::Tables& tables, double latitude, double longitude,
                     double wavelength, std::optional<double> fixed_albedo,
                     bool unreduced_local_time, const Doubles& years, const Doubles& days,
                     DoublesOut& avk, Int8sOut& twilight, DoublesOut& local_solar_time,
                     DoublesOut& surface_albedo, DoublesOut& solar_zenith) {
  no2avk::KernelRequest request;
  request.latitude = latitude;
  request.longitude = longitude;
  request.wavelength = wavelength;
  request.fixed_albedo = fixed_albedo;
  request.table_choice = unreduced_local_time ? no2avk::TableChoice::kUnreducedLocalTime
                                              : no2avk::TableChoice::kLocalTimeOfDay;
  const no2avk::KernelArrays out{span_of(avk), span_of(twilight), span_of(local_solar_time),
                                 span_of(surface_albedo)};
  const py::ssize_t count = days.size();
  if (years.size() != count || avk.size() != count * static_cast<py::ssize_t>(no2avk::kLevels) ||
      twilight.size() != count || local_solar_time.size() != count ||
      surface_albedo.size() != count || solar_zenith.size() != count) {
    throw py::value_error("compute_kernels: the arrays' lengths do not fit together");
  }
  py::gil_scoped_release unlocked;
  kernels_in_shares(tables, request, span_of(years), span_of(days), out, span_of(solar_zenith));
}

}  // namespace

PYBIND11_MODULE(_native, module) {
  module.doc() = "no2avk's loaders and computation on numpy arrays (used by the package no2avk)";
  module.attr("__version__") = NO2AVK_VERSION;
  module.attr("N_ALT") = no2avk::kLevels;

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const no2avk::FileError& error) {
      raise_input_error(error);
    } catch (const no2avk::RangeError& error) {
      PyErr_SetString(PyExc_ValueError, without_leading_blanks(error.what()).c_str());
    }
  });

  py::class_<no2avk::Tables>(module, "Tables")
      .def(py::init(&load_tables), py::arg("directory"), py::arg("wavelengths") = py::none(),
           py::arg("latitude") = py::none(), py::arg("longitude") = py::none(),
           py::arg("wavelength") = py::none(),
           "The kernel tables and albedo climatology of a directory, loaded once.");
  module.def("compute_kernels", &compute_kernels, py::arg("tables"), py::arg("latitude"),
             py::arg("longitude"), py::arg("wavelength"), py::arg("fixed_albedo"),
             py::arg("unreduced_local_time"), py::arg("years"), py::arg("days"),
             py::arg("avk").noconvert(), py::arg("twilight").noconvert(),
             py::arg("local_solar_time").noconvert(), py::arg("surface_albedo").noconvert(),
             py::arg("solar_zenith_angle").noconvert(),
             "The kernels of measurements at a site, into the given arrays.");
  module.def("range_message", &range_message, py::arg("latitude"), py::arg("longitude"),
             py::arg("wavelength"),
             "The program's range message for a site and wavelength, or None when in range.");
  module.def(
      "working_site",
      [](double latitude, double longitude) {
        const no2avk::core::WorkingSite site = no2avk::core::working_site(latitude, longitude);
        return std::make_pair(site.LATITUDE, site.LONGITUDE);
      },
      py::arg("latitude"), py::arg("longitude"),
      "The latitude and longitude a site in range is computed at (held inside the tables).");
  module.def("shortest_text", &no2avk::io::shortest_text, py::arg("value"),
             "The shortest text that reads back as `value`, as the NetCDF result's title has it.");
  module.def("days_since_1970", &days_since_1970, py::arg("years"), py::arg("days"),
             "Days since 1970-01-01 00:00 UT of (year, fractional day of year) pairs.");
  module.def("albedo_map_name", &no2avk::refdata::albedo_map_name, py::arg("month"),
             py::arg("wavelength"), "The albedo map file of a month for a wavelength in nm.");
  module.def("albedo_climatology_nm", &no2avk::refdata::albedo_climatology_nm,
             py::arg("wavelength"), "The wavelength (nm) of the albedo maps used at one.");
}
