#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "io/error.hpp"

namespace no2avk::check {

// What a check of the input files found.
struct CheckOutcome {
  int files = 0;     // input files read through
  int warnings = 0;  // warning lines written
  // 0 when nothing was found, 1 when there were warnings.
  int exit_status() const noexcept { return warnings == 0 ? 0 : 1; }
};

// The check mode: reads every input file of a run in working directory `dir` (empty: the
// current one) through the loaders a run uses and in the same order (control file, time
// file, both kernel tables, the twelve maps of the climatology wavelength), writes no
// result file, and reports each irregularity that loads without an error but gives wrong
// or doubtful values, one line each, "FILE:LINE: warning: TEXT". The kinds are those of
// REPORT_KINDS (check/report_kinds.hpp); the watches of the files say what each looks for.
// A wavelength that would stop a run chooses no maps, so the maps are then not read.
// A file's warnings come together, in the order of their lines; each kind is reported
// once per file, at its first line, with the number of cases in the file. The report
// ends with the line check_summary() gives. A fault of the file layer is thrown as
// io::FileError, as in a run, after the warnings found in the files read so far (the
// failing one included) have been written. Input files that cannot be opened are found
// before any is read and thrown together as MissingInputs, so that one check names them
// all; without a control file those it names are not known, and only the kernel tables
// are looked for beside it.
CheckOutcome check_inputs(const std::filesystem::path& dir, std::ostream& report);

// The input files that cannot be opened, in the order a run opens them; as an io::FileError
// it is the first of them.
class MissingInputs : public io::FileError {
 public:
  explicit MissingInputs(std::vector<io::FileError> errors)
      : io::FileError(errors.front()), errors_(std::move(errors)) {}
  const std::vector<io::FileError>& errors() const noexcept { return errors_; }

 private:
  std::vector<io::FileError> errors_;
};

// The last line of a report, without line end: "no2avk: checked 16 files: no warnings",
// "... 1 warning", "... 3 warnings".
std::string check_summary(const CheckOutcome& outcome);

}  // namespace no2avk::check
