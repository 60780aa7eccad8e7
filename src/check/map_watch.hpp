#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "check/record_watch.hpp"
#include "refdata/site_albedo.hpp"

namespace no2avk::check {

// The watch of the twelve monthly maps: their records, the end of each file, and the lines
// of the records, so that the site's cells can be found again. Besides the common
// warnings: albedos outside refdata::ALBEDO_LOW ... ALBEDO_HIGH, and the months whose site
// albedo lies outside it.
class MapWatch final : public RecordFileWatch {
 public:
  explicit MapWatch(Findings& findings);

  void list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                 std::span<const double> cells) override;

  // The site albedo of every month that lies outside that range, at the line of the record
  // of the site's western column.
  void report_site_albedo(const refdata::SiteAlbedo& site, bool albedo_from_maps);

 private:
  std::string record_name(std::size_t record) const override;
  std::size_t month_index() const noexcept;
  // What cells left unread hold: the same buffer serves all months.
  std::string kept_values() const;

  std::array<std::array<long, refdata::N_MAP_LON>, 12> column_lines_{};
};

}  // namespace no2avk::check
