// The extension module no2avk._native: the program's loaders, checks and computation for
// the Python package, on numpy arrays. The package's Python code builds the Datasets.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "io/error.hpp"
#include "refdata/avk_table.hpp"
#include "refdata/site_albedo.hpp"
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
