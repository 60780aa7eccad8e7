/*
 * Checks the names of user-given global attributes before they reach a NetCDF result.
 * attribute_name_fault tests one rule after another and returns the text of the first that fails,
 * so the order decides which message a user sees. It relies on is_utf8, which walks the text one
 * sequence at a time and stops at the first malformed one.
 */
#include "run/global_attributes.hpp"

#include <algorithm>
#include <cstddef>

namespace no2avk::run {
namespace {

// The netCDF library's longest name, NC_MAX_NAME, in bytes.
constexpr std::size_t kLongestName = 256;

// The length of the UTF-8 sequence at the start of `text`, 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text) noexcept {
  const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte unchecked, so `text` must not be empty; the loop in is_utf8 sees to that.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned lowest_second = 0x80;  // rules out overlong forms and surrogates
  unsigned highest_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 9F BF would spell U+07FF, which fits in two bytes, so the second byte starts at A0 here.
    if (lead == 0xE0) lowest_second = 0xA0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (lead == 0xED) highest_second = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lowest_second = 0x90;
    // F4 90 80 80 would be U+110000, just past the last code point.
    if (lead == 0xF4) highest_second = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed; this must come before the reads of
  // later bytes.
  if (text.size() < length) return 0;
  if (byte(1) < lowest_second || byte(1) > highest_second) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

bool is_ascii_name_start(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A character of ASCII allowed after the first: printable, not '/'.
bool is_ascii_name_character(unsigned char c) noexcept {
  return c >= 0x20 && c <= 0x7E && c != '/';
}

}  // namespace

bool is_utf8(std::string_view text) noexcept {
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string attribute_name_fault(std::string_view name) {
  if (name.empty()) return "no name before '='";
  if (name.size() > kLongestName) return "the name is longer than 256 bytes";
  if (!is_utf8(name)) return "the name is not UTF-8 text";
  const auto first = static_cast<unsigned char>(name.front());
  if (first < 0x80 && !is_ascii_name_start(first)) {
    return "a netCDF name begins with a letter, a digit or '_'";
  }
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to sequences already checked as UTF-8, so only ASCII is tested.
    if (byte < 0x80 && !is_ascii_name_character(byte)) {
      return "a netCDF name holds no control character and no '/'";
    }
  }
  if (name.back() == ' ') return "a netCDF name ends in no blank";
  // An underscore passes the first-character test above, so that a reserved name gets this message
  // of its own.
  if (name.front() == '_') return "names beginning with '_' are reserved for the netCDF library";
  if (std::find(kOwnGlobalAttributes.begin(), kOwnGlobalAttributes.end(), name) !=
      kOwnGlobalAttributes.end()) {
    return std::string(name) + " is written by the program itself";
  }
  return {};
}

}  // namespace no2avk::run
