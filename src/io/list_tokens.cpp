/*
 * Cuts values out of one record held as a character range, working on pointers into it and keeping
 * no state between calls. The take functions return the position where their value ended, still on
 * the separator, or nullptr with the target untouched, so a caller can go on from there or report
 * the token. Quoted texts all go through one search for the closing mark, which also tells whether
 * doubled marks have to be reduced.
 */
#include "io/list_tokens.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "io/number_scan.hpp"

namespace no2avk::io {
namespace {

// A text with its doubled marks taken as one mark each: every mark in it is doubled.
void assign_undoubled(std::string& target, std::size_t length, std::string_view text, char mark) {
  target.clear();
  for (std::size_t i = 0; i < text.size() && target.size() < length; ++i) {
    target += text[i];
    // Steps over the second mark of a pair. With length 3, it''s gives it' and the loop stops
    // before the s.
    if (text[i] == mark) ++i;
  }
  target.append(length - target.size(), ' ');
}

// The mark that closes a text quoted with `mark` whose characters start at `p`: the first
// one that is not doubled, or `end` when there is none. `doubled` is set when a doubled
// mark stands before it.
const char* closing_mark(const char* p, const char* const end, char mark, bool& doubled) noexcept {
  for (;;) {
    const void* const found = std::memchr(p, mark, static_cast<std::size_t>(end - p));
    if (found == nullptr) return end;
    const char* const m = static_cast<const char*>(found);
    if (m + 1 == end || m[1] != mark) return m;
    doubled = true;
    // Marks pair up from the left, so in a''' the first two make one character and the third
    // closes the text.
    p = m + 2;
  }
}

}  // namespace

void assign_text(std::string& target, std::size_t length, std::string_view text) {
  if (text.size() >= length) {
    target.assign(text.data(), length);
  } else {
    target.assign(text.data(), text.size());
    target.append(length - text.size(), ' ');
  }
}

const char* take_real(const char* p, const char* const end, double& target) {
  const RealScan scan = scan_real(p, end);
  // The scan can stop inside a token: 1.5x stops at the x, which ends no value, so the whole token
  // is refused.
  if (!scan.valid || (scan.stop != end && !ends_value(*scan.stop))) return nullptr;
  target = scan.value;
  return scan.stop;
}

const char* take_integer(const char* p, const char* const end, std::int32_t& target) noexcept {
  const char* const stop = value_end(p, end);
  return token_to_integer(p, stop, target) ? stop : nullptr;
}

const char* take_text(const char* p, const char* const end, std::string& target,
                      std::size_t length) {
  // Reads *p unchecked, so p must not be at the end of the record.
  const char mark = *p;
  if (!is_quotation_mark(mark)) {
    const char* const stop = value_end(p, end);
    assign_text(target, length, std::string_view(p, static_cast<std::size_t>(stop - p)));
    return stop;
  }
  const char* const open = p + 1;
  bool doubled = false;
  const char* const close = closing_mark(open, end, mark, doubled);
  if (close == end) return nullptr;
  const char* const stop = close + 1;
  if (stop != end && !ends_value(*stop)) return nullptr;
  const std::string_view text(open, static_cast<std::size_t>(close - open));
  if (doubled) {
    assign_undoubled(target, length, text, mark);
  } else {
    assign_text(target, length, text);
  }
  return stop;
}

const char* closing_mark_of(const char* p, const char* const end) noexcept {
  bool doubled = false;
  return closing_mark(p + 1, end, *p, doubled);
}

const char* append_quoted(const char* p, const char* const end, char mark, std::string& text) {
  bool doubled = false;
  const char* const close = closing_mark(p, end, mark, doubled);
  if (!doubled) {
    text.append(p, static_cast<std::size_t>(close - p));
    return close;
  }
  // Every mark before close belongs to a pair, so the extra step inside the loop cannot jump past
  // close, even when close is end.
  for (; p != close; ++p) {
    text += *p;
    if (*p == mark) ++p;  // the second of a doubled mark
  }
  return close;
}

const char* text_token_end(const char* p, const char* const end) noexcept {
  if (p == end || !is_quotation_mark(*p)) return value_end(p, end);
  bool doubled = false;
  const char* const close = closing_mark(p + 1, end, *p, doubled);
  return close == end ? end : value_end(close + 1, end);
}

std::size_t repeat_count(const char* p, const char* end, std::size_t limit,
                         const char*& star) noexcept {
  std::size_t count = 0;
  const char* q = p;
  for (; q != end && is_digit(*q); ++q) {
    // Multiplies only while below the limit and then stays there, so a long run of digits cannot
    // wrap around. With limit 5, 123 goes 1, 12, 5.
    count = count < limit ? count * 10 + static_cast<std::size_t>(*q - '0') : limit;
  }
  if (q == p || q == end || *q != '*') return 0;
  star = q;
  // The last digit may still have passed the limit: 12* with limit 5 leaves 12 and returns 5.
  return count < limit ? count : limit;
}

bool holds_surplus(const char* p, const char* const end) noexcept {
  while (p != end && is_blank(*p)) ++p;
  // Only one separator is passed, so a second comma counts as surplus.
  if (p != end && (*p == ',' || *p == '/')) ++p;
  for (; p != end; ++p) {
    if (!is_blank(*p)) return true;
  }
  return false;
}

const char* read_plain_reals(const char* p, const char* const end, std::span<double> targets) {
  for (double& target : targets) {
    while (p != end && is_blank(*p)) ++p;
    if (p == end) return nullptr;
    const DigitScan scan = scan_digits(p, end);
    const std::optional<double> value = exact_plain_value(scan);
    if (!value) return nullptr;
    p = scan.stop;
    // Refuses a number that runs into another character, such as the * of 3*1.0.
    if (p != end && !is_blank(*p)) return nullptr;
    target = *value;
  }
  return p;
}

}  // namespace no2avk::io
