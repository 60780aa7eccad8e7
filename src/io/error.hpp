#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace no2avk::io {

// A failure of the file layer: which file, which line, what went wrong and the text that
// caused it. The line is 1-based; 0 means that no line applies (a file that cannot be
// opened, a failed write).
class FileError : public std::exception {
 public:
  FileError(std::string file, long line, std::string condition, std::string offending_text = {});

  const std::string& file() const noexcept { return file_; }
  long line() const noexcept { return line_; }
  // What went wrong, e.g. "cannot read 'abc' as a real number".
  const std::string& condition() const noexcept { return condition_; }
  // The text that caused it ("abc"), empty when there is none; as shown_text() cuts it.
  const std::string& offending_text() const noexcept { return offending_text_; }

  // "FILE:LINE: CONDITION", or "FILE: CONDITION" when no line applies.
  const char* what() const noexcept override { return report_.c_str(); }

 private:
  std::string file_;
  long line_;
  std::string condition_;
  std::string offending_text_;
  std::string report_;
};

// An input text as a report shows it: unchanged up to kShownTextLength characters, else
// its first kShownTextLength characters and "...". A token can be as long as its file,
// and no report copies more than this of it.
inline constexpr std::size_t kShownTextLength = 48;
std::string shown_text(std::string_view text);

// The standard reports. `what` names what was being read ("the wavelength",
// "a kernel data record"), `kind` the type wanted ("a real number", "an integer").
//   open_error:        line 0, "file does not exist (<reason>)" for ENOENT, else
//                      "cannot open (<reason>)"
//   end_of_file_error: "unexpected end of file while reading <what>"; `line` is the record
//                      the read wanted next (records read + 1)
//   conversion_error:  "cannot read '<token>' as <kind>"; `line` is the record holding the
//                      token, which is also the offending text. A token longer than
//                      kShownTextLength is shown cut, with its length: "cannot read
//                      '<48 characters>...' (a token of <n> characters) as <kind>"
//   write_error:       line 0, "cannot write (<reason>)"
// <reason> is the system's text for `errno_value`.
FileError open_error(std::string file, int errno_value);
FileError end_of_file_error(std::string file, long line, std::string_view what);
FileError conversion_error(std::string file, long line, std::string_view token,
                           std::string_view kind);
FileError write_error(std::string file, int errno_value);
// The output file (or its temporary file) cannot be created: "cannot create (<reason>)".
FileError create_error(std::string file, int errno_value);
// Memory for `what` (e.g. "the text of the file") cannot be had:
// "out of memory: cannot allocate <what> (<bytes> bytes)"; 0 bytes leaves the size out.
FileError out_of_memory_error(std::string file, std::string_view what, std::size_t bytes);
// An input file that changed while it was read: "FILE: changed while being read".
FileError changed_error(const std::string& file);

}  // namespace no2avk::io
