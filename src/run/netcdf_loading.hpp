#pragma once

#include <filesystem>
#include <thread>

#include "record/netcdf_module.hpp"

namespace no2avk::run {

// Whether this build has the NetCDF writer module.
bool netcdf_supported() noexcept;

// The entry point of the NetCDF writer module (record/netcdf_module.hpp), loaded by the
// first call and kept for the process (the module brings HDF5, which is not made to be
// unloaded). The module is looked for where the package installs it, relative to the
// program (../lib/.../no2avk/ from its directory), and then beside the program, where the
// build tree has it. Where the module built with ISA-L cannot be loaded and its twin
// built without it can (the ISA-L runtime library is missing), the twin is used: it
// deflates with zlib. Throws io::FileError on the NetCDF result's name, with the loader's
// one-line reason, when no module is found or it cannot be loaded.
record::OpenNetcdfWriter& netcdf_writer_entry();

// The same from the module file `module` (and its twin beside it), for the tests.
record::OpenNetcdfWriter& load_netcdf_writer(const std::filesystem::path& module);

// Starts loading the module (some 20 ms with its libraries) on a thread of its own, so
// that it is ready by the time the inputs are read; a failure is left to the first
// netcdf_writer_entry() to report. The thread is joined when the returned object goes;
// where no thread can be started, the first netcdf_writer_entry() loads the module on the
// calling thread. Called first, on the main thread, by a NetCDF run: it also keeps the
// netCDF library away from its run-control and credential files (netcdf_loading.cpp).
std::jthread preload_netcdf_writer();

}  // namespace no2avk::run
