#include "safety/output_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/error.hpp"
#include "support/temp_dir.hpp"

namespace no2avk::io {
namespace {

using no2avk::testing::read_file;
using no2avk::testing::TempDir;
using no2avk::testing::write_file;

const std::string kTarget = "no2_avk_output.dat";

std::string old_content() {
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += "an old line of an earlier run, longer than the new file\r\n";
  return text;
}

TEST(AtomicOutputFile, ReplacesALongerFileWhole) {
  const TempDir dir;
  write_file(dir / kTarget, old_content());
  {
    AtomicOutputFile file(dir / kTarget, kTarget);
    const std::filesystem::path temp = file.temporary_path();
    EXPECT_EQ(temp.parent_path(), dir.path());
    const std::string name = temp.filename().string();
    EXPECT_EQ(name.rfind(".no2_avk_output.dat.tmp.", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string(".no2_avk_output.dat.tmp.").size() + 6) << name;
    file.write("header\r\n");
    char* out = file.reserve(5);
    std::memcpy(out, "row\r\n", 5);
    file.advance(5);
    // Nothing reaches the target before commit.
    EXPECT_EQ(read_file(dir / kTarget), old_content());
    file.commit();
  }
  EXPECT_EQ(read_file(dir / kTarget), "header\r\nrow\r\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{kTarget});
}

constexpr BufferWriting kWritings[] = {BufferWriting::kInline, BufferWriting::kBehind};

const char* name_of(BufferWriting writing) {
  return writing == BufferWriting::kInline ? "written inline" : "written behind";
}

// Rows, a block larger than the buffer and rows formatted in place, every byte in its
// place whether the buffers are written by the filling thread or behind it.
TEST(AtomicOutputFile, WritesMoreThanItsBuffer) {
  for (const BufferWriting writing : kWritings) {
    SCOPED_TRACE(name_of(writing));
    const TempDir dir;
    std::string expected;
    {
      AtomicOutputFile file(dir / kTarget, {}, writing);
      std::string row(686, 'x');
      row += "\r\n";
      for (int i = 0; i < 3000; ++i) {  // about 2 MB, twice the buffer
        row[0] = static_cast<char>('a' + i % 26);
        file.write(row);
        expected += row;
      }
      const std::string big(3 * AtomicOutputFile::buffer_capacity() / 2, 'B');
      file.write(big);
      expected += big;
      for (int i = 0; i < 8000; ++i) {  // about 5.5 MB, buffers handed over mid-row
        row[1] = static_cast<char>('a' + i % 26);
        char* out = file.reserve(row.size());
        std::memcpy(out, row.data(), row.size());
        file.advance(row.size());
        expected += row;
      }
      file.commit();
    }
    EXPECT_EQ(read_file(dir / kTarget), expected);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{kTarget});
  }
}

TEST(AtomicOutputFile, WithoutCommitTheTargetStaysAndTheTemporaryGoes) {
  const TempDir dir;
  write_file(dir / kTarget, old_content());
  {
    AtomicOutputFile file(dir / kTarget);
    file.write(std::string(3 * AtomicOutputFile::buffer_capacity(), 'n'));  // reaches the disk
  }
  EXPECT_EQ(read_file(dir / kTarget), old_content());
  EXPECT_EQ(dir.entries(), std::vector<std::string>{kTarget});
}

TEST(AtomicOutputFile, NewFileGetsTheUsualPermissions) {
  const TempDir dir;
  const mode_t old_mask = ::umask(027);
  {
    AtomicOutputFile file(dir / kTarget);
    file.commit();
  }
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat((dir / kTarget).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(read_file(dir / kTarget), "");
}

TEST(AtomicOutputFile, ReplacedFileKeepsItsPermissions) {
  const TempDir dir;
  write_file(dir / kTarget, old_content());
  ASSERT_EQ(::chmod((dir / kTarget).c_str(), 0604), 0);
  {
    AtomicOutputFile file(dir / kTarget);
    file.write("new");
    file.commit();
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir / kTarget).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(read_file(dir / kTarget), "new");
}

TEST(AtomicOutputFile, MissingDirectoryCannotBeCreated) {
  const TempDir dir;
  try {
    AtomicOutputFile file(dir / "absent" / kTarget, kTarget);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "no2_avk_output.dat: cannot create (No such file or directory)");
  }
}

// A directory in the target's place can never be replaced by a file: refused before
// anything is written.
TEST(AtomicOutputFile, DirectoryTargetIsRefusedAtOnce) {
  const TempDir dir;
  std::filesystem::create_directory(dir / kTarget);
  try {
    AtomicOutputFile file(dir / kTarget, kTarget);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "no2_avk_output.dat: cannot write (Is a directory)");
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{kTarget});
}

// A target that a file cannot replace (here a directory made while the file was written):
// commit fails, and the temporary file is gone.
TEST(AtomicOutputFile, FailedRenameLeavesNothingBehind) {
  const TempDir dir;
  AtomicOutputFile file(dir / kTarget, kTarget);
  std::filesystem::create_directory(dir / kTarget);
  write_file(dir / kTarget / "inside", "x");
  file.write("data\r\n");
  try {
    file.commit();
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "no2_avk_output.dat: cannot write (Is a directory)");
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{kTarget});
  EXPECT_EQ(read_file(dir / kTarget / "inside"), "x");
}

// The file system refuses the bytes: a file size limit makes write() fail with EFBIG, as
// the file ignores the signal that would otherwise kill the process (it starts here at
// its default). Root ignores permission bits, so a limit is the robust way to get a
// failing write. It runs in a child process, to keep the limit away from the other tests.
void write_under_size_limit(const std::filesystem::path& dir, std::size_t bytes, bool fail_in_write,
                            BufferWriting writing) {
  ::signal(SIGXFSZ, SIG_DFL);
  const rlimit limit{4096, 4096};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::exit(3);
  std::string report;
  try {
    AtomicOutputFile file(dir / kTarget, kTarget, writing);
    const std::string chunk(1000, 'z');
    for (std::size_t written = 0; written < bytes; written += chunk.size()) file.write(chunk);
    if (fail_in_write) {
      std::fprintf(stderr, "write did not fail\n");
      std::exit(4);
    }
    file.commit();
    std::fprintf(stderr, "commit did not fail\n");
    std::exit(5);
  } catch (const FileError& e) {
    report = e.what();
  }
  if (report != "no2_avk_output.dat: cannot write (File too large)") {
    std::fprintf(stderr, "unexpected report: %s\n", report.c_str());
    std::exit(6);
  }
  std::exit(0);
}

TEST(AtomicOutputFile, FailingWriteKeepsTheOldFile) {
  for (const BufferWriting writing : kWritings) {
    for (const bool fail_in_write : {true, false}) {
      SCOPED_TRACE(std::string(name_of(writing)) +
                   (fail_in_write ? ", buffer flushed by write" : ", buffer flushed by commit"));
      const TempDir dir;
      write_file(dir / kTarget, old_content());
      // Over the buffer size the writes themselves fail (written behind: reported by the
      // write after), under it the flush in commit.
      const std::size_t bytes = fail_in_write ? 3 * AtomicOutputFile::buffer_capacity() : 100000;
      EXPECT_EXIT(write_under_size_limit(dir.path(), bytes, fail_in_write, writing),
                  ::testing::ExitedWithCode(0), "");
      EXPECT_EQ(read_file(dir / kTarget), old_content());
      EXPECT_EQ(dir.entries(), std::vector<std::string>{kTarget});
    }
  }
}

// Temporary files of earlier runs that nobody holds (their writer was killed) go when the
// same target is replaced again; one that a live writer holds stays, and so does every
// name that only looks alike.
TEST(ReplacementFile, SweepsAbandonedTemporariesButNotHeldOnes) {
  const TempDir dir;
  const std::vector<std::string> unrelated = {
      ".no2_avk_output.dat.tmp.abc12",    // a character short
      ".no2_avk_output.dat.tmp.abc1234",  // a character more
      ".no2_avk_output.dat.tmp.abc-12",   // not of the alphabet
      ".no2_avk_output.nc.tmp.abc123",    // another target's
      "no2_avk_output.dat.tmp.abc123",    // not hidden
  };
  for (const std::string& name : unrelated) write_file(dir / name, "keep");
  write_file(dir / ".no2_avk_output.dat.tmp.Zz0Aa9", "abandoned");

  ReplacementFile held(dir / kTarget, kTarget);
  const std::string held_name = held.temporary_path().filename().string();
  {
    AtomicOutputFile next(dir / kTarget, kTarget);
    next.write("new");
    next.commit();
  }
  std::vector<std::string> expected = unrelated;
  expected.push_back(held_name);
  expected.push_back(kTarget);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.entries(), expected);
  EXPECT_EQ(read_file(dir / kTarget), "new");
}

// A library that is handed the temporary file's name writes it itself (opening it anew,
// truncating it); commit puts what it wrote in place.
TEST(ReplacementFile, CommitsWhatAnotherWriterPutAtThePath) {
  const TempDir dir;
  write_file(dir / kTarget, old_content());
  {
    ReplacementFile file(dir / kTarget, kTarget);
    write_file(file.temporary_path(), "written by name");
    EXPECT_EQ(read_file(dir / kTarget), old_content());
    file.commit();
    EXPECT_EQ(file.descriptor(), -1);
  }
  EXPECT_EQ(read_file(dir / kTarget), "written by name");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{kTarget});
}

}  // namespace
}  // namespace no2avk::io
