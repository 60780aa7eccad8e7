#include "io/number_scan.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/allocation_counter.hpp"
#include "support/sanitizer.hpp"

namespace no2avk::io {
namespace {

std::uint64_t bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

// The exact decimal digits of 2^-n (n > 0): 5^n, written n places after the point.
std::string exact_negative_power_of_two(int n) {
  std::vector<int> digits{1};  // 5^n, least significant digit first
  for (int i = 0; i < n; ++i) {
    int carry = 0;
    for (int& d : digits) {
      const int product = d * 5 + carry;
      d = product % 10;
      carry = product / 10;
    }
    if (carry != 0) digits.push_back(carry);
  }
  std::string text = "0.";
  text.append(static_cast<std::size_t>(n) - digits.size(), '0');
  for (auto d = digits.rbegin(); d != digits.rend(); ++d) text += static_cast<char>('0' + *d);
  return text;
}

// Numbers of many hundreds to thousands of digits, where the library gets the leading
// digits and whether the rest is zero: the same double as strtod of the whole text.
TEST(NumberScan, LongNumbersRoundAsTheirWholeText) {
  std::mt19937_64 rng(1306);
  for (int i = 0; i < 3000; ++i) {
    const std::size_t length = 20 + rng() % 3000;
    std::string token = rng() % 2 ? "-" : "";
    const std::size_t point = rng() % (length + 1);
    const bool sparse = rng() % 3 == 0;  // mostly zeros: the cut falls among zeros
    for (std::size_t k = 0; k < length; ++k) {
      if (k == point) token += '.';
      token += static_cast<char>('0' + (sparse && rng() % 50 != 0 ? 0 : rng() % 10));
    }
    if (rng() % 2) {
      token += 'e';
      token += std::to_string(static_cast<int>(rng() % 700) - 350);
    }
    const double want = std::strtod(token.c_str(), nullptr);
    const std::optional<double> got = real_from_token(token);
    if (std::isinf(want)) {
      EXPECT_FALSE(got.has_value()) << token;
    } else {
      ASSERT_TRUE(got.has_value()) << token;
      ASSERT_EQ(bits(*got), bits(want)) << token;
    }
  }
}

// Points exactly halfway between two doubles, then a nonzero digit far beyond the
// digits the library is handed: the tie goes to the even neighbour, anything above it up.
TEST(NumberScan, TiesAndTheDigitsFarBeyondThem) {
  const std::string far_zeros(2000, '0');
  // 1 + 2^-53 lies halfway between 1 and the next double.
  std::string above_one = exact_negative_power_of_two(53);
  above_one[0] = '1';
  const double next_after_one = std::nextafter(1.0, 2.0);
  // 2^-1075, 751 significant digits, lies halfway between 0 and the smallest double.
  const std::string half_smallest = exact_negative_power_of_two(1075);
  const double smallest = std::numeric_limits<double>::denorm_min();
  struct Case {
    std::string token;
    double value;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {above_one, 1.0},
      {joined({above_one, far_zeros}), 1.0},
      {joined({above_one, far_zeros, "1"}), next_after_one},
      {joined({"-", above_one, far_zeros, "1"}), -next_after_one},
      {half_smallest, 0.0},
      {joined({half_smallest, far_zeros}), 0.0},
      {joined({half_smallest, far_zeros, "1"}), smallest},
      {joined({"-", half_smallest, far_zeros, "1"}), -smallest},
      {joined({"-", half_smallest}), -0.0},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::optional<double> got = real_from_token(c.token);
    ASSERT_TRUE(got.has_value()) << c.token.substr(0, 60);
    EXPECT_EQ(bits(*got), bits(c.value)) << c.token.substr(0, 60) << "... got " << *got;
  }
}

// A read-only text of `chunks` times the same 1 MiB of `fill`, the first MiB starting
// with `head`: gigabytes of address space that take two MiB of memory.
class RepeatedText {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  RepeatedText(std::string_view head, char fill, std::size_t chunks) : size_(chunks * kChunk) {
    const int fd = memfd_create("repeated-text", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(2 * kChunk)) != 0) return;
    void* const pages = mmap(nullptr, 2 * kChunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pages != MAP_FAILED) {
      char* const chunk = static_cast<char*>(pages);
      std::memset(chunk, fill, 2 * kChunk);
      std::memcpy(chunk, head.data(), head.size());
      munmap(pages, 2 * kChunk);
      base_ = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    if (base_ == MAP_FAILED) base_ = nullptr;
    for (std::size_t i = 0; base_ != nullptr && i < chunks; ++i) {
      const off_t offset = i == 0 ? 0 : static_cast<off_t>(kChunk);
      if (mmap(data() + i * kChunk, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, offset) ==
          MAP_FAILED) {
        munmap(base_, size_);
        base_ = nullptr;
      }
    }
    close(fd);
  }
  ~RepeatedText() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  RepeatedText(const RepeatedText&) = delete;
  RepeatedText& operator=(const RepeatedText&) = delete;

  bool mapped() const noexcept { return base_ != nullptr; }
  char* data() const noexcept { return static_cast<char*>(base_); }
  std::string_view text() const noexcept { return {data(), size_}; }

 private:
  std::size_t size_;
  void* base_ = nullptr;
};

// 2^31 digits: a digit count held in 32 bits wraps to a negative number there. The counts
// hold it, the number is beyond the double range like any of more than 309 digits, and
// the conversion copies nothing.
TEST(NumberScan, TwoToThe31DigitsAreCountedNotWrapped) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "gigabyte scans, run in the other builds";
  constexpr std::size_t kChunks = (std::size_t{1} << 31) / RepeatedText::kChunk;
  const RepeatedText ones("", '1', kChunks);
  if (!ones.mapped()) GTEST_SKIP() << "cannot map 2 GiB of address space";
  ASSERT_EQ(ones.text().size(), std::size_t{1} << 31);
  const long allocations = testing::allocation_count();
  EXPECT_EQ(real_from_token(ones.text()), std::nullopt);
  EXPECT_EQ(integer_from_token(ones.text()), std::nullopt);
  EXPECT_EQ(testing::allocation_count(), allocations);

  // As many digits after the point: a number inside the range, the value of its first
  // digits.
  const RepeatedText fraction("0.5", '1', kChunks);
  ASSERT_TRUE(fraction.mapped());
  const std::optional<double> value = real_from_token(fraction.text());
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(bits(*value),
            bits(std::strtod(std::string(fraction.text().substr(0, 1000)).c_str(), nullptr)));
}

}  // namespace
}  // namespace no2avk::io
