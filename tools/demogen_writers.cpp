/*
 * Builds each file as one string in a TextFile and puts it on disk only in the final save call.
 * The write functions walk their input in the order given, and the small put helpers append one
 * field or record at a time, so the order of calls is the order of the output. Helpers for single
 * fields add no separator or line end; the record and header helpers do that. The layouts change
 * separators, headers, labels, line breaks and surplus values, while the numbers taken from the
 * input stay the same.
 */
#include "demogen_writers.hpp"

#include <array>
#include <charconv>
#include <fstream>
#include <stdexcept>

namespace no2avk::demogen {
namespace {

constexpr std::size_t kTimeFieldWidth = 30;
constexpr int kValuesPerRecord = kLevels;
// Albedo, wavelength and latitude nodes multiplied, 216 blocks. The divisors 108 and 18 in
// block_nodes follow from the same factors and must change with them.
constexpr int kBlocks = 2 * 6 * 18;

// Separators of the comma layouts: a comma with or without blanks around it.
constexpr std::array<std::string_view, 4> kCommaSeparators{",", ", ", " ,", " , "};

// The index walks through the four comma forms in turn, so index 5 gives the second one, a comma
// and a blank. It must not be negative.
std::string_view separator(bool commas, int index) {
  return commas ? kCommaSeparators[static_cast<std::size_t>(index) % kCommaSeparators.size()]
                : std::string_view(" ");
}

// 24 characters hold every 64-bit value with its sign, so the error code is not looked at.
// to_chars adds no closing zero byte, hence the length taken from the returned pointer.
void put_integer(TextFile& file, long long value) {
  std::array<char, 24> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  file.put(std::string_view(text.data(), static_cast<std::size_t>(result.ptr - text.data())));
}

// Writes v as 0.DDDDDDE+XX (six significant digits, mantissa in [0.1, 1)).
void put_kernel_value(TextFile& file, double value) {
  // Zero needs its own path: the exponent shift below would turn it into 0.000000E+01. Negative
  // zero also lands here and loses its sign.
  if (value == 0.0) {
    file.put("0.000000E+00");
    return;
  }
  // to_chars gives [-]D.DDDDDe[+-]X...; the mantissa moves one digit right.
  std::array<char, 32> text{};
  // Five decimals plus the leading digit make the six significant digits. 0.012345678 becomes
  // 1.23457e-02 here and leaves as 0.123457E-01. The value must be finite, since the digits are
  // picked by position.
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                    std::chars_format::scientific, 5);
  std::string_view digits(text.data(), static_cast<std::size_t>(result.ptr - text.data()));
  if (digits.front() == '-') {
    file.put('-');
    digits.remove_prefix(1);
  }
  int exponent = 0;
  const std::string_view exponent_text = digits.substr(digits.find('e') + 1);
  // from_chars accepts a minus sign but not a plus sign, so the plus is stepped over.
  const char* first = exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0);
  std::from_chars(first, exponent_text.data() + exponent_text.size(), exponent);
  // Makes up for moving the point one place left. A carry from rounding is already in the
  // exponent: 9.999999 arrives as 1.00000e+01 and is written 0.100000E+02.
  exponent += 1;
  file.put("0.");
  file.put(digits[0]);
  // Position 1 is the decimal point and is left out; the five decimals follow it.
  file.put(digits.substr(2, 5));
  file.put(exponent < 0 ? "E-" : "E+");
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // Pads to two digits; a three-digit exponent is written in full.
  if (magnitude < 10) file.put('0');
  put_integer(file, magnitude);
}

// Writes an albedo of whole ten-thousandths (0 ... 9999) as 0.DDDD.
void put_albedo(TextFile& file, int ten_thousandths) {
  std::array<char, 6> text{'0', '.', '0', '0', '0', '0'};
  // Fills the digits from the right, so 305 gives 0.0305. The digit before the point is fixed,
  // which is why the argument must stay below 10000.
  for (int i = 5, rest = ten_thousandths; i >= 2; --i, rest /= 10) {
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
  }
  file.put(std::string_view(text.data(), text.size()));
}

void put_day(TextFile& file, double day) {
  std::array<char, 48> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), day, std::chars_format::fixed, 5);
  file.put(std::string_view(text.data(), static_cast<std::size_t>(result.ptr - text.data())));
}

std::string_view twilight_name(Twilight twilight) {
  return twilight == Twilight::sunrise ? "sunrise" : "sunset";
}

struct BlockNodes {
  int albedo;
  int wavelength;
  int latitude;
};

// Splits a block number with latitude running fastest and albedo slowest, the order of the values
// in write_kernel_table. Block 130 gives albedo index 1, wavelength index 1 and latitude index 4.
BlockNodes block_nodes(int block) {
  const auto index = static_cast<std::size_t>(block);
  return {kAlbedoNodes[index / 108], kWavelengthNodes[index / 18 % 6], kLatitudeNodes[index % 18]};
}

