// The watches of the check mode on reads of small files held in memory: each test feeds a
// watch the events its loader would give it (the same reads, in the same order) and
// compares the warnings written.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "check/findings.hpp"
#include "check/map_watch.hpp"
#include "check/table_watch.hpp"
#include "check/time_watch.hpp"
#include "io/list_read.hpp"
#include "io/record_reader.hpp"
#include "refdata/avk_table.hpp"

namespace no2avk::check {
namespace {

// Writing also empties the findings, so a second call on the same object gives an empty string; a
// test that needs the text twice must keep the result.
std::string written(Findings& findings) {
  std::ostringstream report;
  findings.write(report);
  return report.str();
}

// The time file's reads: one pair per read until the end of the file.
std::string time_warnings(const std::string& text) {
  // The findings are declared before the watch that is built on them, so they outlive it.
  Findings findings;
  TimeWatch watch(findings);
  io::RecordReader reader = io::RecordReader::from_text(text, "t.dat");
  std::array<double, 2> pair{0.0, 0.0};
  for (;;) {
    // The year alone is reset before each read; the day keeps its value from the pair before. In
    // "2013 5" followed by "2014 /" the second pair thus comes out as 2014 with day 5, which is
    // what the warning on unread values tells the user.
    pair[0] = 0.0;
    const io::ListReadInfo info = io::read_reals(reader, pair);
    // The watch gets the read before the end of the file is tested. Breaking first would hide the
    // last read, and with it the lone year of "2013 5\n2014\n".
    watch.list_read(reader, info, pair);
    if (info.end == io::ListEnd::kEndOfFile) break;
  }
  // With no note from a run, what is reported comes from the reads alone.
  watch.finish(nullptr);
  return written(findings);
}

// Each kind gives one warning, placed at its first case and carrying the count of all its cases.
// The bounds are not treated alike: day 366.9 passes although the range ends at 366, since it
// still lies within that day, and 367 does not; year 2100.5 is already outside 1900 ... 2100.
TEST(TimeWatch, NamesEachKindAtItsFirstLine) {
  struct Case {
    const char* text;
    const char* warnings;
  };
  // clang-format off
  const Case cases[] = {
      {"2013 100.5\n2013 101\n",             ""},
      {"2013 100.5\n2013 100.5\n",           "t.dat:2: warning: measurement 2 repeats the time of measurement 1 on line 1 (year 2013, day 100.5); 1 measurement of this file repeats an earlier time\n"},
      {"2013\n100.5\n2013 5\n",              "t.dat:1: warning: measurement 1 takes its year from line 1 and its day from line 2; 1 pair of this file is split over lines\n"},
      {"2013 0.5\n2013 367\n2013 366.9\n",   "t.dat:1: warning: measurement 1 has day 0.5, outside 1 ... 366; 2 measurements of this file have such days\n"},
      {"13 100.5\n2013 101\n",               "t.dat:1: warning: measurement 1 has year 13, outside 1900 ... 2100; 1 measurement of this file has such a year\n"},
      {"1900 1\n2100 366\n1899.5 1\n2100.5 1\n", "t.dat:3: warning: measurement 3 has year 1899.5, outside 1900 ... 2100; 2 measurements of this file have such years\n"},
      {"2013 5\n2014\n",                     "t.dat:2: warning: a year without its day at the end of the file: a run drops this last pair\n"},
      {"2013 5\n2014 /\n2015,,\n2016 7\n",   "t.dat:2: warning: a slash or a null value leaves the year or the day of measurement 2 unread: an unread year is 0, an unread day that of the pair before; 2 pairs of this file are affected\n"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(time_warnings(c.text), c.warnings) << c.text;
}

// What the run warns of in the time file, the check reports with the same words.
TEST(TimeWatch, ReportsTheRunsWarningsAtTheirLines) {
  Findings findings;
  TimeWatch watch(findings);
  io::RecordReader reader = io::RecordReader::from_text("2013 5\n", "t.dat");
  std::array<double, 2> pair{};
  watch.list_read(reader, io::read_reals(reader, pair), pair);
  run::MeasTimesNote note;
  note.file = "t.dat";
  note.number_lines = 3;
  note.first_number_line = 7;
  note.first_ignored_line = 9;
  watch.finish(&note);
  EXPECT_EQ(written(findings),
            "t.dat:7: warning: 3 lines hold more numbers after their pair, which are ignored "
            "(first at line 7)\n"
            "t.dat:9: warning: more than 500000 measurements; the rest of the file is ignored\n");
}

// A kernel table as its loader reads it: a header, then data records of a label, an
// integer and the levels.
class TableReads {
 public:
  explicit TableReads(const std::string& text)
      : reader_(io::RecordReader::from_text(text, "k.dat")) {
    // The items refer to this object's own label, integer and levels, in the order of a record: 2
    // + 60 = 62 values, the total that the slash warning names. The reads go through these
    // references, so an object of this class should not be copied.
    items_.push_back(io::ListItem::text(label_, 13));
    items_.push_back(io::ListItem::integer(number_));
    for (double& level : levels_) items_.push_back(io::ListItem::real(level));
  }
  void header(TableWatch& watch) { watch.record_skipped(reader_, reader_.skip_record("header")); }
  void record(TableWatch& watch) {
    // Refilling with a value inside -1 ... 5 makes sure that levels left unread by a slash cannot
    // count as outside, nor show what the record before held.
    levels_.fill(0.5);
    // The read is an argument of the call, so it is complete before the watch starts its work on
    // the levels.
    watch.list_read(reader_, io::read_list(reader_, items_), levels_);
  }
  const io::RecordReader& reader() const { return reader_; }

 private:
  io::RecordReader reader_;
  std::string label_;
  std::int32_t number_ = 0;
  std::array<double, refdata::N_ALT> levels_{};
  std::vector<io::ListItem> items_;
};

// Day 5 with 7.5 gives "day5 5 7.5 7.5 ..." with 60 levels. The table test cuts these records at
// fixed offsets, which hold for a one-digit day and three-character values: 6 characters for label
// and integer, then 4 for each level.
std::string data_record(double level_value, int day) {
  std::string text = "day";
  text += std::to_string(day);
  text += ' ';
  text += std::to_string(day);
  for (int k = 0; k < refdata::N_ALT; ++k) {
    text += ' ';
    io::append_shortest_text(text, level_value);
  }
  text += '\n';
  return text;
}

TEST(TableWatch, ReportsLayoutHeadersSlashesAndValuesInTheirOrder) {
  std::string text = "block 1\n" + data_record(0.5, 1) + data_record(0.5, 2);
  // 40 characters hold the label, the integer, eight full levels and the "0" of a ninth: 11 values
  // before the slash, so levels 10 ... 60 stay unread.
  text += data_record(0.5, 3).substr(0, 40) + " /\n";                                 // line 4
  text += data_record(0.5, 4);                                                        // line 5
  text += data_record(7.5, 5);                                                        // line 6
  // The cut at 18 falls right after the third level (6 + 3 * 4), so no number is broken and the
  // record is complete, but on two lines.
  text += data_record(0.5, 6).substr(0, 18) + "\n" + data_record(0.5, 6).substr(18);  // 7, 8
  text += data_record(0.5, 7);  // line 9: a block header that reads so
  text += "trailing text\n";    // line 10
  Findings findings;
  TableWatch watch(findings);
  TableReads reads(text);
  reads.header(watch);
  for (int d = 1; d <= 6; ++d) reads.record(watch);
  reads.header(watch);
  watch.file_done(reads.reader());
  EXPECT_EQ(watch.files_done(), 1);
  EXPECT_EQ(written(findings),
            "k.dat:4: warning: a slash ends the data record of day 3 in block 1 after 11 of 62 "
            "values: levels 10 ... 60 keep 0; 1 record of this file leaves values unread\n"
            "k.dat:6: warning: kernel value 7.5 at level 1 of the data record of day 5 in block "
            "1 lies outside -1 ... 5; 60 kernel values of this file lie outside\n"
            "k.dat:7: warning: the data record of day 6 in block 1 takes 2 lines, where most "
            "records take 1 line: the values from here on may be shifted (1 of 6 records depart "
            "from the usual layout)\n"
            "k.dat:9: warning: the header of block 2 would read as a data record: the blocks are "
            "shifted from here on; 1 block header of this file reads so\n"
            "k.dat:10: warning: 1 line with text follows the last record that is read; a run "
            "never reads them\n");
}

// A map as its loader reads it, with records of three cells for brevity.
std::string map_warnings(const std::string& text, int records, bool done) {
  Findings findings;
  MapWatch watch(findings);
  io::RecordReader reader = io::RecordReader::from_text(text, "m.dat");
  // The cells are not cleared between reads: after "0.1 /" the last two still hold 0.5 and 1 from
  // the line before, both within the albedo range.
  std::array<double, 3> cells{};
  for (int r = 0; r < records; ++r) watch.list_read(reader, io::read_reals(reader, cells), cells);
  if (done) {
    watch.file_done(reader);
  } else {
    // This call takes no reader, so it closes the file without a look at the lines left; the
    // values already seen are still reported.
    watch.finish();  // the reading failed here
  }
  return written(findings);
}

// The warnings speak of 180 rows although three cells are read here: the watch words them by the
// size of a real map column. In the last case one record is read, and of the lines after it just
// "end" counts, the blank ones do not.
TEST(MapWatch, ReportsTheFileAsFarAsItWasRead) {
  struct Case {
    const char* text;
    int records;
    bool done;
    const char* warnings;
  };
  // clang-format off
  const Case cases[] = {
      {"0 0.5 1\n0.1 0.2 0.3\n",            2, true,  ""},
      {"0 0.5 1\n0.1 0.2\n0.3\n0 0 0\n",     3, true,  "m.dat:2: warning: map column 2 takes 2 lines, where most records take 1 line: the values from here on may be shifted (1 of 3 records depart from the usual layout)\n"},
      {"0 -999 1\n0.1 0.2 1.5\n",           2, false, "m.dat:1: warning: albedo -999 in row 2 of map column 1 lies outside 0 ... 1; 2 albedos of this file lie outside\n"},
      {"0 0.5 1\n0.1 /\n",                  2, true,  "m.dat:2: warning: a slash ends map column 2 after 1 of 180 values: rows 2 ... 180 keep 0; 1 record of this file leaves cells unread\n"},
      {"0 0.5 1\n0.1,,0.3\n",               2, true,  "m.dat:2: warning: map column 2 holds 1 null value: a cell left so keeps 0; 1 record of this file leaves cells unread\n"},
      {"0 0.5 1\n\nend\n \n",               1, true,  "m.dat:3: warning: 1 line with text follows the last record that is read; a run never reads them\n"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(map_warnings(c.text, c.records, c.done), c.warnings) << c.text;
}

// A watch serves file after file: what it found in one is not carried into the next.
TEST(MapWatch, StartsAfreshWithEachFile) {
  // Both files hold the same fault, so a count carried over would show as 2 albedos for the
  // second. The count of files done does run on, to 2.
  Findings findings;
  MapWatch watch(findings);
  std::array<double, 3> cells{};
  for (const char* name : {"a.dat", "b.dat"}) {
    io::RecordReader reader = io::RecordReader::from_text("0 0 0\n0 9 0\n", name);
    for (int r = 0; r < 2; ++r) watch.list_read(reader, io::read_reals(reader, cells), cells);
    watch.file_done(reader);
  }
  EXPECT_EQ(watch.files_done(), 2);
  EXPECT_EQ(written(findings),
            "a.dat:2: warning: albedo 9 in row 2 of map column 2 lies outside 0 ... 1; 1 albedo of "
            "this file lies outside\n"
            "b.dat:2: warning: albedo 9 in row 2 of map column 2 lies outside 0 ... 1; 1 albedo of "
            "this file lies outside\n");
}

TEST(Findings, WriteEachFileInLineOrderAndCountOnce) {
  Findings findings;
  findings.of("a").add(7, "second");
  findings.of("b").add(1, "other file");
  findings.of("a").add(2, "first");
  findings.of("a").add(0, "whole file");
  Tally tally;
  tally.add(9, [] { return std::string("case one"); });
  tally.add(3, [] { return std::string("never described"); });
  tally.report(findings.of("b"), "case", "cases");
  std::ostringstream report;
  EXPECT_EQ(findings.write(report), 5);
  EXPECT_EQ(report.str(),
            "a: warning: whole file\na:2: warning: first\na:7: warning: second\n"
            "b:1: warning: other file\nb:9: warning: case one; 2 cases\n");
  EXPECT_EQ(written(findings), "");  // written once
}

}  // namespace
}  // namespace no2avk::check
