// Runs interrupted while they write the result: by the signals of a terminal or a batch
// scheduler, by SIGKILL, and by a signal that comes once the result is being put in place.
// Each signal is sent at a moment the test has seen: the run is stopped (SIGSTOP) once its
// temporary file has grown to a given size (of a result ten times as large), or it stops
// itself once it is about to rename its result into place; the signal is sent, and the
// run is continued.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reliability/work_dir.hpp"

namespace no2avk::reliability {
namespace {

namespace fs = std::filesystem;

constexpr int kMeasurements = 60000;  // a result of 41 MB
constexpr std::uintmax_t kResultSize = 244 + 689 * std::uintmax_t{kMeasurements};
constexpr std::uintmax_t kWrittenWhenStopped = std::uintmax_t{4} << 20;

constexpr std::size_t kOldResultSize = 200000;

// A working directory with an old result, shared by the tests of this file: each test
// works in a copy of it.
const fs::path& demo_inputs() {
  static const TempDir inputs("interrupt-inputs");
  static const bool generated = [] {
    generate_demo(inputs.path(),
                  {"--time-file", "times.dat", "--measurements", std::to_string(kMeasurements)});
    return true;
  }();
  (void)generated;
  return inputs.path();
}

void copy_inputs(const fs::path& to) {
  for (const fs::directory_entry& entry : fs::directory_iterator(demo_inputs())) {
    fs::copy_file(entry.path(), to / entry.path().filename());
  }
  write_file(to / kResultFile, old_result_bytes(kOldResultSize));
}

// True while the run's temporary file holds at least `bytes`.
std::function<bool()> temporary_reached(const fs::path& dir, std::uintmax_t bytes) {
  return [dir, bytes] {
    const std::vector<std::string> names = temporary_files(dir);
    return names.size() == 1 && size_or_zero(dir / names.front()) >= bytes;
  };
}

struct SignalRow {
  const char* name;
  int signal;
};

void PrintTo(const SignalRow& row, std::ostream* out) {
  *out << row.name;
}

const SignalRow kSignals[] = {
    {"Interrupt", SIGINT},
    {"Terminate", SIGTERM},
    {"HangUp", SIGHUP},
    {"Quit", SIGQUIT},
};

std::string signal_name(const ::testing::TestParamInfo<SignalRow>& info) {
  return info.param.name;
}

// Runs the program with `args` in `dir`, stops it once `ready` holds and sends it `signal`:
// the temporary file goes, the old results stay, and the run ends as the signal ends a
// program (a shell then shows 128 + the signal's number).
void expect_signal_ends_run_cleanly(const fs::path& dir, const std::vector<std::string>& args,
                                    const std::function<bool()>& ready, const std::string& awaited,
                                    int signal) {
  const DirSnapshot before = snapshot(dir);
  RunningProcess run(NO2AVK_BINARY, args, dir);
  ASSERT_TRUE(stop_when(run, ready)) << "the run ended before " << awaited;
  run.send(signal);
  const ProcessResult result = run.finish();

  EXPECT_EQ(result.signal, signal);
  EXPECT_EQ(result.exit_status, -1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  const DirSnapshot after = snapshot(dir);
  EXPECT_EQ(added_files(before, after), std::vector<std::string>{}) << "temporary file left";
  EXPECT_EQ(changed_files(before, after), std::vector<std::string>{});
}

class SignalWhileWritingTest : public ::testing::TestWithParam<SignalRow> {};

TEST_P(SignalWhileWritingTest, RemovesTheTemporaryFileAndEndsByTheSignal) {
  TempDir work("interrupt");
  copy_inputs(work.path());
  expect_signal_ends_run_cleanly(
      work.path(), {}, temporary_reached(work.path(), kWrittenWhenStopped),
      "its temporary file reached " + std::to_string(kWrittenWhenStopped) + " bytes",
      GetParam().signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileWritingTest, ::testing::ValuesIn(kSignals),
                         signal_name);

// The same for the NetCDF result: its temporary file is there, empty, while the loop runs
// and the library builds the file in memory; the old .nc and the text result stay.
class NetcdfSignalTest : public ::testing::TestWithParam<SignalRow> {};

TEST_P(NetcdfSignalTest, RemovesTheTemporaryFileAndEndsByTheSignal) {
  if (!NO2AVK_TEST_NETCDF) GTEST_SKIP() << "no NetCDF support in this build";
  TempDir work("interrupt-netcdf");
  copy_inputs(work.path());
  write_file(work / "no2_avk_output.nc", old_result_bytes(kOldResultSize));
  const fs::path dir = work.path();
  const auto temporary_seen = [dir] {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with(".no2_avk_output.nc.tmp.")) return true;
    }
    return false;
  };
  expect_signal_ends_run_cleanly(dir, {"--netcdf"}, temporary_seen, "its temporary file was seen",
                                 GetParam().signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, NetcdfSignalTest, ::testing::ValuesIn(kSignals), signal_name);

// A run killed outright cannot clean up: its temporary file stays until the next run in
// the directory, which removes it and writes its result as usual.
TEST(KilledRun, TemporaryFileIsRemovedByTheNextRun) {
  TempDir work("killed");
  copy_inputs(work.path());
  {
    RunningProcess run(NO2AVK_BINARY, {}, work.path());
    ASSERT_TRUE(stop_when(run, temporary_reached(work.path(), kWrittenWhenStopped)));
    run.send(SIGKILL);
    EXPECT_EQ(run.finish().signal, SIGKILL);
  }
  ASSERT_EQ(temporary_files(work.path()).size(), 1u);
  EXPECT_EQ(read_file(work / kResultFile), old_result_bytes(kOldResultSize));

  const ProcessResult next = run_no2avk(work.path());
  EXPECT_EQ(next.exit_status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(temporary_files(work.path()), std::vector<std::string>{});
  EXPECT_EQ(size_or_zero(work / kResultFile), kResultSize);
}

// Two runs in one directory: the temporary file of the one that is still writing (here
// stopped half-way) is not taken for an abandoned one by the other, and both finish.
TEST(ConcurrentRuns, TemporaryFileOfARunningRunIsKept) {
  TempDir work("concurrent");
  copy_inputs(work.path());
  RunningProcess first(NO2AVK_BINARY, {}, work.path());
  ASSERT_TRUE(stop_when(first, temporary_reached(work.path(), kWrittenWhenStopped)));
  const std::vector<std::string> held = temporary_files(work.path());

  const ProcessResult second = run_no2avk(work.path());
  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(temporary_files(work.path()), held);
  EXPECT_EQ(size_or_zero(work / kResultFile), kResultSize);

  const ProcessResult first_result = first.finish();
  EXPECT_EQ(first_result.exit_status, 0) << first_result.err;
  EXPECT_EQ(first_result.err, "");
  EXPECT_EQ(temporary_files(work.path()), std::vector<std::string>{});
  EXPECT_EQ(size_or_zero(work / kResultFile), kResultSize);
}

// Whether the termination signals are blocked in process `pid` (its SigBlk mask).
bool termination_signals_blocked(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("SigBlk:")) continue;
    const std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
    std::uint64_t wanted = 0;
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
      wanted |= std::uint64_t{1} << (signal - 1);
    }
    return (mask & wanted) == wanted;
  }
  return false;
}

// The inode of a file, 0 when there is none: a result renamed into place has a new one.
ino_t inode_or_zero(const fs::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A result and how to tell that its last byte has been written: the text result by its
// size, known in advance; the NetCDF result, made in memory and written in one piece, by
// a temporary file that is no longer empty. Its run has compression threads alive while
// the result is renamed, which must leave these signals to the main thread.
struct RenameRow {
  const char* name;
  bool netcdf;
  std::vector<std::string> args;
  const char* result;
  std::uintmax_t written_size;  // 0 where not known in advance
};

void PrintTo(const RenameRow& row, std::ostream* out) {
  *out << row.name;
}

class SignalDuringRenameTest : public ::testing::TestWithParam<RenameRow> {};

// A signal that arrives once the result is being put in place (freeing a large old
// result by the rename takes a noticeable time) does not turn a replaced result into a
// reported failure. The run stops itself at that moment (NO2AVK_STOP_AT): its last byte
// written and synced, the signals blocked, the rename next.
TEST_P(SignalDuringRenameTest, RunFinishesAndReportsSuccess) {
  const RenameRow& row = GetParam();
  if (row.netcdf && !NO2AVK_TEST_NETCDF) GTEST_SKIP() << "no NetCDF support in this build";
  TempDir work("rename");
  copy_inputs(work.path());
  // A large old result, so that its removal by the rename takes a while.
  const fs::path result = work / row.result;
  write_file(result, std::string(kResultSize, 'o'));
  const ino_t old_inode = inode_or_zero(result);
  SpawnOptions options;
  options.environment = {"NO2AVK_STOP_AT=renaming:" + std::string(row.result)};
  RunningProcess run(NO2AVK_BINARY, row.args, work.path(), options);
  ASSERT_TRUE(run.wait_until_stopped()) << "the run ended before it put its result in place";
  EXPECT_TRUE(termination_signals_blocked(run.pid()));
  const std::vector<std::string> names = temporary_files(work.path(), row.result);
  ASSERT_EQ(names.size(), 1u);
  const std::uintmax_t size = size_or_zero(work / names.front());
  if (row.written_size != 0) {
    EXPECT_EQ(size, row.written_size);
  } else {
    EXPECT_GT(size, 0u);
  }
  EXPECT_EQ(inode_or_zero(result), old_inode);

  run.send(SIGTERM);
  run.send(SIGINT);
  const ProcessResult finished = run.finish();
  EXPECT_EQ(finished.signal, 0);
  EXPECT_EQ(finished.exit_status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(temporary_files(work.path(), row.result), std::vector<std::string>{});
  EXPECT_NE(inode_or_zero(result), old_inode);
  if (row.written_size != 0) {
    EXPECT_EQ(size_or_zero(result), row.written_size);
  }
  EXPECT_NE(read_file(result).substr(0, 20), std::string(20, 'o'));
}

INSTANTIATE_TEST_SUITE_P(
    Results, SignalDuringRenameTest,
    ::testing::Values(RenameRow{"Text", false, {}, kResultFile, kResultSize},
                      RenameRow{"Netcdf", true, {"--netcdf"}, "no2_avk_output.nc", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace no2avk::reliability
