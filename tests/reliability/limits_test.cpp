// Hostile limits and places: too little memory, a directory where the result belongs, and
// the order of the system calls that make a replaced result survive a power loss.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "reliability/work_dir.hpp"
#include "support/sanitizer.hpp"

namespace no2avk::reliability {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kOldResultSize = 50000;

constexpr rlim_t kMiB = rlim_t{1} << 20;

// `ulimit -v 16384`: the arrays of the measurement times (4 x 500000 doubles and their
// 500000 line numbers) do not fit.
TEST(OutOfMemory, SaysWhatCouldNotBeAllocated) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more";
  TempDir work("memory");
  generate_demo(work.path(), {"--time-file", "times.dat", "--measurements", "2000"});
  write_file(work / kResultFile, old_result_bytes(kOldResultSize));
  const DirSnapshot before = snapshot(work.path());

  const ProcessResult run = run_no2avk(work.path(), {}, {.address_space_limit = 16 * kMiB});

  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "no2avk: times.dat: out of memory: cannot allocate the measurement times (20000000 "
            "bytes)\n");
  EXPECT_EQ(snapshot(work.path()), before);
}

// Whatever allocation a limit makes fail, the run ends with one line in the program's own
// form and status 2, leaving the old result; or it fits and succeeds. Only a limit too
// small for the system to load the program at all is beyond it.
TEST(OutOfMemory, EveryLimitGivesOneLineOrASuccess) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more";
  TempDir work("memory-limits");
  generate_demo(work.path(), {"--time-file", "times.dat", "--measurements", "2000"});
  write_file(work / kResultFile, old_result_bytes(kOldResultSize));
  const std::regex one_report("no2avk: ([^:\n]+: )?out of memory[^\n]*\n");
  int failures = 0;
  for (rlim_t limit = 8 * kMiB; limit <= 48 * kMiB; limit += kMiB) {
    SCOPED_TRACE("limit " + std::to_string(limit / kMiB) + " MiB");
    const ProcessResult run = run_no2avk(work.path(), {}, {.address_space_limit = limit});
    EXPECT_EQ(run.signal, 0);
    if (run.exit_status == 0) {
      EXPECT_EQ(run.err, "");
      write_file(work / kResultFile, old_result_bytes(kOldResultSize));
      continue;
    }
    ++failures;
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_TRUE(std::regex_match(run.err, one_report)) << run.err;
    EXPECT_EQ(read_file(work / kResultFile), old_result_bytes(kOldResultSize));
    EXPECT_EQ(temporary_files(work.path()), std::vector<std::string>{});
  }
  EXPECT_GT(failures, 0) << "no limit was small enough to fail";
}

// A directory where the result file belongs can never be replaced by the result. It is
// found before the first data line is written: under a file-size limit that holds the
// header but no data line, the report is about the directory, not about the size.
TEST(ResultPathIsADirectory, IsFoundBeforeAnyDataIsWritten) {
  TempDir work("result-dir");
  generate_demo(work.path(), {"--time-file", "times.dat", "--measurements", "2000"});
  fs::create_directory(work / kResultFile);
  write_file(work / kResultFile / "inside.txt", "kept");
  const DirSnapshot before = snapshot(work.path());

  const ProcessResult run = run_no2avk(work.path(), {}, {.file_size_limit = 1000});

  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "no2avk: no2_avk_output.dat: cannot write (Is a directory)\n");
  EXPECT_EQ(snapshot(work.path()), before);
  EXPECT_EQ(read_file(work / kResultFile / "inside.txt"), "kept");
}

// The safe replacement, as the system calls show it: the temporary file's data are synced
// before the rename, and the directory after it.
TEST(SafeReplacement, SyncsTheFileBeforeTheRenameAndTheDirectoryAfter) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
  TempDir work("fsync");
  generate_demo(work.path(), {"--time-file", "times.dat", "--measurements", "50"});
  const fs::path trace = work / "trace.txt";
  // The leak check of a sanitizer build cannot run under a tracer.
  const ProcessResult run =
      run_program("/usr/bin/strace",
                  {"-y", "-o", trace.string(), "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                   "trace=fsync,fdatasync,rename,renameat,renameat2", NO2AVK_BINARY},
                  work.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;

  const std::string dir = fs::canonical(work.path()).string();
  std::vector<std::string> calls;
  for (const std::string& line : split_lines(read_file(trace))) {
    if (line.find("fsync(") != std::string::npos || line.find("rename") != std::string::npos) {
      std::string call = line.substr(0, line.find(" = "));
      call.erase(call.find_last_not_of(' ') + 1);
      calls.push_back(call);
    }
  }
  ASSERT_EQ(calls.size(), 3u) << join_lines(calls);
  const std::string temporary = "/.no2_avk_output.dat.tmp.";
  EXPECT_TRUE(calls[0].starts_with("fsync(") &&
              calls[0].find("<" + dir + temporary) != std::string::npos)
      << calls[0];
  EXPECT_TRUE(calls[1].starts_with("rename") &&
              calls[1].find("\"" + temporary.substr(1)) != std::string::npos &&
              calls[1].ends_with("\"no2_avk_output.dat\")"))
      << calls[1];
  EXPECT_TRUE(calls[2].starts_with("fsync(") && calls[2].ends_with("<" + dir + ">)")) << calls[2];
}

}  // namespace
}  // namespace no2avk::reliability
