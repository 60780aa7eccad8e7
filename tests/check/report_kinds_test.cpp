// The kinds of report of the check mode are listed in one place; the help, the man page
// and the README give exactly that list, in its order.

#include "check/report_kinds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings.hpp"
#include "check/plausible_values.hpp"
#include "io/number_text.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_times.hpp"
#include "run/twilight_times.hpp"
#include "support/lines.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace no2avk::check {
namespace {

std::string source_file(std::string_view name) {
  std::ifstream in(std::string(NO2AVK_SOURCE_DIR) + "/" + std::string(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines right after the first that holds `marker` which begin with `item`, without it.
std::vector<std::string> listed(const std::string& text, std::string_view marker,
                                std::string_view item) {
  std::vector<std::string> found;
  const std::vector<std::string> lines = no2avk::testing::split_lines(text);
  std::size_t i = 0;
  while (i < lines.size() && lines[i].find(marker) == std::string::npos) ++i;
  EXPECT_LT(i, lines.size()) << "no line holds " << marker;
  for (++i; i < lines.size(); ++i) {
    if (lines[i].rfind(item, 0) != 0) break;
    found.push_back(lines[i].substr(item.size()));
  }
  return found;
}

// The man page item lines, with its escaped minus signs as the text shows them.
std::vector<std::string> man_page_items(const std::string& page) {
  std::vector<std::string> items;
  const std::vector<std::string> lines = no2avk::testing::split_lines(page);
  std::size_t i = 0;
  while (i < lines.size() && lines[i].find("check-report-kinds") == std::string::npos) ++i;
  for (; i < lines.size() && lines[i] != ".RE"; ++i) {
    if (lines[i] != ".IP \\(bu 2" || i + 1 == lines.size()) continue;
    std::string text = lines[i + 1];
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    items.push_back(text);
  }
  return items;
}

std::vector<std::string> report_kinds() {
  return std::vector<std::string>(REPORT_KINDS.begin(), REPORT_KINDS.end());
}

TEST(ReportKinds, HelpManPageAndReadmeListThemAll) {
  const no2avk::testing::TempDir cwd;
  const no2avk::testing::ProcessResult help = no2avk::testing::run_no2avk(cwd.path(), {"--help"});
  EXPECT_EQ(listed(help.out, "gives wrong or doubtful values:", "    - "), report_kinds());
  EXPECT_EQ(man_page_items(source_file("doc/no2avk.1")), report_kinds());
  EXPECT_EQ(listed(source_file("README.md"), "<!-- check-report-kinds", "- "), report_kinds());
}

// The kinds that name a bound show the value the check tests against, in the words of its
// warnings, and the capacity of a run as the run's own warning gives it.
TEST(ReportKinds, ShowTheBoundsTheCheckTests) {
  using refdata::ALBEDO_HIGH, refdata::ALBEDO_LOW;
  const std::string shown[] = {
      "kernel values outside " + range_text(kKernelLow, kKernelHigh),
      "albedos outside " + range_text(ALBEDO_LOW, ALBEDO_HIGH),
      "months whose site albedo lies outside " + range_text(ALBEDO_LOW, ALBEDO_HIGH),
      "years outside " + range_text(kFirstYear, kLastYear),
      "days outside " + range_text(kFirstDay, kLastDay),
      "more than " + std::to_string(run::MAX_MEAS) + " time pairs",
      "over " + std::to_string(run::kMostOutsideTwilightPercent) + " % of the times",
      "zenith angle < " + io::shortest_text(run::kDaylightZenith) + " or > " +
          io::shortest_text(run::kNightZenith),
  };
  for (const std::string& words : shown) {
    const bool listed_so = std::any_of(
        REPORT_KINDS.begin(), REPORT_KINDS.end(),
        [&](std::string_view kind) { return kind.find(words) != std::string_view::npos; });
    EXPECT_TRUE(listed_so) << "no kind says: " << words;
  }
}

// The help prints each kind on one line of its 80 columns.
TEST(ReportKinds, FitOneHelpLineEach) {
  for (const std::string_view kind : REPORT_KINDS) EXPECT_LE(kind.size() + 6, 80u) << kind;
}

}  // namespace
}  // namespace no2avk::check
