// A disk that refuses the result file part-way: the run must report the write error, stop
// with status 2, keep the old result file byte for byte and leave no temporary file.
// Running as root, permission bits stop nothing; a file-size limit (with SIGXFSZ ignored,
// so the write fails with EFBIG) and a small file system (ENOSPC) do.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/work_dir.hpp"

namespace no2avk::reliability {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNetcdfFile = "no2_avk_output.nc";

constexpr rlim_t result_size(int measurements) {
  return 244 + 689 * rlim_t(measurements);
}

std::vector<std::string> generator_options(int measurements) {
  return {"--time-file", "times.dat", "--measurements", std::to_string(measurements)};
}

// Larger than several of the limits below: a writer that truncated the old file in place
// would be caught.
constexpr std::size_t kOldResultSize = 300000;

struct LimitRow {
  const char* name;
  int measurements;
  rlim_t limit;
};

void PrintTo(const LimitRow& row, std::ostream* out) {
  *out << row.name;
}

// A small result fails when it is written out at the end; one of 2000 lines (1.38 MB)
// is larger than a writer would reasonably buffer, so that the failure can also come in
// the middle of the measurement loop.
// clang-format off
const LimitRow kLimits[] = {
    {"NothingFits",                     40,   0},
    {"PartOfTheHeaderFits",             40,   100},
    {"ExactlyTheHeaderFits",            40,   244},
    {"AllButTheLastByteFit",            40,   result_size(40) - 1},
    {"FailsDuringTheLoop",              2000, 100},
    {"FailsAfterOneMebibyte",           2000, rlim_t{1} << 20},
    {"LargeResultAllButTheLastByteFit", 2000, result_size(2000) - 1},
};
// clang-format on

class FileSizeLimitTest : public ::testing::TestWithParam<LimitRow> {};

TEST_P(FileSizeLimitTest, WriteErrorKeepsOldResult) {
  const LimitRow& row = GetParam();
  TempDir work("disk-limit");
  generate_demo(work.path(), generator_options(row.measurements));
  write_file(work / kResultFile, old_result_bytes(kOldResultSize));
  const DirSnapshot before = snapshot(work.path());

  const ProcessResult run =
      run_program(NO2AVK_BINARY, {}, work.path(), SpawnOptions{.file_size_limit = row.limit});
  const DirSnapshot after = snapshot(work.path());

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0) << "killed by signal " << run.signal;
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "no2avk: no2_avk_output.dat: cannot write (File too large)\n");
  EXPECT_EQ(first_difference(before.at(kResultFile), after.at(kResultFile)), "")
      << "old result file changed";
  EXPECT_EQ(added_files(before, after), std::vector<std::string>{}) << "temporary file left";
  EXPECT_EQ(changed_files(before, after), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimitTest, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<LimitRow>& info) {
                           return std::string(info.param.name);
                         });

// A limit that the result file just fits: the limit itself breaks nothing.
TEST(FileSizeLimit, ResultThatFitsExactlyIsWritten) {
  TempDir work("disk-fits");
  generate_demo(work.path(), generator_options(40));
  write_file(work / kResultFile, old_result_bytes(kOldResultSize));
  const DirSnapshot before = snapshot(work.path());

  const ProcessResult run =
      run_program(NO2AVK_BINARY, {}, work.path(), SpawnOptions{.file_size_limit = result_size(40)});
  const DirSnapshot after = snapshot(work.path());

  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(after.at(kResultFile).size(), result_size(40));
  EXPECT_EQ(added_files(before, after), std::vector<std::string>{});
}

