#include "io/record_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

TEST(RecordReader, SplitsRecordsAtLineFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string> records;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\n\nb", {"a", "", "", "b"}},
      {"a\r\r\n", {"a\r"}},  // only the carriage return right before the line feed goes
      {"a\rb\n", {"a\rb"}},  // a lone carriage return is an ordinary character
      {"a\r", {"a\r"}},      // no line feed follows it
      {"  x  \t\n", {"  x  \t"}},
      {std::string("n\0l\n", 4), {std::string("n\0l", 3)}},
      {"\xb0 degree\n", {"\xb0 degree"}},
  };
  for (const Case& c : cases) {
    RecordReader reader = RecordReader::from_text(c.text, "r.dat");
    EXPECT_EQ(all_records(reader), c.records) << "text: " << c.text;
    EXPECT_EQ(reader.line_number(), static_cast<long>(c.records.size()));
    EXPECT_TRUE(reader.at_end());
  }
}

TEST(RecordReader, CountsRecordsLeft) {
  RecordReader reader = RecordReader::from_text("one\ntwo\n\nfour", "r.dat");
  EXPECT_EQ(reader.records_left(), 4);
  reader.skip_record("the first line");
  EXPECT_EQ(reader.records_left(), 3);
  EXPECT_EQ(reader.line_number(), 1);
  reader.skip_record("x");
  reader.skip_record("x");
  EXPECT_EQ(reader.records_left(), 1);
  EXPECT_FALSE(reader.at_end());
  reader.skip_record("x");
  EXPECT_EQ(reader.records_left(), 0);
  EXPECT_TRUE(reader.at_end());
  RecordReader ended = RecordReader::from_text("a\nb\n", "r.dat");
  ended.skip_record("x");
  EXPECT_EQ(ended.records_left(), 1);
}

TEST(RecordReader, SkipAtTheEndReportsTheWantedLine) {
  RecordReader reader = RecordReader::from_text("header\n", "no2_avk_sr.dat");
  reader.skip_record("the header of block 1");
  try {
    reader.skip_record("the header of block 2");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(),
                 "no2_avk_sr.dat:2: unexpected end of file while reading the header "
                 "of block 2");
    EXPECT_EQ(e.file(), "no2_avk_sr.dat");
    EXPECT_EQ(e.line(), 2);
    EXPECT_EQ(e.offending_text(), "");
  }
}

TEST(RecordReader, FixedWidthTextRead) {
  RecordReader reader = RecordReader::from_text(
      "  times.dat\n"
      "a_name_of_exactly_thirty_chars\n"
      "a_name_of_thirty_five_characters_xx\n"
      "\n"
      "next\r\n",
      "input_file_no2_avk.dat");
  EXPECT_EQ(reader.read_fixed_text(30, "x"), "  times.dat                   ");
  EXPECT_EQ(reader.read_fixed_text(30, "x"), "a_name_of_exactly_thirty_chars");
  EXPECT_EQ(reader.read_fixed_text(30, "x"), "a_name_of_thirty_five_characte");
  EXPECT_EQ(reader.read_fixed_text(30, "x"), std::string(30, ' '));
  EXPECT_EQ(reader.read_fixed_text(6, "x"), "next  ");
  try {
    reader.read_fixed_text(30, "the name of the time file");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(),
                 "input_file_no2_avk.dat:6: unexpected end of file while reading the "
                 "name of the time file");
  }
}

TEST(RecordReader, MissingFileIsAnErrorAndIsNotCreated) {
  const TempDir dir;
  try {
    RecordReader reader(dir / "times.dat", "times.dat");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "times.dat: file does not exist (No such file or directory)");
    EXPECT_EQ(e.line(), 0);
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST(RecordReader, DirectoryCannotBeOpened) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "no2_avk_sr.dat");
  try {
    RecordReader reader(dir / "no2_avk_sr.dat");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    // Without a display name the path as given names the file.
    EXPECT_EQ(std::string(e.what()),
              (dir / "no2_avk_sr.dat").string() + ": cannot open (Is a directory)");
  }
}

TEST(RecordReader, ReadsAFileFromDisk) {
  const TempDir dir;
  write_file(dir / "input.dat", "line 1\r\nline 2\n\nlast");
  RecordReader reader(dir / "input.dat", "input.dat");
  EXPECT_EQ(reader.name(), "input.dat");
  EXPECT_EQ(all_records(reader), (std::vector<std::string>{"line 1", "line 2", "", "last"}));
  write_file(dir / "empty.dat", "");
  RecordReader empty(dir / "empty.dat");
  EXPECT_TRUE(empty.at_end());
  EXPECT_EQ(empty.records_left(), 0);
  EXPECT_FALSE(empty.next_record().has_value());
}

// The text of a file outlives the move of its reader, whether it was mapped (a file on
// disk), read (a pipe) or given (a short text that a string keeps inside itself).
TEST(RecordReader, RecordsSurviveMovesOfTheReader) {
  const TempDir dir;
  write_file(dir / "input.dat", "first\nsecond\r\nthird");
  RecordReader from_disk(dir / "input.dat", "input.dat");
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
  assigned = RecordReader(dir / "input.dat", "again");
  EXPECT_EQ(all_records(assigned), (std::vector<std::string>{"first", "second", "third"}));
}

// Files that cannot be mapped are read: a pipe, and a file of the proc kind whose size
// says 0 although it holds text.
TEST(RecordReader, ReadsFilesThatHaveNoSize) {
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
  RecordReader piped(fifo, "times.dat");
  writer.join();
  EXPECT_EQ(piped.unread_text(), text);
  EXPECT_EQ(piped.records_left(), 20000);

  RecordReader proc("/proc/self/status", "status");
  EXPECT_GT(proc.records_left(), 3);
  const std::optional<std::string_view> first = proc.next_record();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->substr(0, 5), "Name:");
}

// A map-sized file of some tens of megabytes is read whole and split quickly.
TEST(RecordReader, ReadsALargeFile) {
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
  RecordReader reader(dir / "big.dat", "big.dat");
  EXPECT_EQ(reader.records_left(), kLines);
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
