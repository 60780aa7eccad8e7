#include "refdata/site_albedo.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "io/error.hpp"
#include "io/read_observer.hpp"
#include "support/temp_dir.hpp"

namespace no2avk::refdata {
namespace {

using no2avk::testing::TempDir;

// Map cell (column j, row i) of month m: a short decimal that differs between months,
// columns and rows, and between the two climatology wavelengths, so that a transposed or
// shifted read shows. The expected values come from strtod of the same text.
std::string cell_text(int m, int j, int i, bool nm494) {
  const int n = (m * 131 + j * 17 + i * 7 + (nm494 ? 500 : 0)) % 1000;
  std::string digits = std::to_string(n);
  return "0." + std::string(3 - digits.size(), '0') + digits;
}
double cell(int m, int j, int i, bool nm494 = false) {
  return std::strtod(cell_text(m, j, i, nm494).c_str(), nullptr);
}

struct MapLayout {
  std::string name;
  std::string separator = " ";
  std::string line_end = "\n";
  int split_after = 0;  // values on the first line of a record, 0 for one line
  int extra_values = 0;
};

std::string map_text(int m, bool nm494, const MapLayout& layout = {}) {
  std::string text;
  for (int j = 1; j <= N_MAP_LON; ++j) {
    for (int i = 1; i <= N_MAP_LAT; ++i) {
      if (i > 1) text += i - 1 == layout.split_after ? layout.line_end : layout.separator;
      text += cell_text(m, j, i, nm494);
    }
    for (int e = 0; e < layout.extra_values; ++e) text += layout.separator + "9.75";
    text += layout.line_end;
  }
  return text;
}

void write_maps(const TempDir& dir, bool nm494, const MapLayout& layout = {}) {
  for (int m = 1; m <= 12; ++m) {
    dir.write(albedo_map_name(m, nm494 ? 494.0 : 380.0), map_text(m, nm494, layout));
  }
}

bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Both climatologies of twelve months, written once for the suite.
class SiteAlbedoMaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    write_maps(*dir_, false);
    write_maps(*dir_, true);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static const std::filesystem::path& dir() { return dir_->path(); }

 private:
  static TempDir* dir_;
};
TempDir* SiteAlbedoMaps::dir_ = nullptr;

TEST(AlbedoMapName, ChoosesTheClimatologyWavelength) {
  struct NameCase {
    int month;
    double wavelength;
    const char* name;
  };
  // clang-format off
  const NameCase cases[] = {
      {1,  350.0,        "albedo_01_380nm.dat"},
      {2,  449.99,       "albedo_02_380nm.dat"},
      {9,  449.99999999, "albedo_09_380nm.dat"},
      {10, 450.0,        "albedo_10_494nm.dat"},
      {11, 450.01,       "albedo_11_494nm.dat"},
      {12, 550.0,        "albedo_12_494nm.dat"},
  };
  // clang-format on
  for (const NameCase& c : cases) {
    EXPECT_EQ(albedo_map_name(c.month, c.wavelength), c.name) << c.month << " " << c.wavelength;
  }
}

// A site on a cell centre takes that cell's value exactly: both INTER steps land on an
// interior node.
TEST_F(SiteAlbedoMaps, CellCentreGivesTheCellValue) {
  struct CentreCase {
    double lat, lon;
    int col, row;
  };
  // clang-format off
  const CentreCase cases[] = {
      {10.5,  20.5,   201, 101},
      {-84.5, -178.5, 2,   6},
      {84.5,  0.5,    181, 175},
      {-0.5,  -0.5,   180, 90},
  };
  // clang-format on
  for (const CentreCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lat << " " << c.lon);
    const SiteAlbedo site = LOAD_SITE_ALBEDO(dir(), 400.0, c.lat, c.lon);
    for (int m = 1; m <= 12; ++m) {
      EXPECT_EQ(site.SITE_ALBEDO[m - 1], cell(m, c.col, c.row)) << "month " << m;
      // The cell and its neighbours to the north and east are the four that INTER blends.
      const std::array<double, 4> corners{cell(m, c.col, c.row), cell(m, c.col + 1, c.row),
                                          cell(m, c.col, c.row + 1), cell(m, c.col + 1, c.row + 1)};
      EXPECT_EQ(site.corner_cells[m - 1], corners) << "month " << m;
    }
  }
}

