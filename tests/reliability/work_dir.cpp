/*
 * Helps tests judge what a program run does to its working directory. Two snapshots map file names
 * to contents, and added_files and changed_files compare them by name, so a deleted file counts as
 * changed. stop_when catches a child process at a chosen moment by polling a condition, which
 * temporary_files and size_or_zero can supply from the directory. The functions share no state.
 */
#include "reliability/work_dir.hpp"

#include <stdexcept>
#include <string>

namespace no2avk::reliability {

namespace fs = std::filesystem;

void generate_demo(const fs::path& dir, const std::vector<std::string>& options) {
  const ProcessResult generated = testing::run_demogen(dir, options);
  if (generated.exit_status != 0) {
    throw std::runtime_error("demo generator failed (status " +
                             std::to_string(generated.exit_status) + "): " + generated.err);
  }
}

std::string old_result_bytes(std::size_t size) {
  // Whole lines of 51 bytes are added, so the result may be longer than asked: size 100 gives 102
  // bytes, size 0 an empty string.
  std::string bytes;
  while (bytes.size() < size) bytes += "  2011   123.50000  old content of an earlier run\r\n";
  return bytes;
}

DirSnapshot snapshot(const fs::path& dir) {
  DirSnapshot files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    // The fixed text stands in for content, so a file replaced by a directory still shows up as
    // changed.
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? read_file(entry.path()) : std::string("<not a regular file>");
  }
  return files;
}

std::vector<std::string> added_files(const DirSnapshot& before, const DirSnapshot& after) {
  std::vector<std::string> names;
  for (const auto& [name, content] : after) {
    if (!before.contains(name)) names.push_back(name);
  }
  return names;
}

std::vector<std::string> changed_files(const DirSnapshot& before, const DirSnapshot& after) {
  std::vector<std::string> names;
  for (const auto& [name, content] : before) {
    const auto found = after.find(name);
    if (found == after.end() || found->second != content) names.push_back(name);
  }
  return names;
}

std::vector<Token> tokens_of(const std::string& line) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (pos < line.size()) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    // Trailing blanks leave pos equal to start and give no token; "  a bc" gives offsets 2 and 4.
    if (pos > start) tokens.push_back({start, line.substr(start, pos - start)});
  }
  return tokens;
}

std::vector<std::string> temporary_files(const fs::path& dir, const std::string& result) {
  const std::string prefix = "." + result + ".tmp.";
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

std::uintmax_t size_or_zero(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  // Any error gives 0, not just a missing file, and nothing is thrown if the file vanishes
  // meanwhile.
  return error ? 0 : size;
}

bool stop_when(RunningProcess& child, const std::function<bool()>& ready) {
  // Watched while it runs at full speed; stopped when the moment seems to have come, and
  // left stopped only when it holds still then.
  while (child.running()) {
    if (!ready()) continue;
    if (!child.stop()) return false;
    if (ready()) return true;
    child.resume();
  }
  return false;
}

}  // namespace no2avk::reliability
