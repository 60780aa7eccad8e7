/*
 * Builds the error reports of the file layer. Each factory function words one condition, adds the
 * system's reason or the offending token where it has one, and returns a FileError for the caller
 * to throw. The constructor joins file, line and condition into the full report once, so what()
 * only hands out a stored string. Long input text is cut by shown_text() before it is stored.
 */
#include "io/error.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

namespace no2avk::io {
namespace {

std::string system_reason(int errno_value) {
  // Copied into a string at once, because a later strerror call may overwrite its buffer.
  return std::strerror(errno_value);
}

// A failure that concerns no file in particular (memory for the run's own data) is the
// condition alone.
std::string make_report(const std::string& file, long line, const std::string& condition) {
  if (file.empty()) return condition;
  std::string report = file;
  if (line > 0) {
    report += ':';
    report += std::to_string(line);
  }
  report += ": ";
  report += condition;
  return report;
}

}  // namespace

// report_ is built from the members, since the parameters are already moved from; this relies on
// report_ being declared after them.
FileError::FileError(std::string file, long line, std::string condition, std::string offending_text)
    : file_(std::move(file)),
      line_(line),
      condition_(std::move(condition)),
      offending_text_(offending_text.size() > kShownTextLength ? shown_text(offending_text)
                                                               : std::move(offending_text)),
      report_(make_report(file_, line_, condition_)) {}

FileError open_error(std::string file, int errno_value) {
  if (errno_value == ENOENT) {
    return FileError(std::move(file), 0,
                     "file does not exist (" + system_reason(errno_value) + ")");
  }
  return FileError(std::move(file), 0, "cannot open (" + system_reason(errno_value) + ")");
}

FileError end_of_file_error(std::string file, long line, std::string_view what) {
  std::string condition = "unexpected end of file while reading ";
  condition += what;
  return FileError(std::move(file), line, std::move(condition));
}

// Cutting twice changes nothing: a 60-character token becomes 48 characters plus "...", 51 in all,
// which the constructor cuts again to the same 51.
std::string shown_text(std::string_view text) {
  if (text.size() <= kShownTextLength) return std::string(text);
  std::string shown(text.substr(0, kShownTextLength));
  shown += "...";
  return shown;
}

FileError conversion_error(std::string file, long line, std::string_view token,
                           std::string_view kind) {
  std::string shown = shown_text(token);
  std::string condition = "cannot read '";
  condition += shown;
  condition += '\'';
  // Tests the token, not its shown form, so that the length reported is the full one, such as 60.
  if (token.size() > kShownTextLength) {
    condition += " (a token of ";
    condition += std::to_string(token.size());
    condition += " characters)";
  }
  condition += " as ";
  condition += kind;
  return FileError(std::move(file), line, std::move(condition), std::move(shown));
}

FileError write_error(std::string file, int errno_value) {
  return FileError(std::move(file), 0, "cannot write (" + system_reason(errno_value) + ")");
}

FileError create_error(std::string file, int errno_value) {
  return FileError(std::move(file), 0, "cannot create (" + system_reason(errno_value) + ")");
}

FileError out_of_memory_error(std::string file, std::string_view what, std::size_t bytes) {
  std::string condition = "out of memory: cannot allocate ";
  condition += what;
  // A size of 0 means the caller has no size to report.
  if (bytes > 0) {
    condition += " (";
    condition += std::to_string(bytes);
    condition += " bytes)";
  }
  return FileError(std::move(file), 0, std::move(condition));
}

FileError changed_error(const std::string& file) {
  return FileError(file, 0, "changed while being read");
}

}  // namespace no2avk::io
