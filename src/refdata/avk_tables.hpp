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
// Only the records of the latitude nodes that the tables hold are converted (tables of a
// run hold the two around its site: a start-up then converts a ninth of the files and
// holds no more); the records of the other nodes are checked value by value as those, with
// the same errors.
//
// `observer`, when given, watches both files being read: every block header skipped, every
// data record read (its 60 level values as stored), and the end of each file. It needs
// tables of every latitude node.
void LOAD_AVK_TABLES(const std::filesystem::path& dir, AvkTables& tables,
                     io::ReadObserver* observer = nullptr);

// The two latitude nodes that the latitude step reads at LATITUDE (numeric::inter_nodes
// over LAT_GRID): all that the tables of a run at LATITUDE need hold, as INTER reads no
// other latitude node.
LatitudeNodes site_latitude_nodes(double LATITUDE) noexcept;

}  // namespace no2avk::refdata
