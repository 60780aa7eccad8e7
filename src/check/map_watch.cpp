/*
 * Checks the monthly albedo maps while the loader reads them, one record per map column. Each read
 * notes the record's layout and first line, then tallies unread cells and doubtful albedos, which
 * the base class turns into warnings at the end of the file. The noted lines outlive each file, so
 * that report_site_albedo() can point to them once the maps are loaded.
 */
#include "check/map_watch.hpp"

#include <algorithm>
#include <utility>

namespace no2avk::check {
namespace {

constexpr RecordWording kMapWording{
    "record of this file leaves cells unread", "records of this file leave cells unread",
    "albedo of this file lies outside", "albedos of this file lie outside"};

}  // namespace

MapWatch::MapWatch(Findings& findings) : RecordFileWatch(findings, kMapWording) {}

void MapWatch::list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                         std::span<const double> cells) {
  start(reader);
  // A read that met the end of the file counts as no record, so neither the layouts nor the column
  // count take it in.
  if (info.end == io::ListEnd::kEndOfFile) return;
  const std::size_t column = add_record(info);
  if (column < refdata::N_MAP_LON) column_lines_[month_index()][column] = info.first_line;
  if (info.end == io::ListEnd::kSlash) {
    // The slash is tested before null values, so one record is tallied as unread at most once.
    // After 20 values, row 21 is the first that keeps its content.
    unread_.add(info.last_line, [&] {
      return "a slash ends map column " + std::to_string(column + 1) + " after " +
             std::to_string(info.items_reached) + " of " + std::to_string(refdata::N_MAP_LAT) +
             " values: " +
             values_keeping(info.items_reached + 1, refdata::N_MAP_LAT, "row", "rows") + " " +
             kept_values();
    });
  } else if (info.null_values > 0) {
    unread_.add(info.first_line, [&] {
      return "map column " + std::to_string(column + 1) + " holds " +
             counted(static_cast<long>(info.null_values), "null value", "null values") +
             ": a cell left so keeps " + kept_values();
    });
  }
  using refdata::ALBEDO_HIGH, refdata::ALBEDO_LOW;
  tally_outside(info, cells, 0, ALBEDO_LOW, ALBEDO_HIGH, [&](std::size_t i, double albedo) {
    return "albedo " + io::shortest_text(albedo) + " in row " + std::to_string(i + 1) +
           " of map column " + std::to_string(column + 1) + " lies outside " +
           range_text(ALBEDO_LOW, ALBEDO_HIGH);
  });
}

void MapWatch::report_site_albedo(const refdata::SiteAlbedo& site, bool albedo_from_maps) {
  for (int m = 1; m <= 12; ++m) {
    std::string warning = refdata::site_albedo_warning(site, m);
    if (warning.empty()) continue;
    if (!albedo_from_maps) warning += "; unused, as the albedo switch is not 1";
    const auto month = static_cast<std::size_t>(m - 1);
    // Western columns count from 1, the noted lines from 0.
    const auto column = static_cast<std::size_t>(site.west_column - 1);
    findings().of(site.map_file[month]).add(column_lines_[month][column], std::move(warning));
  }
}

std::string MapWatch::record_name(std::size_t record) const {
  return "map column " + std::to_string(record + 1);
}

std::size_t MapWatch::month_index() const noexcept {
  // The files already finished give the index: with 2 done, the third map is being read. The cap
  // keeps the index inside the array.
  return static_cast<std::size_t>(std::min(files_done(), 11));
}

std::string MapWatch::kept_values() const {
  if (files_done() == 0) return "0";
  return "what the map of month " + std::to_string(files_done()) + " left there";
}

}  // namespace no2avk::check