void put_text_block_header(TextFile& file, Twilight twilight, const BlockNodes& nodes) {
  file.put(" SYNTHETIC no2avk demo kernels (made-up values), ");
  file.put(twilight_name(twilight));
  file.put(" table: albedo ");
  file.put(nodes.albedo == 0 ? "0.0" : "1.0");
  file.put(", wavelength ");
  put_integer(file, nodes.wavelength);
  file.put(" nm, latitude ");
  put_integer(file, nodes.latitude);
  file.put(" deg");
}

// Block headers are never parsed; the odd layout mixes empty, numeric and text headers.
void put_block_header(TextFile& file, Twilight twilight, int block, TableLayout layout) {
  const BlockNodes nodes = block_nodes(block);
  // Nothing is written in this branch, but the end_line after the chain still makes a blank line,
  // so every block has exactly one header record.
  if (layout == TableLayout::headers && block % 3 == 0) {
    // empty header record
  } else if (layout == TableLayout::headers && block % 3 == 1) {
    put_integer(file, block + 1);
    file.put(' ');
    put_integer(file, nodes.albedo);
    file.put(' ');
    put_integer(file, nodes.wavelength);
    file.put(' ');
    put_integer(file, nodes.latitude);
  } else {
    put_text_block_header(file, twilight, nodes);
  }
  file.end_line();
}

void put_label(TextFile& file, Twilight twilight, int day_index, TableLayout layout) {
  const bool sunrise = twilight == Twilight::sunrise;
  if (layout == TableLayout::quoted) {
    const char quote = day_index % 2 == 0 ? '\'' : '"';
    file.put(quote);
    file.put(sunrise ? "SZA 90 sr" : "SZA 90 ss");
    file.put(quote);
    return;
  }
  if (layout == TableLayout::doubled) {
    // A doubled mark inside the text stands for one mark: the labels read SR'S A LABEL, X
    // and SS"S A LABEL, X (cut to 13 characters when stored).
    file.put(day_index % 2 == 0 ? "'SR''S A LABEL, X'" : "\"SS\"\"S A LABEL, X\"");
    return;
  }
  if (layout == TableLayout::wrapped) {
    // A quoted label runs to its closing mark over line ends, which add nothing to it:
    // over two lines, over three (one of them blank), and with a slash and a comma in it.
    switch (day_index % 3) {
      case 0:
        file.put(sunrise ? "'a sunrise label that" : "'a sunset label that");
        file.end_line();
        file.put("goes on'");
        return;
      case 1:
        // Line ends add nothing but the blanks inside the quotes count, so the sunrise label reads
        // SZA 90, two blanks, sr.
        file.put("\"SZA 90");
        file.end_line();
        file.end_line();
        file.put(sunrise ? "  sr\"" : "  ss\"");
        return;
      default:
        file.put("'SZA/90,");
        file.end_line();
        file.put(sunrise ? "sr'" : "ss'");
        return;
    }
  }
  // Without quotes the label must hold no blank or comma, or it would split into two fields.
  file.put(sunrise ? "SZA90_sr" : "SZA90_ss");
}

// Values 63 to 70 of a surplus record: never read, and far off so that reading them shows.
void put_surplus_values(TextFile& file) {
  for (int i = 0; i < 8; ++i) file.put(" 0.999999E+03");
}

void put_data_record(TextFile& file, Twilight twilight, int day_index,
                     std::span<const double> levels, TableLayout layout) {
  const bool commas = layout == TableLayout::commas;
  put_label(file, twilight, day_index, layout);
  file.put(separator(commas, 0));
  put_integer(file, kDayNodes[static_cast<std::size_t>(day_index)]);
  for (int k = 0; k < kValuesPerRecord; ++k) {
    // The line end takes the place of the separator before the middle value, so both halves belong
    // to one record and the first line has no trailing blank.
    if (layout == TableLayout::split && k == kValuesPerRecord / 2) {
      file.end_line();
    } else {
      file.put(separator(commas, k + 1));
    }
    put_kernel_value(file, levels[static_cast<std::size_t>(k)]);
  }
  if (layout == TableLayout::surplus) put_surplus_values(file);
  file.end_line();
}

void put_trailing_table_lines(TextFile& file) {
  file.put(" end of the synthetic table; nothing below is part of it");
  file.end_line();
  // Shaped like a data record, with label, day number and a full set of levels, so reading past
  // the last block yields conspicuous numbers.
  file.put("SZA90_xx 999");
  for (int k = 0; k < kValuesPerRecord; ++k) file.put(" 0.999999E+03");
  file.end_line();
  file.end_line();
}