// Bilinear interpolation between cell centres, against weights computed here from the
// 1-degree grid; the corner cells are those of the interval INTER uses.
TEST_F(SiteAlbedoMaps, BilinearBetweenTheFourSurroundingCells) {
  struct BilinearCase {
    const char* what;
    double lat, lon;
    int col, row;       // south-west corner: the west column and south row used
    double wlon, wlat;  // weights of the east column and the north row
  };
  // clang-format off
  const BilinearCase cases[] = {
      {"mean of four cells at 0/0", 0.0,    0.0,    180, 90,  0.5, 0.5},
      {"west edge column alone",    12.25,  -179.5, 1,   102, 0.0, 0.75},
      {"east edge column alone",    -33.75, 179.5,  359, 56,  1.0, 0.75},
      {"latitude 85",               85.0,   100.5,  281, 175, 0.0, 0.5},
      {"latitude 84.99",            84.99,  100.5,  281, 175, 0.0, 0.49},
      {"latitude -85",              -85.0,  -60.0,  120, 5,   0.5, 0.5},
      {"general point",             12.3,   -45.6,  134, 102, 0.9, 0.8},
  };
  // clang-format on
  for (const BilinearCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SiteAlbedo site = LOAD_SITE_ALBEDO(dir(), 550.0, c.lat, c.lon);
    for (int m = 1; m <= 12; ++m) {
      const double sw = cell(m, c.col, c.row, true), se = cell(m, c.col + 1, c.row, true);
      const double nw = cell(m, c.col, c.row + 1, true), ne = cell(m, c.col + 1, c.row + 1, true);
      const double west = sw + c.wlat * (nw - sw), east = se + c.wlat * (ne - se);
      EXPECT_NEAR(site.SITE_ALBEDO[m - 1], west + c.wlon * (east - west), 1e-13) << "month " << m;
      EXPECT_EQ(site.corner_cells[m - 1], (std::array<double, 4>{sw, se, nw, ne})) << "month " << m;
      EXPECT_TRUE(ends_with(site.map_file[m - 1], albedo_map_name(m, 550.0)))
          << site.map_file[m - 1];
    }
  }
}

// Only the maps of the chosen wavelength are opened; the others may be missing.
TEST(SiteAlbedo, ReadsOnlyTheMapsOfTheChosenWavelength) {
  TempDir only494;
  write_maps(only494, true);
  const SiteAlbedo site = LOAD_SITE_ALBEDO(only494.path(), 450.0, 10.5, 20.5);
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(site.SITE_ALBEDO[m - 1], cell(m, 201, 101, true));

  try {
    LOAD_SITE_ALBEDO(only494.path(), 449.99, 10.5, 20.5);
    ADD_FAILURE() << "no error";
  } catch (const io::FileError& e) {
    EXPECT_TRUE(ends_with(e.file(), "albedo_01_380nm.dat")) << e.what();
  }
  EXPECT_FALSE(only494.exists("albedo_01_380nm.dat"));
}

// Layouts that the free-format reading must take as the plain one.
TEST(SiteAlbedo, FreeFormatLayoutsGiveTheSameSiteValues) {
  // clang-format off
  const MapLayout layouts[] = {
      {.name = "181 values per line",          .extra_values = 1},
      {.name = "records split over two lines", .split_after = 90},
      {.name = "comma separated, CRLF",        .separator = ",", .line_end = "\r\n"},
      {.name = "tabs",                         .separator = "\t"},
  };
  // clang-format on
  for (const MapLayout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDir dir;
    write_maps(dir, false, layout);
    const SiteAlbedo site = LOAD_SITE_ALBEDO(dir.path(), 400.0, 10.5, 20.5);
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(site.SITE_ALBEDO[m - 1], cell(m, 201, 101));
    const SiteAlbedo east_edge = LOAD_SITE_ALBEDO(dir.path(), 400.0, -84.5, 179.5);
    for (int m = 1; m <= 12; ++m) EXPECT_NEAR(east_edge.SITE_ALBEDO[m - 1], cell(m, 360, 6), 1e-15);
  }
}

