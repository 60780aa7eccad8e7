// Tokens of gigabytes in an input file: the run must stop with one short report naming the
// file and line, hold no copy of the token (its peak memory stays near the mapped file),
// and read a number of 2^31 digits, whose count a 32-bit integer cannot hold, as a number
// beyond the double range like any other.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/work_dir.hpp"
#include "support/sanitizer.hpp"

namespace no2avk::reliability {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTimeFile = "times.dat";
constexpr std::size_t kShownLength = 48;  // characters of a token that a report shows

// Writes `head`, `count` copies of `fill` and `tail` to `path`, a MiB at a time.
void write_huge_file(const fs::path& path, const std::string& head, char fill, std::size_t count,
                     const std::string& tail) {
  std::FILE* const file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  const std::string block(std::size_t{1} << 20, fill);
  bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
  for (std::size_t left = count; ok && left > 0;) {
    const std::size_t part = std::min(left, block.size());
    ok = std::fwrite(block.data(), 1, part, file) == part;
    left -= part;
  }
  ok = ok && std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
  ok = std::fclose(file) == 0 && ok;
  ASSERT_TRUE(ok) << "cannot write " << path;
}

long children_peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

struct HugeToken {
  const char* name;
  char fill;
  std::size_t length;
  const char* kind;
};

void PrintTo(const HugeToken& row, std::ostream* out) {
  *out << row.name;
}

const HugeToken kRows[] = {
    // A word of 1 GiB where the day should stand.
    {"WordOfOneGibibyteForADay", 'x', std::size_t{1} << 30, "a real number"},
    // Exactly 2^31 digits: beyond the double range, not a count wrapped to a small number.
    {"NumberOfTwoToThe31Digits", '1', std::size_t{1} << 31, "a real number"},
};

class HugeTokenTest : public ::testing::TestWithParam<HugeToken> {};

TEST_P(HugeTokenTest, GivesOneShortReportAndNoCopyOfTheToken) {
  const HugeToken& row = GetParam();
  if (testing::kAddressSanitizer) GTEST_SKIP() << "gigabyte scans, run in the other builds";
  TempDir work("huge-token");
  generate_demo(work.path(), {"--time-file", kTimeFile, "--measurements", "3"});
  const std::string old_result = "% an earlier result\r\n";
  write_file(work / kResultFile, old_result);
  write_huge_file(work / kTimeFile, "2013 100.5\n2013 ", row.fill, row.length, "\n2013 200.5\n");
  if (HasFatalFailure()) return;

  const ProcessResult run = run_no2avk(work.path());
  const long peak_kib = children_peak_kib();
  fs::remove(work / kTimeFile);

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "no2avk: " + std::string(kTimeFile) + ":2: cannot read '" +
                         std::string(kShownLength, row.fill) + "...' (a token of " +
                         std::to_string(row.length) + " characters) as " + row.kind + "\n");
  EXPECT_EQ(read_file(work / kResultFile), old_result);
  // The mapped time file and the program itself, not one copy of the token more.
  const long file_kib = static_cast<long>(row.length >> 10);
  EXPECT_LT(peak_kib, file_kib + 256 * 1024) << "peak " << peak_kib << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Rows, HugeTokenTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace no2avk::reliability
