#pragma once

#include <netcdf.h>
#include <netcdf_mem.h>

namespace no2avk::run {

// The netCDF library, loaded by the first NetCDF result rather than at program start: it
// brings some forty shared libraries (HDF5, curl, XML, crypto) whose loading would cost
// every run, the text runs included, about 10 ms.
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
  decltype(&nc_put_vara_double) put_vara_double = nullptr;
  decltype(&nc_put_vara_float) put_vara_float = nullptr;
  decltype(&nc_put_vara_int) put_vara_int = nullptr;
  decltype(&nc_put_vara_schar) put_vara_schar = nullptr;
  decltype(&nc_set_var_chunk_cache) set_var_chunk_cache = nullptr;
  decltype(&nc_strerror) strerror = nullptr;
};

// The library, loaded by the first call and kept for the process: a library with HDF5
// inside is not made to be unloaded. Throws io::FileError (on the NetCDF result's name)
// when it cannot be loaded or lacks one of the functions above.
const NetcdfLibrary& netcdf_library();

// A system error that the library leaves in errno when it fails; other errno values may
// be left over from its probing and say nothing about the failure.
bool is_write_errno(int error) noexcept;

}  // namespace no2avk::run
