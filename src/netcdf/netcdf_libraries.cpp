#include "netcdf/netcdf_libraries.hpp"

#include <hdf5.h>
#include <netcdf.h>
#include <netcdf_meta.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "io/error.hpp"

namespace no2avk::netcdf {
namespace {

std::string version_text(unsigned major, unsigned minor, unsigned release) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release);
}

// HDF5 refuses to work with headers of another release than its own: H5check_version,
// which the header's macros call before the first use, prints a page and aborts the
// process. The versions are compared here first, so that a mismatch is one line.
// HDF5 is told first not to close its files at exit: a result whose write the file system
// refused (a full disk) cannot be closed, stays open in HDF5, and closing it again at exit
// crashed the process after its report; its temporary file is removed all the same.
std::string hdf5_mismatch() {
  H5dont_atexit();
  unsigned major = 0, minor = 0, release = 0;
  if (H5get_libversion(&major, &minor, &release) < 0) return "HDF5 gives no version";
  if (major == H5_VERS_MAJOR && minor == H5_VERS_MINOR && release == H5_VERS_RELEASE) {
    if (H5check() < 0 || H5open() < 0) return "HDF5 cannot be started";
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return {};
  }
  return "HDF5 " + version_text(major, minor, release) +
         " is installed, the NetCDF writer was built for " +
         version_text(H5_VERS_MAJOR, H5_VERS_MINOR, H5_VERS_RELEASE);
}

// The netCDF library keeps its interface within a major version: one as new as the
// headers, or newer, has every function the writer calls.
std::string netcdf_mismatch() {
  const std::string_view found = nc_inq_libvers();  // "4.9.0 of Jan  1 2023 ..."
  const std::string_view version = found.substr(0, found.find(' '));
  const std::string text(version);
  constexpr std::array<unsigned, 3> kBuiltFor{NC_VERSION_MAJOR, NC_VERSION_MINOR, NC_VERSION_PATCH};
  std::array<unsigned, 3> runtime{};
  if (std::sscanf(text.c_str(), "%u.%u.%u", &runtime[0], &runtime[1], &runtime[2]) == 3 &&
      runtime[0] == kBuiltFor[0] && runtime >= kBuiltFor) {
    return {};
  }
  return "netCDF " + text + " is installed, the NetCDF writer was built for " NC_VERSION;
}

std::string find_library_mismatch() {
  std::string mismatch = netcdf_mismatch();
  if (mismatch.empty()) mismatch = hdf5_mismatch();
  return mismatch;
}

// Checked when the module is loaded, on the thread that loads it.
[[maybe_unused]] const std::string& g_checked_at_load = library_mismatch();

}  // namespace

const std::string& library_mismatch() {
  static const std::string mismatch = find_library_mismatch();
  return mismatch;
}

void check_netcdf(int status, const std::string& result_name) {
  if (status == NC_NOERR) return;
  const int error = errno;
  if (error == ENOMEM) throw io::out_of_memory_error(result_name, "the file's layout", 0);
  if (is_write_errno(error)) throw io::write_error(result_name, error);
  throw io::FileError(result_name, 0, std::string("cannot write (") + nc_strerror(status) + ")");
}

bool is_write_errno(int error) noexcept {
  switch (error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
    case EIO:
    case EROFS:
    case EACCES:
    case EPERM:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

}  // namespace no2avk::netcdf
