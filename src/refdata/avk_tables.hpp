#pragma once

#include <filesystem>

#include "refdata/avk_table.hpp"

namespace no2avk::refdata {

inline constexpr const char* AVK_SR_FILE = "no2_avk_sr.dat";
inline constexpr const char* AVK_SS_FILE = "no2_avk_ss.dat";

// LOAD_AVK_TABLES: fills AVK_SR from no2_avk_sr.dat and then AVK_SS from no2_avk_ss.dat,
// both in the working directory `dir`. Each file is 216 blocks (albedo outermost, then
// wavelength, then latitude) of one skipped header record and 12 data records (one per
// day node) of a label, an integer and the 60 level values. Throws io::FileError on a
// missing file, an early end of file or a value that cannot be read.
void LOAD_AVK_TABLES(const std::filesystem::path& dir, AvkTables& tables);

}  // namespace no2avk::refdata