// One buffer serves all months: cells that a record leaves unread keep the previous
// month's values, 0 in January.
TEST(SiteAlbedo, UnreadCellsKeepThePreviousMonthsValues) {
  TempDir dir;
  write_maps(dir, false);
  auto slashed_column = [](int m, int j, int values, std::string ending) {
    std::string text = map_text(m, false);
    std::string record;
    for (int i = 1; i <= values; ++i) record += cell_text(m, j, i, false) + " ";
    record += ending;
    // Replace line j.
    std::size_t begin = 0;
    for (int line = 1; line < j; ++line) begin = text.find('\n', begin) + 1;
    const std::size_t end = text.find('\n', begin);
    return text.replace(begin, end - begin, record);
  };
  // January: column 200 ends after 10 values. February: column 201 ends after 10 values.
  dir.write(albedo_map_name(1, 380.0), slashed_column(1, 200, 10, "/ 0.9 0.9"));
  dir.write(albedo_map_name(2, 380.0), slashed_column(2, 201, 10, "/"));
  // March: a null value at row 101 of column 201.
  {
    std::string record;
    for (int i = 1; i <= N_MAP_LAT; ++i) {
      record += i == 1 ? "" : ",";
      if (i != 101) record += cell_text(3, 201, i, false);
    }
    std::string text = map_text(3, false);
    std::size_t begin = 0;
    for (int line = 1; line < 201; ++line) begin = text.find('\n', begin) + 1;
    text.replace(begin, text.find('\n', begin) - begin, record);
    dir.write(albedo_map_name(3, 380.0), text);
  }

  const SiteAlbedo on200 = LOAD_SITE_ALBEDO(dir.path(), 380.0, 10.5, 19.5);
  EXPECT_EQ(on200.SITE_ALBEDO[0], 0.0);                // January: nothing before it
  EXPECT_EQ(on200.SITE_ALBEDO[1], cell(2, 200, 101));  // February read column 200 whole
  EXPECT_EQ(on200.corner_cells[0],
            (std::array<double, 4>{0.0, cell(1, 201, 101), 0.0, cell(1, 201, 102)}));

  const SiteAlbedo on201 = LOAD_SITE_ALBEDO(dir.path(), 380.0, 10.5, 20.5);
  EXPECT_EQ(on201.SITE_ALBEDO[0], cell(1, 201, 101));
  EXPECT_EQ(on201.SITE_ALBEDO[1], cell(1, 201, 101));  // February kept January's cell
  EXPECT_EQ(on201.SITE_ALBEDO[2], cell(1, 201, 101));  // March's null kept it again
  EXPECT_EQ(on201.SITE_ALBEDO[3], cell(4, 201, 101));
  // Rows before the slash were read.
  const SiteAlbedo low = LOAD_SITE_ALBEDO(dir.path(), 380.0, -80.5, 20.5);  // row 10
  EXPECT_EQ(low.SITE_ALBEDO[1], cell(2, 201, 10));
}

// A watcher of the reads that sees nothing: with it the maps are converted whole.
class NoWatch : public io::ReadObserver {};

// The site albedo (or the error) of LOAD_SITE_ALBEDO for a run, which converts the two map
// columns around the site, is that of the read that converts every map value.
void expect_site_read_as_whole(const TempDir& dir, double latitude, double longitude) {
  SCOPED_TRACE(::testing::Message() << "site " << latitude << ", " << longitude);
  auto load = [&](io::ReadObserver* observer) -> std::variant<SiteAlbedo, std::string> {
    try {
      return LOAD_SITE_ALBEDO(dir.path(), 400.0, latitude, longitude, observer);
    } catch (const io::FileError& e) {
      return std::string(e.what());
    }
  };
  NoWatch watch;
  const auto site = load(nullptr);
  const auto whole = load(&watch);
  ASSERT_EQ(site.index(), whole.index());
  if (const auto* error = std::get_if<std::string>(&site)) {
    EXPECT_EQ(*error, std::get<std::string>(whole));
    return;
  }
  const SiteAlbedo& a = std::get<SiteAlbedo>(site);
  const SiteAlbedo& b = std::get<SiteAlbedo>(whole);
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.SITE_ALBEDO[m]),
              std::bit_cast<std::uint64_t>(b.SITE_ALBEDO[m]))
        << "month " << m + 1;
    EXPECT_EQ(a.corner_cells[m], b.corner_cells[m]) << "month " << m + 1;
    EXPECT_EQ(a.map_file[m], b.map_file[m]);
  }
  EXPECT_EQ(a.west_column, b.west_column);
}

