#include "run/plain_time_lines.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.hpp"
#include "io/read_observer.hpp"
#include "run/meas_times.hpp"
#include "run/run_test_support.hpp"

namespace no2avk::run {
namespace {

using testing::TempDir;

// A long series of plain lines in the forms time files have: blanks or tabs between the
// numbers, CR LF or LF line ends, now and then a blank line.
std::string plain_lines(int count, int first) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text += std::to_string(2000 + i % 20);
    text += i % 3 == 0 ? "\t" : "  ";
    text += std::to_string(15 + i % 330) + "." + std::to_string(10000 + i % 89999);
    text += i % 5 == 0 ? "\r\n" : " \n";
    if (i % 997 == 0) text += "   \n";
  }
  return text;
}

struct Outcome {
  std::optional<std::string> error;
  MeasTimesNote note;
  MeasTimes times;
};

// The time file read as a run reads it, or (`watched`) as the check mode does, each pair
// by the free-format read.
std::unique_ptr<Outcome> read(const TempDir& dir, bool watched) {
  auto outcome = std::make_unique<Outcome>();
  io::ReadObserver observer;
  try {
    outcome->note = READ_MEAS_TIMES(dir.path(), testing::params_naming("times.dat"), outcome->times,
                                    watched ? &observer : nullptr);
  } catch (const io::FileError& error) {
    outcome->error = error.what();
  }
  return outcome;
}

