#include "io/list_skip.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/error.hpp"
#include "io/list_read.hpp"
#include "io/record_reader.hpp"

namespace no2avk::io {
namespace {

// Scratch items from one letter each: r real, i integer, t text of 8 characters.
class ScratchList {
 public:
  explicit ScratchList(const std::string& kinds)
      : reals_(kinds.size()), integers_(kinds.size()), texts_(kinds.size()) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == 'r') items_.push_back(ListItem::real(reals_[i]));
      if (kinds[i] == 'i') items_.push_back(ListItem::integer(integers_[i]));
      if (kinds[i] == 't') items_.push_back(ListItem::text(texts_[i], 8));
    }
  }
  std::span<const ListItem> items() const { return items_; }
  std::span<double> reals() { return reals_; }

 private:
  std::vector<double> reals_;
  std::vector<std::int32_t> integers_;
  std::vector<std::string> texts_;
  std::vector<ListItem> items_;
};

// One list read after the other to the end of the file or the first error: the outcome
// of each and the error, as the reader shows them.
struct Reads {
  std::vector<ListReadInfo> infos;
  std::vector<long> lines;
  std::string error;  // what() of the error that ended the reads, or empty
};

template <class Read>
Reads read_through(const std::string& text, Read&& read) {
  Reads reads;
  RecordReader reader = RecordReader::from_text(text, "list.dat");
  try {
    for (int step = 0; step < 64; ++step) {
      const ListReadInfo info = read(reader);
      reads.infos.push_back(info);
      reads.lines.push_back(reader.line_number());
      if (info.end == ListEnd::kEndOfFile) break;
    }
  } catch (const FileError& e) {
    reads.error = e.what();
  }
  return reads;
}

void expect_same(const Reads& skipped, const Reads& read) {
  EXPECT_EQ(skipped.infos, read.infos);
  EXPECT_EQ(skipped.lines, read.lines);
  EXPECT_EQ(skipped.error, read.error);
}

struct SkipCase {
  const char* what;
  std::string text;
  std::string kinds;
};

// Files whose records repeat a layout, so that the skip passes the later ones by their
// layout alone, and records that look alike but are not read alike.
const std::vector<SkipCase> kSkipCases = {
    {"table records of one layout, signs and digits vary",
     "SZA15_sr 15 0.135583E+00 -0.145002E-01\nSZA46_sr 46 -0.935583E-03 0.745002E+02\n"
     "SZA74_sr 74 0.135583E+00 -0.145002E-01\n",
     "tirr"},
    {"the largest value of the layout overflows: each record is read",
     "1e300 1\n2e300 1\n1e999 1\n", "rr"},
    {"small exponents, then one too large", "1e30 1\n9e99 9\n1e999 9\n", "rr"},
    {"a 32-bit integer, then one beyond", "2147483647 1\n2147483647 2\n2147483648 1\n", "ir"},
    {"a negative integer of the same digits", "-5 1\n-7 2\n+9 3\n", "ir"},
    {"repeat counts are not digits like the others", "2*1.5 1\n3*1.5 1\n2*7.5 1\n", "rrr"},
    {"repeated nulls", "3* 1.5\n3* 2.5\n", "rrrr"},
    {"records that run over lines", "1.5\n2.5\n1.5 2.5\n3.5\n", "rr"},
    {"null values and slashes", "1.5,,2.5\n3.5,,4.5\n/\n1.5,,2.5\n", "rrr"},
    {"surplus values after the list", "1 2 3\n4 5 6\n7 8\n", "rr"},
    {"CR LF, and a last line without a line end", "1 2\r\n3 4\r\n5 6", "rr"},
    {"a last line ending in a carriage return", "1 2\n3 4\r", "rr"},
    {"quoted texts", "'a b' 1\n'c d' 2\n\"e f\" 3\n", "ti"},
    {"quoted texts over lines", "'a b\nc' 1\n'd e\nf' 2\n'g h' 3\n'i j' 4\n", "ti"},
    {"a text closed by the next record's opening mark", "'a' 1\n'b 2\n' 3\n'c' 4\n", "ti"},
    {"a record like a learned one but for a mark", "'ab' 1\n'ab' 2\n'ab 12\nx' 3\n", "ti"},
    {"a text left open to the end of the file", "'a' 1\n'b' 2\n'c 3\n4\n", "ti"},
    {"a value that is no number after its layout was learned", "1.5 2.5\n3.5 4.x\n", "rr"},
    {"blank lines between records", "\n1 2\n\n3 4\n\n", "rr"},
    {"tabs", "1\t2\n3\t4\n5 6\n", "rr"},
    {"exponent letters differ", "1.5E+01 2\n1.5D+01 2\n1.5e-01 2\n", "rr"},
    {"an integer item meets a real", "15 1.0\n16 2.0\n1.5 3.0\n", "ir"},
    {"values that end at a comma or a slash", "1 2,\n3 4/\n5 6 ,7\n8, 9\n", "rr"},
    {"exponents of two digits and of three", "1e99 1\n1e-99 1\n1E+100 1\n1d308 1\n1e309 1\n", "rr"},
    {"integers of nine digits and of ten", "999999999 1\n-99999999 1\n2147483647 1\n2147483648 1\n",
     "ir"},
    {"unquoted labels with a mark or a star inside", "ab'c 1\na*b 1\nab\"c 2\n", "ti"},
    {"a repeat count before a label", "2*x 1\n", "ti"},
    {"a quoted label and what follows its closing mark", "'a,b' 1\n'a b'\t2\n'a',3\n'a'b 4\n",
     "ti"},
    {"a token of more than 200 characters", "0." + std::string(250, '0') + "1 1\n0.1 1\n", "rr"},
    {"a sign alone", "+ 1\n", "rr"},
    {"a point alone", ". 1\n", "rr"},
    {"an exponent without digits", "1.5e 1\n", "rr"},
    {"two points", "1.5.3 1\n", "rr"},
    {"a carriage return inside the last record", "1 2\n3 4\r", "rr"},
};

