#pragma once

#include <filesystem>

#include "refdata/avk_table.hpp"

namespace no2avk::io {
class ReadObserver;
}

namespace no2avk::refdata {

inline constexpr const char* AVK_SR_FILE = "no2_avk_sr.dat";
inline constexpr const char* AVK_SS_FILE = "no2_avk_ss.dat";

// LOAD_AVK_TABLES: fills AVK_SR from no2_avk_sr.dat and then AVK_SS from no2_avk_ss.dat,
// both in the working directory `dir`. Each file is 216 blocks (albedo outermost, then
// wavelength, then latitude) of one skipped header record and 12 data records (one per
// day node) of a label, an integer and the 60 level values, read free-format (a record may
// run over several lines; values after the 62nd on its last line are ignored). Levels that
// a slash or a null value leaves unread keep the table's content, 0 in a fresh table.
// Throws io::FileError on a missing file (which is not created), on a value that cannot be
// read, and at an early end of file, naming what was being read: "the header of block B"
// or "the data record of day D in block B", B = 1..216 in file order. The sunrise table is
// complete before the sunset file is opened.
//
// `observer`, when given, watches both files being read: every block header skipped, every
// data record read (its 60 level values as stored), and the end of each file.
void LOAD_AVK_TABLES(const std::filesystem::path& dir, AvkTables& tables,
                     io::ReadObserver* observer = nullptr);

}  // namespace no2avk::refdata
