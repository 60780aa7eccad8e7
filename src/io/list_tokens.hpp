#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace no2avk::io {

// The tokens of a free-format record, taken from a position in it: separators, values,
// repeat counts and what is left after the last value.

inline bool is_blank(char c) noexcept {
  return c == ' ' || c == '\t';
}
// A value ends at a blank, a tab, a comma, a slash or the end of the record.
inline bool ends_value(char c) noexcept {
  return c == ' ' || c == '\t' || c == ',' || c == '/';
}

inline const char* value_end(const char* p, const char* end) noexcept {
  while (p != end && !ends_value(*p)) ++p;
  return p;
}

// A real that ends at a separator or the end of the record, assigned to `target`;
// nullptr (nothing assigned) when there is none at `p`.
const char* take_real(const char* p, const char* end, double& target);

// An integer up to the next separator, assigned to `target`; nullptr (nothing assigned)
// when it is none.
const char* take_integer(const char* p, const char* end, std::int32_t& target) noexcept;

inline bool is_quotation_mark(char c) noexcept {
  return c == '\'' || c == '"';
}

// A text value at `p`, cut or blank-padded to `length` characters, and the position after
// it. A text that begins with ' or " runs to the matching closing mark; inside it a
// doubled mark ('' or "") stands for one mark, and after the closing mark only a separator
// or the end of the record may follow. take_text reads a quoted text that closes on this
// record (the caller reads one that does not, see closing_mark_of, through the
// following records with append_quoted). For a text not so closed, or followed by
// anything else, take_text returns nullptr and assigns nothing. Any other text runs up to
// the next separator.
const char* take_text(const char* p, const char* end, std::string& target, std::size_t length);

// The closing mark of the text quoted at `p` (*p a quotation mark) on its record,
// [p, end): the first mark like *p after it that is not doubled, or `end` when there is
// none.
const char* closing_mark_of(const char* p, const char* end) noexcept;

// Goes on with a text quoted with `mark` at the start of [p, end): appends its characters
// up to the closing mark to `text`, a doubled mark as one mark, and returns the position
// of the closing mark, or `end` when the record holds none (the text then goes on in the
// next record, the line end adding no character to it).
const char* append_quoted(const char* p, const char* end, char mark, std::string& text);

// `text` cut or blank-padded to `length` characters into `target`.
void assign_text(std::string& target, std::size_t length, std::string_view text);

// The end of the text token at `p` as an error report shows it: a quoted text with what
// follows its closing mark up to the next separator (to the end of the record when its
// record does not close it).
const char* text_token_end(const char* p, const char* end) noexcept;

// The repeat count r of a value r*v or r*: unsigned digits right before a '*', r > 0.
// Counts beyond the list are held at `limit`, as they only fill the list. `star` is set to
// the position of the '*'; a value without a (nonzero) count gives 0.
std::size_t repeat_count(const char* p, const char* end, std::size_t limit,
                         const char*& star) noexcept;

// True when [p, end) holds anything but blanks after the separator that ended the last
// value (blanks and at most one comma or slash).
bool holds_surplus(const char* p, const char* end) noexcept;

// The record that most reads of a few reals meet: blanks, then one plain number for each
// target, each followed by blanks or the end of the record; a plain number being an
// optional sign and at most 19 digits with an optional point among them, no exponent,
// whose digits form an integer of at most 2^53 and whose decimals number at most 22 (the
// exact case of scan_real). Assigns the targets in order and returns the position after
// the last number. Returns nullptr at the first character that does not fit (a comma, a
// slash, a repeat count, an exponent, a long number, too few numbers), with the targets
// reached so far assigned: the general read then starts over on the same record, assigns
// those same targets the same values (the same digits give the same double) and takes it
// from there, so the outcome is the general read's in every case.
const char* read_plain_reals(const char* p, const char* end, std::span<double> targets);

}  // namespace no2avk::io
