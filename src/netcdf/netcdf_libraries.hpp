#pragma once

#include <string>

namespace no2avk::netcdf {

// The libraries the module is linked with, as it finds them at run time: empty when the
// netCDF library and HDF5 are the versions it was built against (HDF5 then started, with
// its own printing of errors turned off: failures are reported once, by the writer, on
// the result's name), else one line's text saying which library is which version.
// Checked once, when the module is loaded.
const std::string& library_mismatch();

// Throws io::FileError naming `result_name` unless `status` is NC_NOERR: a failed
// allocation as running out of memory, another system error the library left in errno as
// "cannot write (<reason>)", any other failure with the library's text for it.
void check_netcdf(int status, const std::string& result_name);

// A system error that the library leaves in errno when it fails; other errno values may
// be left over from its probing and say nothing about the failure.
bool is_write_errno(int error) noexcept;

}  // namespace no2avk::netcdf
