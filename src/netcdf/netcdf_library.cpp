/*
 * Loads the netCDF library, HDF5, zlib and, where built in, ISA-L with dlopen and fills tables of
 * function pointers through which they are called. For each required library the names that dlsym
 * cannot find are gathered first and then thrown as one io::FileError on the NetCDF result's name.
 * The filled table is a function-local static, so a background preload and the first real use
 * share one load. netCDF is opened before HDF5 and zlib, because their sonames are meant to find
 * the copies it brought in.
 */
#include "netcdf/netcdf_library.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <string>

#include "io/error.hpp"
#include "netcdf/netcdf_file.hpp"
#include "safety/termination_cleanup.hpp"

namespace no2avk::run {
namespace {

// The pointer type is deduced from the table's member, so the cast follows the header's
// declaration. A symbol not found leaves nullptr and adds its name to `missing`: nc_enddef, then
// nc_strerror, gives "nc_enddef, nc_strerror".
template <class Function>
void resolve(void* handle, const char* symbol, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(::dlsym(handle, symbol));
  if (function == nullptr) missing += missing.empty() ? symbol : std::string(", ") + symbol;
}

void* open_library(const char* soname) {
  // RTLD_NOW makes unresolved functions fail here, where they can be reported, instead of at a
  // later call. RTLD_LOCAL keeps the symbols out of the global scope, so they are reached through
  // dlsym.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Read once into a variable, since dlerror clears its message when called and a second call
    // could give null.
    const char* reason = ::dlerror();
    throw io::FileError(NETCDF_RESULT_FILE, 0,
                        std::string("cannot load the netCDF library (") +
                            (reason != nullptr ? reason : soname) + ")");
  }
  return handle;
}

void require_all(const char* soname, const std::string& missing) {
  if (missing.empty()) return;
  throw io::FileError(
      NETCDF_RESULT_FILE, 0,
      std::string("cannot load the netCDF library (") + soname + " lacks " + missing + ")");
}

void load_netcdf_functions(NetcdfLibrary& nc) {
  void* handle = open_library(NO2AVK_NETCDF_SONAME);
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
  resolve(handle, "nc_put_var_text", nc.put_var_text, missing);
  resolve(handle, "nc_strerror", nc.strerror, missing);
  require_all(NO2AVK_NETCDF_SONAME, missing);
}

// HDF5 and zlib are the netCDF library's own dependencies: opened by their sonames they
// are the copies already loaded with it.
void load_hdf5_functions(Hdf5Library& h5) {
  void* handle = open_library(NO2AVK_HDF5_SONAME);
  std::string missing;
  resolve(handle, "H5open", h5.open, missing);
  // This symbol is a variable, not a function: the pointer holds its address, and the id must be
  // read through it after H5open has set it.
  resolve(handle, "H5P_CLS_FILE_ACCESS_ID_g", h5.file_access_class, missing);
  resolve(handle, "H5Eset_auto2", h5.set_error_printing, missing);
  resolve(handle, "H5Pcreate", h5.create_properties, missing);
  resolve(handle, "H5Pset_fapl_core", h5.set_in_memory_driver, missing);
  resolve(handle, "H5Pset_file_image", h5.set_file_image, missing);
  resolve(handle, "H5Pclose", h5.close_properties, missing);
  resolve(handle, "H5Fopen", h5.open_file, missing);
  resolve(handle, "H5Fflush", h5.flush_file, missing);
  resolve(handle, "H5Fget_file_image", h5.get_file_image, missing);
  resolve(handle, "H5Fclose", h5.close_file, missing);
  resolve(handle, "H5Dopen2", h5.open_dataset, missing);
  resolve(handle, "H5Dwrite_chunk", h5.write_chunk, missing);
  resolve(handle, "H5Dclose", h5.close_dataset, missing);
  require_all(NO2AVK_HDF5_SONAME, missing);
  // H5open must succeed before other HDF5 calls. A failure reuses the missing-symbol message,
  // which then ends in "lacks a working H5open".
  if (h5.open() < 0) require_all(NO2AVK_HDF5_SONAME, "a working H5open");
  // Failures are reported by the writer, once, on the result's name; HDF5 would print its
  // whole error stack on standard error first.
  h5.set_error_printing(Hdf5Library::kDefault, nullptr, nullptr);
}

void load_zlib_functions(ZlibLibrary& z) {
  void* handle = open_library(NO2AVK_ZLIB_SONAME);
  std::string missing;
  resolve(handle, "deflateInit_", z.init, missing);
  resolve(handle, "deflateReset", z.reset, missing);
  resolve(handle, "deflate", z.compress, missing);
  resolve(handle, "deflateEnd", z.end, missing);
  resolve(handle, "deflateBound", z.bound, missing);
  require_all(NO2AVK_ZLIB_SONAME, missing);
}

// Optional: a library that cannot be loaded, or lacks a function, is not used.
const IsalLibrary* load_isal_functions() {
#ifdef NO2AVK_HAVE_ISAL
  // Static because the table keeps a pointer to it for the rest of the process.
  static IsalLibrary isal;
  void* handle = ::dlopen(NO2AVK_ISAL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  std::string missing;
  resolve(handle, "isal_deflate_stateless_init", isal.init, missing);
  resolve(handle, "isal_deflate_stateless", isal.deflate_whole, missing);
  // With one function missing the whole library is dropped, so callers need only test the pointer
  // for null.
  return missing.empty() ? &isal : nullptr;
#else
  return nullptr;
#endif
}

NetcdfLibrary load_netcdf_library() {
  NetcdfLibrary nc;
  load_netcdf_functions(nc);
  load_hdf5_functions(nc.hdf5);
  load_zlib_functions(nc.zlib);
  nc.isal = load_isal_functions();
  return nc;
}

}  // namespace

const NetcdfLibrary& netcdf_library() {
  // Concurrent first callers wait for one load. If it throws, the static stays uninitialised and
  // the next call tries again.
  static const NetcdfLibrary library = load_netcdf_library();
  return library;
}

std::jthread preload_netcdf_library() {
  // Started with the termination signals blocked, like every thread of the program but
  // the main one.
  const io::SignalsBlocked blocked;
  // The returned jthread joins when destroyed, so a caller that drops it waits for the load. An
  // exception leaving the thread's function would end the process, hence the catch.
  return std::jthread([] {
    try {
      netcdf_library();
    } catch (...) {  // reported again, and then, by the first NetCDF result
    }
  });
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

}  // namespace no2avk::run
