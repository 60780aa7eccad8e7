#include "run/input_hints.hpp"

#include <string>

namespace no2avk::run {

io::FileError with_hint(const io::FileError& error, std::string_view hint) {
  std::string condition = error.condition();
  condition += ' ';
  condition += hint;
  return io::FileError(error.file(), error.line(), std::move(condition), error.offending_text());
}

bool is_missing_file(const io::FileError& error) noexcept {
  return error.line() == 0 && error.condition().starts_with("file does not exist");
}

}  // namespace no2avk::run