// Maps with cells left unread, a value that is no number and one beyond the double range
// in a column no site here uses, and an early end: the run's read and the whole read agree.
TEST(SiteAlbedo, TheSitesReadAgreesWithTheWholeRead) {
  auto with_line = [](std::string text, int line, const std::string& record) {
    std::size_t begin = 0;
    for (int l = 1; l < line; ++l) begin = text.find('\n', begin) + 1;
    return text.replace(begin, text.find('\n', begin) - begin, record);
  };
  std::string slashed;
  for (int i = 1; i <= 20; ++i) slashed += cell_text(4, 201, i, false) + " ";
  struct Variant {
    const char* what;
    int month;
    std::string text;
  };
  const Variant variants[] = {
      {"plain", 1, map_text(1, false)},
      {"slash in column 201 of April", 4, with_line(map_text(4, false), 201, slashed + "/")},
      {"nulls in column 201 of May", 5, with_line(map_text(5, false), 201, ",,0.5,,")},
      {"no number in column 7 of June", 6, with_line(map_text(6, false), 7, "0.1 0.x2")},
      {"beyond the double range in column 300 of June", 6,
       with_line(map_text(6, false), 300, "0.5 1e999 0.5")},
      {"June ends after 100 columns", 6, map_text(6, false).substr(0, 100 * 180 * 6)},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    TempDir dir;
    write_maps(dir, false);
    dir.write(albedo_map_name(v.month, 400.0), v.text);
    for (const auto& [latitude, longitude] :
         {std::pair{10.5, 20.5}, std::pair{10.5, 19.5}, std::pair{-85.0, -179.5},
          std::pair{85.0, 179.5}, std::pair{0.25, 0.75}}) {
      expect_site_read_as_whole(dir, latitude, longitude);
    }
  }
}

TEST(SiteAlbedo, ShortMissingOrBadMapsAreFileErrors) {
  struct BadCase {
    const char* what;
    int month;
    std::string text;  // the map's content; empty string with `remove` for a missing file
    bool remove;
    long line;
    const char* condition;
  };
  std::string short_map = map_text(5, false);
  short_map.resize(short_map.rfind('\n', short_map.size() - 2) + 1);  // 359 records
  std::string bad_value = map_text(7, false);
  {
    std::size_t begin = 0;
    for (int line = 1; line < 42; ++line) begin = bad_value.find('\n', begin) + 1;
    bad_value.replace(begin, 5, "0.x12");
  }
  // clang-format off
  const BadCase cases[] = {
      {"359 columns",                5,  short_map, false, 360, "map column 360"},
      {"empty file",                 8,  "",        false, 1,   "map column 1"},
      {"value that is not a number", 7,  bad_value, false, 42,  "0.x12"},
      {"missing file",               12, "",        true,  0,   ""},
  };
  // clang-format on
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_maps(dir, false);
    const std::string name = albedo_map_name(c.month, 400.0);
    if (c.remove) {
      std::filesystem::remove(dir.path() / name);
    } else {
      dir.write(name, c.text);
    }
    try {
      LOAD_SITE_ALBEDO(dir.path(), 400.0, 0.0, 0.0);
      ADD_FAILURE() << "no error";
    } catch (const io::FileError& e) {
      EXPECT_TRUE(ends_with(e.file(), name)) << e.what();
      if (c.line != 0) {
        EXPECT_EQ(e.line(), c.line) << e.what();
      }
      EXPECT_NE(std::string(e.what()).find(c.condition), std::string::npos) << e.what();
    }
    EXPECT_EQ(dir.exists(name), !c.remove);
  }
}

}  // namespace
}  // namespace no2avk::refdata
