/*
 * Binds the netCDF C functions at run time, so that the writer calls them through a table of
 * pointers instead of linking to the library. The first request opens the shared library and looks
 * up each function by name; the table is handed out only when complete, so callers need not test
 * its pointers. A separate test of errno lets the writer tell system errors from the library's own
 * status codes.
 */
#include "run/netcdf_library.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <string>

#include "io/error.hpp"
#include "run/netcdf_file.hpp"

namespace no2avk::run {
namespace {

template <class Function>
void resolve(void* handle, const char* symbol, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(::dlsym(handle, symbol));
  // Names gather instead of stopping at the first, so one error lists them all: "nc_enddef,
  // nc_strerror".
  if (function == nullptr) missing += missing.empty() ? symbol : std::string(", ") + symbol;
}

NetcdfLibrary load_netcdf_library() {
  // RTLD_NOW makes an unresolvable symbol fail here, not at a call halfway through a result.
  void* handle = ::dlopen(NO2AVK_NETCDF_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    throw io::FileError(NETCDF_RESULT_FILE, 0,
                        std::string("cannot load the netCDF library (") +
                            (reason != nullptr ? reason : NO2AVK_NETCDF_SONAME) + ")");
  }
  NetcdfLibrary nc;
  std::string missing;
  resolve(handle, "nc_create_mem", nc.create_mem, missing);
  resolve(handle, "nc_close_memio", nc.close_memio, missing);
  resolve(handle, "nc_def_dim", nc.def_dim, missing);
  resolve(handle, "nc_def_var", nc.def_var, missing);
  resolve(handle, "nc_def_var_chunking", nc.def_var_chunking, missing);
  resolve(handle, "nc_def_var_deflate", nc.def_var_deflate, missing);
  resolve(handle, "nc_def_var_fill", nc.def_var_fill, missing);
  resolve(handle, "nc_enddef", nc.enddef, missing);
  resolve(handle, "nc_put_att_double", nc.put_att_double, missing);
  resolve(handle, "nc_put_att_schar", nc.put_att_schar, missing);
  resolve(handle, "nc_put_att_text", nc.put_att_text, missing);
  resolve(handle, "nc_put_var_double", nc.put_var_double, missing);
  resolve(handle, "nc_put_vara_double", nc.put_vara_double, missing);
  resolve(handle, "nc_put_vara_float", nc.put_vara_float, missing);
  resolve(handle, "nc_put_vara_int", nc.put_vara_int, missing);
  resolve(handle, "nc_put_vara_schar", nc.put_vara_schar, missing);
  resolve(handle, "nc_set_var_chunk_cache", nc.set_var_chunk_cache, missing);
  resolve(handle, "nc_strerror", nc.strerror, missing);
  if (!missing.empty()) {
    throw io::FileError(
        NETCDF_RESULT_FILE, 0,
        "cannot load the netCDF library (" NO2AVK_NETCDF_SONAME " lacks " + missing + ")");
  }
  return nc;
}

}  // namespace

const NetcdfLibrary& netcdf_library() {
  // Concurrent first callers wait for one load; if it throws, nothing is kept and the next call
  // tries again.
  static const NetcdfLibrary library = load_netcdf_library();
  return library;
}

// Only meaningful if errno was set to 0 before the library calls, since success does not clear an
// older value.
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

}  // namespace no2avk::run
