#pragma once

#include <cstdint>
#include <filesystem>

#include "record/measurement_record.hpp"

// The NetCDF writer as the program loads it: a module of its own (no2avk_netcdf.so), linked
// against the netCDF library, HDF5, zlib and ISA-L, which the program opens only when a
// NetCDF result is asked for, so that every other run starts without those libraries.
namespace no2avk::record {

// What the writer is opened with.
struct NetcdfWriterRequest {
  std::filesystem::path dir;  // the working directory; empty for the current one
  const RunDescription* run;
  std::int32_t measurements;  // the number of records the writer will take
};

// The module's entry point, a C symbol so that the program finds it by a plain name: the
// NetCDF result of a run as a ResultWriter, which the caller deletes. Throws io::FileError
// when its libraries are not the ones it was built for, or when the result cannot be
// started; the module and its caller are C++ and come from the same build.
using OpenNetcdfWriter = ResultWriter*(const NetcdfWriterRequest& request);
inline constexpr const char* kOpenNetcdfWriterSymbol = "no2avk_open_netcdf_writer";

}  // namespace no2avk::record

extern "C" no2avk::record::OpenNetcdfWriter no2avk_open_netcdf_writer;
