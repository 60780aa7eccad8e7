// Whether this test program is built with AddressSanitizer, whose shadow checks make a
// pass over gigabytes of text take minutes instead of seconds.
#pragma once

namespace no2avk::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace no2avk::testing