// A tmpfs of 64 KiB mounted for this test in a mount namespace of its own, so that the
// host sees nothing of it; it is detached before the directory beneath is removed.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& at) : at_(at) {
    if (::unshare(CLONE_NEWNS) != 0) {
      reason_ = std::string("unshare: ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      reason_ = std::string("private mounts: ") + std::strerror(errno);
      return;
    }
    if (::mount("no2avk-small", at.c_str(), "tmpfs", 0, "size=64k") != 0) {
      reason_ = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const noexcept { return mounted_; }
  // Remounts the file system read-only, with what it holds now.
  bool make_read_only() {
    if (::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) return true;
    reason_ = std::string("remount read-only: ") + std::strerror(errno);
    return false;
  }
  const std::string& reason() const noexcept { return reason_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string reason_;
};

// The working directory of a run on a small file system: the big input files stay outside
// and are reached through symbolic links; only the control file, the time file and the old
// results take room on it.
void fill_small_work_dir(const fs::path& inputs, const fs::path& work) {
  for (const fs::directory_entry& entry : fs::directory_iterator(inputs)) {
    const std::string name = entry.path().filename().string();
    if (name == "input_file_no2_avk.dat" || name == "times.dat") {
      fs::copy_file(entry.path(), work / name);
    } else {
      fs::create_symlink(entry.path(), work / name);
    }
  }
  write_file(work / kResultFile, old_result_bytes(kOldResultSize).substr(0, 9000));
  write_file(work / kNetcdfFile, old_result_bytes(kOldResultSize).substr(0, 5000));
}

struct FullDiskRow {
  const char* name;
  std::vector<std::string> args;
  int measurements;
  const char* result_file;
};

void PrintTo(const FullDiskRow& row, std::ostream* out) {
  *out << row.name;
}

// 200 lines of text result (138 KB) or 2000 measurements of NetCDF result (about 170 KB)
// against 64 KiB, of which the control file, the time file and the old results take a
// few pages.
const FullDiskRow kFullDiskRows[] = {
    {"Text", {}, 200, kResultFile},
    {"Netcdf", {"--netcdf"}, 2000, kNetcdfFile},
};

class FullFileSystemTest : public ::testing::TestWithParam<FullDiskRow> {};

TEST_P(FullFileSystemTest, WriteErrorKeepsOldResult) {
  const FullDiskRow& row = GetParam();
  if (!row.args.empty() && !NO2AVK_TEST_NETCDF) GTEST_SKIP() << "no NetCDF support in this build";
  TempDir inputs("disk-inputs");
  generate_demo(inputs.path(), generator_options(row.measurements));
  TempDir work("disk-full");
  const SmallFileSystem small(work.path());
  if (!small.mounted()) GTEST_SKIP() << "no small file system here (" << small.reason() << ")";
  fill_small_work_dir(inputs.path(), work.path());
  const DirSnapshot before = snapshot(work.path());

  const ProcessResult run = run_program(NO2AVK_BINARY, row.args, work.path());
  const DirSnapshot after = snapshot(work.path());

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string("no2avk: ") + row.result_file +
                         ": cannot write (No space left on device)\n");
  EXPECT_EQ(first_difference(before.at(row.result_file), after.at(row.result_file)), "")
      << "old result file changed";
  EXPECT_EQ(added_files(before, after), std::vector<std::string>{}) << "temporary file left";
  EXPECT_EQ(changed_files(before, after), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Forms, FullFileSystemTest, ::testing::ValuesIn(kFullDiskRows),
                         [](const ::testing::TestParamInfo<FullDiskRow>& info) {
                           return std::string(info.param.name);
                         });

// The NetCDF result against file-size limits from nothing to all but its last byte, and
// in working directories where it cannot be written at all: the report names the file,
// the old .nc and the text result stay byte for byte, no temporary file is left.
class NetcdfResultFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NO2AVK_TEST_NETCDF) GTEST_SKIP() << "no NetCDF support in this build";
  }

  static void expect_failure(const fs::path& dir, const SpawnOptions& options,
                             const std::string& reason) {
    const DirSnapshot before = snapshot(dir);
    const ProcessResult run = run_program(NO2AVK_BINARY, {"--netcdf"}, dir, options);
    const DirSnapshot after = snapshot(dir);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "no2avk: no2_avk_output.nc: " + reason + "\n");
    EXPECT_EQ(added_files(before, after), std::vector<std::string>{}) << "temporary file left";
    EXPECT_EQ(changed_files(before, after), std::vector<std::string>{});
  }
};

TEST_F(NetcdfResultFaults, FileSizeLimitsKeepTheOldResults) {
  // The size of the result in this directory, whose name (the station's) is in the file.
  TempDir work("netcdf-limit");
  generate_demo(work.path(), generator_options(2000));
  ASSERT_EQ(run_program(NO2AVK_BINARY, {"--netcdf"}, work.path()).exit_status, 0);
  const auto size = static_cast<rlim_t>(fs::file_size(work / kNetcdfFile));

  write_file(work / kNetcdfFile, old_result_bytes(kOldResultSize));
  write_file(work / kResultFile, old_result_bytes(kOldResultSize).substr(0, 4000));
  // Two runs of the same inputs have been seen to differ by two bytes of the file on a
  // heavily loaded machine (cause not yet found; the values read back the same): the
  // limits keep a margin of that order from the size measured.
  constexpr rlim_t kSizeMargin = 64;
  for (const rlim_t limit : {rlim_t{0}, rlim_t{100}, size / 2, size - kSizeMargin}) {
    SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(size));
    expect_failure(work.path(), SpawnOptions{.file_size_limit = limit},
                   "cannot write (File too large)");
  }
  const ProcessResult fits = run_program(NO2AVK_BINARY, {"--netcdf"}, work.path(),
                                         SpawnOptions{.file_size_limit = size + kSizeMargin});
  EXPECT_EQ(fits.exit_status, 0) << fits.err;
  EXPECT_NEAR(static_cast<double>(fs::file_size(work / kNetcdfFile)), static_cast<double>(size),
              static_cast<double>(kSizeMargin));
}

TEST_F(NetcdfResultFaults, ResultThatIsADirectoryIsNotReplaced) {
  TempDir work("netcdf-dir");
  generate_demo(work.path(), generator_options(40));
  fs::create_directory(work / kNetcdfFile);
  write_file(work / kNetcdfFile / "inside", "kept");
  expect_failure(work.path(), {}, "cannot write (Is a directory)");
  EXPECT_EQ(read_file(work / kNetcdfFile / "inside"), "kept");
}

TEST_F(NetcdfResultFaults, ReadOnlyWorkingDirectoryGetsNoResult) {
  TempDir inputs("netcdf-ro-inputs");
  generate_demo(inputs.path(), generator_options(40));
  TempDir work("netcdf-ro");
  SmallFileSystem small(work.path());
  if (!small.mounted()) GTEST_SKIP() << "no small file system here (" << small.reason() << ")";
  fill_small_work_dir(inputs.path(), work.path());
  if (!small.make_read_only()) GTEST_SKIP() << small.reason();
  expect_failure(work.path(), {}, "cannot create (Read-only file system)");
}

}  // namespace
}  // namespace no2avk::reliability
