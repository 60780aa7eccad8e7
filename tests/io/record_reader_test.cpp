// The record reader over a text in memory: records, skips and fixed-width reads. Files on
// disk are the safety library's (tests/safety/input_text_test.cpp).

#include "io/record_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/error.hpp"

namespace no2avk::io {
namespace {

std::vector<std::string> all_records(RecordReader& reader) {
  std::vector<std::string> records;
  // An empty record is still an engaged optional, so blank lines do not stop the loop; only the
  // end of the text does.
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
  // A final line feed ends the last record and starts no new one: "a" and "a\n" both give one
  // record. The text with a zero byte is built with its length, 4, since a plain literal would
  // stop at that byte.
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
    // The call that found the end must not advance the count: "a\nb" ends at 2.
    EXPECT_EQ(reader.line_number(), static_cast<long>(c.records.size()));
    EXPECT_TRUE(reader.at_end());
  }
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
  // The 11 characters, leading blanks included, are padded with 19 blanks to the width of 30.
  EXPECT_EQ(reader.read_fixed_text(30, "x"), "  times.dat                   ");
  EXPECT_EQ(reader.read_fixed_text(30, "x"), "a_name_of_exactly_thirty_chars");
  // The line has 35 characters; its last five are dropped with the record, not left for the next
  // read.
  EXPECT_EQ(reader.read_fixed_text(30, "x"), "a_name_of_thirty_five_characte");
  // A blank line is a valid record and gives 30 blanks; only the end of the text is an error.
  EXPECT_EQ(reader.read_fixed_text(30, "x"), std::string(30, ' '));
  // The carriage return goes before padding, so "next" gets two blanks.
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

}  // namespace
}  // namespace no2avk::io