TEST(ListSkip, SameReadsAsTheListReadItSkips) {
  for (const SkipCase& c : kSkipCases) {
    SCOPED_TRACE(c.what);
    ScratchList scratch(c.kinds);
    RecordShapes shapes;
    const Reads skipped = read_through(
        c.text, [&](RecordReader& r) { return skip_list(r, scratch.items(), shapes); });
    const Reads read =
        read_through(c.text, [&](RecordReader& r) { return read_list(r, scratch.items()); });
    expect_same(skipped, read);
    if (c.kinds.find_first_not_of('r') != std::string::npos) continue;
    RecordShapes real_shapes;
    expect_same(
        read_through(c.text,
                     [&](RecordReader& r) { return skip_reals(r, scratch.reals(), real_shapes); }),
        read_through(c.text, [&](RecordReader& r) { return read_reals(r, scratch.reals()); }));
  }
}

// What a learned layout admits, and what it does not.
TEST(RecordShapes, KnowsRecordsThatDifferOnlyInDigitsAndSigns) {
  struct Row {
    const char* learned;
    const char* next;  // the next record's text, line end included
    bool known;
  };
  // clang-format off
  const Row rows[] = {
      {"0.1234E+00 -0.5E-01", "0.9876E-03 +0.1E+05\n",  true},
      {"0.1234E+00 -0.5E-01", "0.9876E-03 +0.1D+05\n",  false},  // another letter
      {"0.1234E+00 -0.5E-01", "0.9876E-03 +0.1E+050\n", false},  // longer
      {"3*1.5 2",             "3*9.5 7\n",              true},
      {"3*1.5 2",             "4*1.5 2\n",              false},  // another count
      {"12 34",               "12 3a\n",                false},
      {"1.5 2",               "7.5 3\r\n",              true},   // CR LF ends the record
      {"1.5 2",               "7.5 3",                  true},   // the end of the file
      {"1.5 2",               "7.5 3 ",                 false},
      {"1.5 2",               "7.5 3\r",                false},  // the CR is in the record
      {"1.5 2",               "7.5,3\n",                false},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.learned) + " / " + row.next);
    RecordShapes shapes;
    shapes.learn(row.learned, ListReadInfo{ListEnd::kFilled, 1, 1, 2, 0, false});
    RecordReader reader = RecordReader::from_text(row.next, "list.dat");
    const ListReadInfo* info = shapes.pass_known(reader);
    EXPECT_EQ(info != nullptr, row.known);
    EXPECT_EQ(reader.line_number(), row.known ? 1 : 0);
  }
  EXPECT_EQ(RecordShapes::largest_form("-12*3 4.5e-7"), "+12*9 9.9e+9");
}

}  // namespace
}  // namespace no2avk::io
