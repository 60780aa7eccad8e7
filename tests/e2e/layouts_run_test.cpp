// The same numbers laid out differently in the kernel tables and albedo maps must give a
// result file identical to that of the plain layout.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace no2avk::e2e {
namespace {

struct LayoutCase {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

// Realistic tables, so that every value differs from its neighbours and a value read into
// the wrong place changes the result; the monthly albedo, so that the maps matter.
const std::vector<std::string> kBaseOptions{"--measurements",  "48", "--rng", "7",
                                            "--albedo-switch", "1"};

std::vector<std::string> with_base(const std::vector<std::string>& options) {
  std::vector<std::string> all = kBaseOptions;
  all.insert(all.end(), options.begin(), options.end());
  return all;
}

class LayoutRun : public ::testing::TestWithParam<LayoutCase> {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<TempDir>();
    const auto dir = scratch_->subdir("plain");
    ASSERT_EQ(run_demogen(dir, kBaseOptions).exit_status, 0);
    const ProcessResult run = run_no2avk(dir);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    plain_result_ = read_file(dir / "no2_avk_output.dat");
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static std::unique_ptr<TempDir> scratch_;
  static std::string plain_result_;
};

std::unique_ptr<TempDir> LayoutRun::scratch_;
std::string LayoutRun::plain_result_;

TEST_P(LayoutRun, GivesThePlainLayoutsResultFile) {
  // A plain result that holds the 48 measurements with varying kernels.
  ASSERT_EQ(plain_result_.size(), 244u + 689u * 48u);
  const auto rows = split_lines(plain_result_);
  ASSERT_NE(rows[5], rows[6]);

  const auto dir = scratch_->subdir(GetParam().name);
  const ProcessResult generated = run_demogen(dir, with_base(GetParam().options));
  ASSERT_EQ(generated.exit_status, 0) << generated.err;
  const ProcessResult run = run_no2avk(dir);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(first_difference(plain_result_, read_file(dir / "no2_avk_output.dat")), "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutRun,
    ::testing::Values(
        LayoutCase{"TableRecordsSplitOverTwoLines", {"--table-layout", "split"}},
        LayoutCase{"TableRecordsWithSurplusValues", {"--table-layout", "surplus"}},
        LayoutCase{"TableRecordsWithCommas", {"--table-layout", "commas"}},
        LayoutCase{"TableLabelsQuotedWithBlanks", {"--table-layout", "quoted"}},
        LayoutCase{"TableLabelsWithDoubledQuotationMarks", {"--table-layout", "doubled"}},
        LayoutCase{"TableLabelsQuotedOverSeveralLines", {"--table-layout", "wrapped"}},
        LayoutCase{"TableLabelsOverLinesWithCarriageReturns", {"--table-layout", "wrapped", "--crlf"}},
        LayoutCase{"EmptyNumericAndTextBlockHeaders", {"--table-layout", "headers"}},
        LayoutCase{"MapRecordsSplitOverTwoLines", {"--map-layout", "split"}},
        LayoutCase{"MapRecordsWithASurplusValue", {"--map-layout", "surplus"}},
        LayoutCase{"MapRecordsWithCommas", {"--map-layout", "commas"}},
        LayoutCase{"TrailingLinesAfterEveryTableAndMap", {"--trailing-lines"}},
        LayoutCase{"CarriageReturnLineEnds", {"--crlf"}},
        LayoutCase{"EverythingOddAtOnce", {"--table-layout", "split", "--map-layout", "commas", "--trailing-lines", "--crlf"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace no2avk::e2e
