// The entry point of the NetCDF writer module (no2avk_netcdf.so): the one symbol it exports.

#include "record/netcdf_module.hpp"

#include <string>

#include "io/error.hpp"
#include "netcdf/netcdf_file.hpp"
#include "netcdf/netcdf_libraries.hpp"

extern "C" __attribute__((visibility("default"))) no2avk::record::ResultWriter*
no2avk_open_netcdf_writer(const no2avk::record::NetcdfWriterRequest& request) {
  const std::string& mismatch = no2avk::netcdf::library_mismatch();
  if (!mismatch.empty()) {
    throw no2avk::io::FileError(no2avk::netcdf::NETCDF_RESULT_FILE, 0,
                                "cannot use the netCDF library (" + mismatch + ")");
  }
  return new no2avk::netcdf::NetcdfResultFile(request.dir, *request.run, request.measurements);
}