template <class Value>
bool same_bits(std::span<const Value> a, std::span<const Value> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

struct Insertion {
  const char* label;
  std::string_view text;  // put among a megabyte of plain lines
};

void PrintTo(const Insertion& insertion, std::ostream* out) {
  *out << insertion.label;
}

// Lines that plain reading does not take, each where the read of a pair ends differently.
const Insertion kInsertions[] = {
    {"nothing", ""},
    {"comma_between", "2013,100.5\n"},
    {"pair_over_two_lines", "2013\n100.5\n"},
    {"number_after_the_pair", "2013 100.5 7\n"},
    {"slash_keeps_the_previous_day", "  /\n"},
    {"null_value_before_the_day", ",100.25\n"},
    {"exponent", "2013 1.0025E2\n"},
    {"repeat_count", "2*100.5\n"},
    {"label_after_the_pair", "2013 100.5 morning\n"},
    {"implausible_year", "3013 100.5\n"},
    {"not_a_number", "2013 noon\n"},
    {"nul_byte", std::string_view("2013 1\0\n", 8)},
};

class PlainTimeLines : public ::testing::TestWithParam<std::tuple<Insertion, int>> {};

// The run's reading (plain lines on several threads, the free-format read for the rest)
// gives what the free-format read alone gives: the same pairs to the bit, lines, notes and
// errors, wherever the line that is not plain stands.
TEST_P(PlainTimeLines, GiveWhatTheFreeFormatReadGives) {
  const auto& [insertion, percent] = GetParam();
  constexpr int kLines = 70000;  // about a megabyte
  const int before = kLines * percent / 100;
  const TempDir dir;
  std::string text = plain_lines(before, 0);
  text += insertion.text;
  text += plain_lines(kLines - before, before);
  if (percent == 100) text += "2019 3.5";  // a last line without a line feed
  dir.write("times.dat", text);

  const auto run = read(dir, false);
  const auto check = read(dir, true);

  ASSERT_EQ(run->error, check->error);
  const MeasTimes& a = run->times;
  const MeasTimes& b = check->times;
  ASSERT_EQ(a.N_MEAS, b.N_MEAS);
  EXPECT_TRUE(same_bits(a.years(), b.years()));
  EXPECT_TRUE(same_bits(a.frac_days(), b.frac_days()));
  EXPECT_TRUE(same_bits(a.days(), b.days()));
  EXPECT_TRUE(same_bits(a.hours(), b.hours()));
  EXPECT_TRUE(same_bits(a.lines(), b.lines()));
  EXPECT_EQ(run->note.numbers_warning(), check->note.numbers_warning());
  EXPECT_EQ(run->note.years_warning(), check->note.years_warning());
  EXPECT_EQ(run->note.warning(), check->note.warning());
}

INSTANTIATE_TEST_SUITE_P(Insertions, PlainTimeLines,
                         ::testing::Combine(::testing::ValuesIn(kInsertions),
                                            ::testing::Values(0, 50, 100)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_at_" +
                                  std::to_string(std::get<1>(info.param)) + "_percent";
                         });

// Past the arrays' capacity the free-format read decides what is ignored, also when blank
// lines put the last pair that fits beyond line MAX_MEAS.
TEST(PlainTimeLinesCapacity, BlankLinesBeforeTheLastPairThatFits) {
  const TempDir dir;
  dir.write("times.dat", plain_lines(MAX_MEAS - 10, 0) + std::string(20, '\n') +
                             plain_lines(20, 0) + "not a number\n");
  const auto run = read(dir, false);
  const auto check = read(dir, true);

  ASSERT_EQ(run->error, check->error);
  ASSERT_EQ(run->times.N_MEAS, MAX_MEAS);
  EXPECT_TRUE(same_bits(run->times.frac_days(), check->times.frac_days()));
  EXPECT_TRUE(same_bits(run->times.lines(), check->times.lines()));
  EXPECT_EQ(run->note.warning(), check->note.warning());
  EXPECT_NE(run->note.warning(), "");
}

// On any machine: four stretches of plain lines are read whole, and the free-format read
// is left the end of the text.
TEST(PlainTimeLinesStretches, AllPlainTextIsTakenWhole) {
  const std::string text = plain_lines(70000, 0);
  MeasTimes times;
  const run::PlainTimeLines read = read_plain_time_lines(text, times, 4);
  EXPECT_EQ(read.pairs, 70000);
  EXPECT_EQ(read.resume_offset, text.size());
  EXPECT_EQ(read.lines_before, 70000 + 70000 / 997 + 1);
  EXPECT_EQ(times.lines()[0], 1);
}

// Random time files of every kind of line, read in stretches of a few lines each on up to
// five threads, give what the free-format read alone gives: the pairs to the bit, their
// lines, the notes and the errors.
TEST(PlainTimeLinesRandom, SmallStretchesGiveWhatTheFreeFormatReadGives) {
  const std::vector<std::string_view> unusual = {
      "2013,100.5", "2013",         "100.25",           " / ",           ",5.5",     "2013 1e2",
      "2*7",        "2013 100.5 9", "2013 100.5 label", "'q' 1",         "3013 5.5", "-0.0 -0.0",
      "+2013 +5",   "2013. .5",     "2013 100.5,",      "\t2013\t\t7\t", "x",        "2013 0x10"};
  std::mt19937_64 rng(20261221);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int lines = std::uniform_int_distribution<int>(0, 300)(rng);
    for (int i = 0; i < lines; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
      if (kind < 80) {
        text += std::to_string(1990 + kind % 40) + (kind % 7 == 0 ? "\t" : " ") +
                std::to_string(kind * 3 + i % 200) + "." + std::to_string(i % 1000);
      } else if (kind < 88) {
        text += kind % 2 == 0 ? "" : "  \t";
      } else {
        text += unusual[static_cast<std::size_t>(kind + i) % unusual.size()];
      }
      text += kind % 5 == 0 ? "\r\n" : "\n";
    }
    if (round % 3 == 0) text += "2001 9.5";  // no line feed at the end
    const std::size_t stretch = std::uniform_int_distribution<std::size_t>(8, 200)(rng);
    const unsigned threads = std::uniform_int_distribution<unsigned>(1, 5)(rng);
    SCOPED_TRACE("round " + std::to_string(round));

    Outcome plain;
    Outcome watched;
    io::ReadObserver observer;
    for (Outcome* outcome : {&plain, &watched}) {
      io::RecordReader reader = io::RecordReader::from_text(text, "times.dat");
      try {
        outcome->note =
            read_meas_times(reader, outcome->times, outcome == &watched ? &observer : nullptr, {},
                            stretch, threads);
      } catch (const io::FileError& error) {
        outcome->error = error.what();
      }
    }
    ASSERT_EQ(plain.error, watched.error) << text;
    ASSERT_EQ(plain.times.N_MEAS, watched.times.N_MEAS) << text;
    ASSERT_TRUE(same_bits(plain.times.years(), watched.times.years())) << text;
    ASSERT_TRUE(same_bits(plain.times.frac_days(), watched.times.frac_days())) << text;
    ASSERT_TRUE(same_bits(plain.times.days(), watched.times.days())) << text;
    ASSERT_TRUE(same_bits(plain.times.hours(), watched.times.hours())) << text;
    ASSERT_TRUE(same_bits(plain.times.lines(), watched.times.lines())) << text;
    ASSERT_EQ(plain.note.numbers_text(), watched.note.numbers_text()) << text;
    ASSERT_EQ(plain.note.first_number_line, watched.note.first_number_line) << text;
    ASSERT_EQ(plain.note.years_text(), watched.note.years_text()) << text;
    ASSERT_EQ(plain.note.first_implausible_line, watched.note.first_implausible_line) << text;
  }
}

}  // namespace
}  // namespace no2avk::run
