// Inputs that another process changes while the run reads them, and a time file that is
// a named pipe. The input files are mapped, so a file truncated under the run would
// otherwise end it with SIGBUS, and a file rewritten in place would give a result mixed
// from its old and new content. The change is made at a moment the test controls: the run
// stops itself right after it has opened and mapped the file (NO2AVK_STOP_AT names it),
// before it reads any of it; the test sees the stop, changes the file and continues the
// run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/work_dir.hpp"

namespace no2avk::reliability {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kOldResultSize = 100000;

// Whether process `pid` has `file` mapped.
bool maps_file(int pid, const fs::path& file) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string wanted(1, ' ');
  wanted += file.native();
  std::string line;
  while (std::getline(maps, line)) {
    if (line.ends_with(wanted)) return true;
  }
  return false;
}

void truncate_to(const fs::path& file, off_t size) {
  ASSERT_EQ(::truncate(file.c_str(), size), 0) << file;
}

// The same number of bytes written over the file where it lies: every digit 1 becomes a
// 2, so that the values change and the size does not.
void rewrite_in_place(const fs::path& file) {
  std::string text = read_file(file);
  std::replace(text.begin(), text.end(), '1', '2');
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << file;
  ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

long long change_time_ns(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return 0;
  return static_cast<long long>(status.st_ctim.tv_sec) * 1000000000LL + status.st_ctim.tv_nsec;
}

// Waits until a file changed now gets a later change time than `file` has. The kernel
// stamps file times from a clock that moves in ticks of some milliseconds, so a rewrite
// of the same size within the tick of the file's creation would leave its size and times
// as they were, and nothing could tell it; the stamp of a probe file shows the tick.
void wait_until_file_times_pass(const fs::path& file) {
  const fs::path probe = file.parent_path() / ".file-clock-probe";
  const long long written = change_time_ns(file);
  do {
    write_file(probe, "tick");
  } while (change_time_ns(probe) <= written);
  fs::remove(probe);
}

struct ChangeRow {
  const char* name;
  const char* file;
  int measurements;
  std::function<void(const fs::path&)> change;
};

void PrintTo(const ChangeRow& row, std::ostream* out) {
  *out << row.name;
}

const ChangeRow kChanges[] = {
    {"TimeFileTruncatedToNothing", "times.dat", 200000,
     [](const fs::path& f) { truncate_to(f, 0); }},
    {"TimeFileTruncatedHalfway", "times.dat", 200000,
     [](const fs::path& f) { truncate_to(f, static_cast<off_t>(fs::file_size(f) / 2)); }},
    {"SunriseTableTruncated", "no2_avk_sr.dat", 100,
     [](const fs::path& f) { truncate_to(f, 5000); }},
    {"TimeFileRewrittenInPlace", "times.dat", 200000, rewrite_in_place},
    {"SunsetTableRewrittenInPlace", "no2_avk_ss.dat", 100, rewrite_in_place},
};

class ChangedInputTest : public ::testing::TestWithParam<ChangeRow> {};

// One line naming the file, status 2, the old result untouched, nothing left behind.
TEST_P(ChangedInputTest, IsReportedAndNothingIsWritten) {
  const ChangeRow& row = GetParam();
  TempDir work("changing");
  generate_demo(work.path(),
                {"--time-file", "times.dat", "--measurements", std::to_string(row.measurements)});
  write_file(work / kResultFile, old_result_bytes(kOldResultSize));
  const fs::path changed = fs::canonical(work / row.file);
  wait_until_file_times_pass(changed);
  const DirSnapshot before = snapshot(work.path());

  SpawnOptions options;
  options.environment = {"NO2AVK_STOP_AT=opened:" + std::string(row.file)};
  RunningProcess run(NO2AVK_BINARY, {}, work.path(), options);
  ASSERT_TRUE(run.wait_until_stopped()) << "the run ended without opening " << row.file;
  ASSERT_TRUE(maps_file(run.pid(), changed)) << row.file << " is open but not mapped";
  row.change(changed);
  const ProcessResult result = run.finish();

  EXPECT_EQ(result.signal, 0) << "killed by signal " << result.signal;
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "no2avk: " + std::string(row.file) + ": changed while being read\n");
  const DirSnapshot after = snapshot(work.path());
  EXPECT_EQ(added_files(before, after), std::vector<std::string>{});
  EXPECT_EQ(changed_files(before, after), std::vector<std::string>{row.file});
  EXPECT_EQ(after.at(kResultFile), old_result_bytes(kOldResultSize));
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedInputTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeRow>& info) {
                           return std::string(info.param.name);
                         });

// A time file that is a named pipe: the run (and the check) says on standard error that
// it waits, instead of hanging silently, and reads what a writer then sends as it would
// read a file.
class TimeFilePipeTest : public ::testing::TestWithParam<bool> {};

TEST_P(TimeFilePipeTest, SaysThatItWaitsThenReadsWhatComes) {
  const bool check = GetParam();
  TempDir reference("pipe-reference");
  generate_demo(reference.path(), {"--time-file", "times.pipe", "--measurements", "300"});
  const std::string times = read_file(reference / "times.pipe");
  const ProcessResult from_file = run_no2avk(
      reference.path(), check ? std::vector<std::string>{"--check"} : std::vector<std::string>{});
  ASSERT_EQ(from_file.err, "");

  TempDir work("pipe");
  generate_demo(work.path(), {"--time-file", "times.pipe", "--measurements", "300"});
  fs::remove(work / "times.pipe");
  ASSERT_EQ(::mkfifo((work / "times.pipe").c_str(), 0600), 0);

  RunningProcess run(NO2AVK_BINARY,
                     check ? std::vector<std::string>{"--check"} : std::vector<std::string>{},
                     work.path());
  const std::string notice = "no2avk: times.pipe: waiting for data on this pipe\n";
  ASSERT_TRUE(run.wait_for_error_output(notice, 60)) << "no notice";
  {
    // The run holds the pipe open for reading, so this open does not wait.
    const int fd = ::open((work / "times.pipe").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, times.data(), times.size()), static_cast<ssize_t>(times.size()));
    ::close(fd);
  }
  const ProcessResult result = run.finish();

  EXPECT_EQ(result.exit_status, from_file.exit_status) << result.err;
  EXPECT_EQ(result.err, notice);
  EXPECT_EQ(result.out, from_file.out);
  if (!check) {
    EXPECT_EQ(read_file(work / kResultFile), read_file(reference / kResultFile));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TimeFilePipeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Check" : "Run");
                         });

}  // namespace
}  // namespace no2avk::reliability
