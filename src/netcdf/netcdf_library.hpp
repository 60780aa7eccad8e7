#pragma once

#include <hdf5.h>
#include <netcdf.h>
#include <netcdf_mem.h>
#include <zlib.h>

#ifdef NO2AVK_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace no2avk::run {

// The part of HDF5 (the netCDF library's own copy) that puts chunks compressed by the
// program into a file image. The header's macros for the constants call into the library
// at expansion, so the few constants used are given here as values.
struct Hdf5Library {
  decltype(&H5open) open = nullptr;
  const hid_t* file_access_class = nullptr;  // H5P_CLS_FILE_ACCESS_ID_g, valid after open()
  decltype(&H5Eset_auto2) set_error_printing = nullptr;
  decltype(&H5Pcreate) create_properties = nullptr;
  decltype(&H5Pset_fapl_core) set_in_memory_driver = nullptr;
  decltype(&H5Pset_file_image) set_file_image = nullptr;
  decltype(&H5Pclose) close_properties = nullptr;
  decltype(&H5Fopen) open_file = nullptr;
  decltype(&H5Fflush) flush_file = nullptr;
  decltype(&H5Fget_file_image) get_file_image = nullptr;
  decltype(&H5Fclose) close_file = nullptr;
  decltype(&H5Dopen2) open_dataset = nullptr;
  decltype(&H5Dwrite_chunk) write_chunk = nullptr;
  decltype(&H5Dclose) close_dataset = nullptr;

  static constexpr hid_t kDefault = 0;                 // H5P_DEFAULT, H5E_DEFAULT
  static constexpr unsigned kOpenReadWrite = 0x0001u;  // H5F_ACC_RDWR
};

// zlib, for the deflate filter of the kernel's chunks (HDF5's filter calls the same
// stream: zlib format, default window and memory level).
struct ZlibLibrary {
  decltype(&deflateInit_) init = nullptr;
  decltype(&deflateReset) reset = nullptr;
  decltype(&deflate) compress = nullptr;
  decltype(&deflateEnd) end = nullptr;
  decltype(&deflateBound) bound = nullptr;
};

// ISA-L's deflate (Debian libisal2), where it is installed: at level 1 about five times
// faster than zlib's, and its zlib streams as small. Without it zlib deflates the chunks.
struct IsalLibrary {
#ifdef NO2AVK_HAVE_ISAL
  decltype(&isal_deflate_stateless_init) init = nullptr;
  decltype(&isal_deflate_stateless) deflate_whole = nullptr;
#endif
};

// The netCDF library, loaded by the first NetCDF result rather than at program start: it
// brings some forty shared libraries (HDF5, curl, XML, crypto) whose loading would cost
// every run, the text runs included, about 10 ms. HDF5 and zlib come with it.
struct NetcdfLibrary {
  decltype(&nc_create_mem) create_mem = nullptr;
  decltype(&nc_close_memio) close_memio = nullptr;
  decltype(&nc_def_dim) def_dim = nullptr;
  decltype(&nc_def_var) def_var = nullptr;
  decltype(&nc_def_var_chunking) def_var_chunking = nullptr;
  decltype(&nc_def_var_deflate) def_var_deflate = nullptr;
  decltype(&nc_def_var_fill) def_var_fill = nullptr;
  decltype(&nc_enddef) enddef = nullptr;
  decltype(&nc_put_att_double) put_att_double = nullptr;
  decltype(&nc_put_att_schar) put_att_schar = nullptr;
  decltype(&nc_put_att_text) put_att_text = nullptr;
  decltype(&nc_put_var_double) put_var_double = nullptr;
  decltype(&nc_put_var_text) put_var_text = nullptr;
  decltype(&nc_strerror) strerror = nullptr;
  Hdf5Library hdf5;
  ZlibLibrary zlib;
  const IsalLibrary* isal = nullptr;  // nullptr where ISA-L is not built in or not installed
};

// The library, loaded by the first call and kept for the process: a library with HDF5
// inside is not made to be unloaded. Throws io::FileError (on the NetCDF result's name)
// when one of the three cannot be loaded or lacks one of the functions above.
const NetcdfLibrary& netcdf_library();

// A system error that the library leaves in errno when it fails; other errno values may
// be left over from its probing and say nothing about the failure.
bool is_write_errno(int error) noexcept;

}  // namespace no2avk::run
