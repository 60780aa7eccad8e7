#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record/measurement_record.hpp"

namespace no2avk::netcdf {

// The file's layout as a netCDF-4 file: dimensions, variables with their storage, the CF
// attributes that make it self-describing and the values fixed for the run (altitudes,
// site, wavelength). The per-measurement variables of kNetcdfVariables, for
// `measurements` measurements in chunks of `chunk_length`, have no chunks yet: the
// program makes them (result_chunks.hpp) and writes them into the file (chunk_image.hpp).
// Throws io::FileError naming `result_name`.
std::vector<unsigned char> make_layout_image(const std::string& result_name,
                                             const record::RunDescription& run,
                                             std::size_t measurements, std::size_t chunk_length);

}  // namespace no2avk::netcdf
