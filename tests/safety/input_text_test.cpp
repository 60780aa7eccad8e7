// Input files opened for their records: missing files and directories refused, files on
// disk mapped, files without a size (a pipe, a proc file) read, and the text kept through
// moves of the reader.

#include "safety/input_text.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "io/error.hpp"
#include "io/list_read.hpp"
#include "support/temp_dir.hpp"

namespace no2avk::io {
namespace {

using no2avk::testing::TempDir;
using no2avk::testing::write_file;

std::vector<std::string> all_records(RecordReader& reader) {
  std::vector<std::string> records;
  while (const std::optional<std::string_view> record = reader.next_record()) {
    records.emplace_back(*record);
  }
  return records;
}

TEST(InputText, MissingFileIsAnErrorAndIsNotCreated) {
  const TempDir dir;
  try {
    const RecordReader reader = open_records(dir / "times.dat", "times.dat");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "times.dat: file does not exist (No such file or directory)");
    EXPECT_EQ(e.line(), 0);
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST(InputText, DirectoryCannotBeOpened) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "no2_avk_sr.dat");
  try {
    const RecordReader reader = open_records(dir / "no2_avk_sr.dat");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    // Without a display name the path as given names the file.
    EXPECT_EQ(std::string(e.what()),
              (dir / "no2_avk_sr.dat").string() + ": cannot open (Is a directory)");
  }
}

TEST(InputText, ReadsAFileFromDisk) {
  const TempDir dir;
  write_file(dir / "input.dat", "line 1\r\nline 2\n\nlast");
  RecordReader reader = open_records(dir / "input.dat", "input.dat");
  EXPECT_EQ(reader.name(), "input.dat");
  EXPECT_EQ(all_records(reader), (std::vector<std::string>{"line 1", "line 2", "", "last"}));
  write_file(dir / "empty.dat", "");
  RecordReader empty = open_records(dir / "empty.dat");
  EXPECT_TRUE(empty.at_end());
  EXPECT_FALSE(empty.next_record().has_value());
}

// The text of a file outlives the move of its reader, whether it was mapped (a file on
// disk), read (a pipe) or given (a short text that a string keeps inside itself).
TEST(InputText, RecordsSurviveMovesOfTheReader) {
  const TempDir dir;
  write_file(dir / "input.dat", "first\nsecond\r\nthird");
  RecordReader from_disk = open_records(dir / "input.dat", "input.dat");
  ASSERT_EQ(from_disk.next_record(), "first");
  RecordReader moved(std::move(from_disk));
  EXPECT_EQ(moved.line_number(), 1);
  EXPECT_EQ(moved.unread_text(), "second\r\nthird");
  EXPECT_EQ(all_records(moved), (std::vector<std::string>{"second", "third"}));

  RecordReader small = RecordReader::from_text("a\nb", "small");
  ASSERT_EQ(small.next_record(), "a");
  RecordReader assigned = RecordReader::from_text("unrelated", "other");
  assigned = std::move(small);
  EXPECT_EQ(assigned.name(), "small");
  EXPECT_EQ(assigned.next_record(), "b");
  EXPECT_TRUE(assigned.at_end());
  assigned = open_records(dir / "input.dat", "again");
  EXPECT_EQ(all_records(assigned), (std::vector<std::string>{"first", "second", "third"}));
}

// Files that cannot be mapped are read: a pipe, and a file of the proc kind whose size
// says 0 although it holds text.
TEST(InputText, ReadsFilesThatHaveNoSize) {
  const TempDir dir;
  const std::filesystem::path fifo = dir / "times.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "2024 " + std::to_string(i) + ".5\n";  // > a pipe
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    std::size_t done = 0;
    while (fd >= 0 && done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  });
  RecordReader piped = open_records(fifo, "times.dat");
  writer.join();
  EXPECT_EQ(piped.unread_text(), text);

  RecordReader proc = open_records("/proc/self/status", "status");
  EXPECT_GT(std::count(proc.unread_text().begin(), proc.unread_text().end(), '\n'), 3);
  const std::optional<std::string_view> first = proc.next_record();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->substr(0, 5), "Name:");
}

// A map-sized file of some tens of megabytes is read whole and split quickly.
TEST(InputText, ReadsALargeFile) {
  const TempDir dir;
  std::string line;
  for (int i = 0; i < 180; ++i) line += " 0.1234E+00";
  line += "\r\n";
  std::string text;
  const int kLines = 16000;  // about 32 MB
  text.reserve(line.size() * kLines);
  for (int i = 0; i < kLines; ++i) text += line;
  write_file(dir / "big.dat", text);

  const auto start = std::chrono::steady_clock::now();
  RecordReader reader = open_records(dir / "big.dat", "big.dat");
  std::vector<double> column(180);
  long columns = 0;
  while (!reader.at_end()) {
    ASSERT_EQ(read_reals(reader, column).end, ListEnd::kFilled);
    ++columns;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(columns, kLines);
  EXPECT_EQ(column[179], 0.1234);
  std::printf("read and parsed %zu bytes (%ld values) in %.3f s: %.1f ns per value\n", text.size(),
              columns * 180, seconds, seconds * 1e9 / (columns * 180.0));
}

}  // namespace
}  // namespace no2avk::io
