#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace no2avk::check {

// One piece of a text composed at compile time: words, or a whole number written in
// decimal, as io::shortest_text writes it at run time. A number that is not whole does not
// compile, as its text would need the shortest round-trip digits of the run-time
// formatter. The constructors are implicit, so that a list of parts reads as its text.
class KindPart {
 public:
  consteval KindPart(const char* words) : words_(words) {}
  consteval KindPart(long number) : number_(number), is_number_(true) {}
  consteval KindPart(int number) : KindPart(static_cast<long>(number)) {}
  consteval KindPart(double number) : KindPart(whole(number)) {}

  constexpr bool is_number() const noexcept { return is_number_; }
  constexpr std::string_view words() const noexcept { return words_; }
  constexpr long number() const noexcept { return number_; }

 private:
  static consteval long whole(double number) {
    const auto truncated = static_cast<long>(number);
    if (static_cast<double>(truncated) != number) throw "a kind's number must be whole";
    return truncated;
  }

  std::string_view words_;
  long number_ = 0;
  bool is_number_ = false;
};

// A text of at most `kCapacity` characters held in place, so that a constexpr object can
// own it and a std::string_view can show it.
template <std::size_t kCapacity>
class FixedText {
 public:
  consteval FixedText(std::initializer_list<KindPart> parts) {
    for (const KindPart& part : parts) {
      if (part.is_number()) {
        append_number(part.number());
      } else {
        for (const char c : part.words()) append(c);
      }
    }
  }

  constexpr std::string_view view() const noexcept { return {chars_.data(), size_}; }

 private:
  consteval void append(char c) {
    if (size_ == kCapacity) throw "a kind's text is longer than its capacity";
    chars_[size_++] = c;
  }

  consteval void append_number(long number) {
    if (number < 0) append('-');
    const unsigned long magnitude =
        number < 0 ? 0UL - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
    unsigned long scale = 1;
    while (magnitude / scale >= 10) scale *= 10;
    for (; scale > 0; scale /= 10) append(static_cast<char>('0' + magnitude / scale % 10));
  }

  std::array<char, kCapacity> chars_{};
  std::size_t size_ = 0;
};

}  // namespace no2avk::check