void put_map_record(TextFile& file, std::span<const int> column, MapLayout layout) {
  const bool commas = layout == MapLayout::commas;
  const auto rows = static_cast<int>(column.size());
  for (int i = 0; i < rows; ++i) {
    // Separators stand only between values, so the comma cycle starts at index 1 here. With 180
    // rows the split layout breaks the line before row index 90.
    if (i > 0) {
      if (layout == MapLayout::split && i == rows / 2) {
        file.end_line();
      } else {
        file.put(separator(commas, i));
      }
    }
    put_albedo(file, column[static_cast<std::size_t>(i)]);
  }
  if (layout == MapLayout::surplus) file.put(" 0.9999");
  file.end_line();
}

void put_trailing_map_lines(TextFile& file) {
  for (int i = 0; i < kMapRows; ++i) file.put(i == 0 ? "0.9999" : " 0.9999");
  file.end_line();
  file.put("end of the synthetic map");
  file.end_line();
}

}  // namespace

TextFile::TextFile(bool crlf, std::size_t expected_size) : crlf_(crlf) {
  // Only spares reallocations; a wrong estimate does not change the text.
  text_.reserve(expected_size);
}

void TextFile::end_line() {
  if (crlf_) text_.push_back('\r');
  text_.push_back('\n');
}

void TextFile::save(const std::filesystem::path& path) const {
  // Binary mode keeps the line ends exactly as end_line wrote them on every platform.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  // Closing before the test flushes the stream, so a late write error is caught too. A failed open
  // also ends in the exception.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string time_file_name_as_opened(std::string_view name_field) {
  // The cut comes before the trimming, so leading blanks use up part of the 30 characters: after
  // five of them, 25 characters of the name remain at most.
  std::string_view name = name_field.substr(0, kTimeFieldWidth);
  const auto first = name.find_first_not_of(' ');
  // A blank or empty field must leave here, as substr would throw on npos.
  if (first == std::string_view::npos) return {};
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  return std::string(name);
}

void write_control_file(const std::filesystem::path& path, const DemoOptions& options) {
  TextFile file(options.crlf, 1024);
  const auto line = [&file](std::string_view text) {
    file.put(text);
    file.end_line();
  };
  line(" no2avk control file: NO2 column averaging kernels for one site");
  line(" SYNTHETIC DEMO DATA: kernel tables, albedo maps and times are made up, not measured");
  line(" synthetic values from no2avk_demogen; wavelength (nm, 350-550):");
  line(options.wavelength.text);
  line(" latitude (degrees north, -90 to 90):");
  line(options.latitude.text);
  line(" longitude (degrees east, west negative, -180 to 180):");
  line(options.longitude.text);
  line(" albedo switch (1: monthly albedo climatology at the site, other: albedo below):");
  line(options.albedo_switch);
  line(" surface albedo (used when the switch is not 1):");
  line(options.albedo.text);
  line(" measurement time file (year and fractional day per line; first 30 characters):");
  line(options.time_file);
  file.save(path);
}

void write_time_file(const std::filesystem::path& path, std::span<const MeasurementTime> times,
                     bool crlf) {
  TextFile file(crlf, times.size() * 18);
  for (const MeasurementTime& time : times) {
    put_integer(file, time.year);
    file.put("  ");
    put_day(file, time.day);
    file.end_line();
  }
  file.save(path);
}

void write_kernel_table(const std::filesystem::path& path, Twilight twilight,
                        std::span<const double> values, TableLayout layout, bool trailing_lines,
                        bool crlf) {
  TextFile file(crlf, values.size() * 14 + 64 * 1024);
  const std::size_t record_size = kValuesPerRecord;
  std::size_t next = 0;
  for (int block = 0; block < kBlocks; ++block) {
    put_block_header(file, twilight, block, layout);
    for (int d = 0; d < static_cast<int>(kDayNodes.size()); ++d) {
      // The record for a block and day starts at (block x 12 + day) x 60, so block 1, day index 2
      // starts at 840. The span must cover all blocks, since subspan does not check its bounds.
      put_data_record(file, twilight, d, values.subspan(next, record_size), layout);
      next += record_size;
    }
  }
  if (trailing_lines) put_trailing_table_lines(file);
  file.save(path);
}

void write_albedo_map(const std::filesystem::path& path, std::span<const int> ten_thousandths,
                      MapLayout layout, bool trailing_lines, bool crlf) {
  TextFile file(crlf, ten_thousandths.size() * 8 + 4096);
  const std::size_t rows = kMapRows;
  for (std::size_t j = 0; j < kMapColumns; ++j) {
    // One record per longitude column; column index 2 starts at value 360. All 64800 values must
    // be present.
    put_map_record(file, ten_thousandths.subspan(j * rows, rows), layout);
  }
  if (trailing_lines) put_trailing_map_lines(file);
  file.save(path);
}

}  // namespace no2avk::demogen
