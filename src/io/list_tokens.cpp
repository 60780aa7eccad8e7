#include "io/list_tokens.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "io/number_scan.hpp"

namespace no2avk::io {
namespace {

void assign_text(std::string& target, std::size_t length, std::string_view text) {
  if (text.size() >= length) {
    target.assign(text.data(), length);
  } else {
    target.assign(text.data(), text.size());
    target.append(length - text.size(), ' ');
  }
}

}  // namespace

const char* take_real(const char* p, const char* const end, double& target) {
  const RealScan scan = scan_real(p, end);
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
  const char mark = *p;
  if (mark == '\'' || mark == '"') {
    const char* const open = p + 1;
    const void* const close = std::memchr(open, mark, static_cast<std::size_t>(end - open));
    if (close == nullptr) {
      assign_text(target, length, std::string_view(open, static_cast<std::size_t>(end - open)));
      return end;
    }
    const char* const close_mark = static_cast<const char*>(close);
    assign_text(target, length,
                std::string_view(open, static_cast<std::size_t>(close_mark - open)));
    return value_end(close_mark + 1, end);
  }
  const char* const stop = value_end(p, end);
  assign_text(target, length, std::string_view(p, static_cast<std::size_t>(stop - p)));
  return stop;
}

std::size_t repeat_count(const char* p, const char* end, std::size_t limit,
                         const char*& star) noexcept {
  std::size_t count = 0;
  const char* q = p;
  for (; q != end && is_digit(*q); ++q) {
    count = count < limit ? count * 10 + static_cast<std::size_t>(*q - '0') : limit;
  }
  if (q == p || q == end || *q != '*') return 0;
  star = q;
  return count < limit ? count : limit;
}

bool holds_surplus(const char* p, const char* const end) noexcept {
  while (p != end && is_blank(*p)) ++p;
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
    if (p != end && !is_blank(*p)) return nullptr;
    target = *value;
  }
  return p;
}

}  // namespace no2avk::io
