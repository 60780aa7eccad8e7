// A disk that refuses the result file part-way: the run must report the write error, stop
// with status 2, keep the old result file byte for byte and leave no temporary file.
// Running as root, permission bits stop nothing; a file-size limit (with SIGXFSZ ignored,
// so the write fails with EFBIG) and a small file system (ENOSPC) do.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/work_dir.hpp"

namespace no2avk::reliability {
namespace {

namespace fs = std::filesystem;

constexpr const char* kResultFile = "no2_avk_output.dat";

constexpr rlim_t result_size(int measurements) {
  return 244 + 689 * rlim_t(measurements);
}

std::vector<std::string> generator_options(int measurements) {
  return {"--time-file", "times.dat", "--measurements", std::to_string(measurements)};
}

// Larger than several of the limits below: a writer that truncated the old file in place
// would be caught.
std::string old_result_bytes() {
  std::string bytes;
  while (bytes.size() < 300000) bytes += "  2011   123.50000  old content of an earlier run\r\n";
  return bytes;
}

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
  write_file(work / kResultFile, old_result_bytes());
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
  write_file(work / kResultFile, old_result_bytes());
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
  const std::string& reason() const noexcept { return reason_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string reason_;
};

TEST(FullFileSystem, WriteErrorKeepsOldResult) {
  TempDir inputs("disk-inputs");
  // 200 lines of result (138 KB) against 64 KiB, of which the control file, the time file
  // and the old result take a few pages.
  generate_demo(inputs.path(), generator_options(200));
  TempDir work("disk-full");
  const SmallFileSystem small(work.path());
  if (!small.mounted()) GTEST_SKIP() << "no small file system here (" << small.reason() << ")";

  // The big input files stay outside and are reached through symbolic links; only the
  // control file, the time file and the old result take room on the small file system.
  for (const fs::directory_entry& entry : fs::directory_iterator(inputs.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "input_file_no2_avk.dat" || name == "times.dat") {
      fs::copy_file(entry.path(), work / name);
    } else {
      fs::create_symlink(entry.path(), work / name);
    }
  }
  write_file(work / kResultFile, old_result_bytes().substr(0, 9000));
  const DirSnapshot before = snapshot(work.path());

  const ProcessResult run = run_program(NO2AVK_BINARY, {}, work.path());
  const DirSnapshot after = snapshot(work.path());

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "no2avk: no2_avk_output.dat: cannot write (No space left on device)\n");
  EXPECT_EQ(first_difference(before.at(kResultFile), after.at(kResultFile)), "")
      << "old result file changed";
  EXPECT_EQ(added_files(before, after), std::vector<std::string>{}) << "temporary file left";
  EXPECT_EQ(changed_files(before, after), std::vector<std::string>{});
}

}  // namespace
}  // namespace no2avk::reliability
