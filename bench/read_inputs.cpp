// no2avk_read_inputs [--result BYTES] FILE...: reads each file once, whole, in 1 MiB reads,
// and exits. With --result, it then makes a result durable as the program does: BYTES
// written to a fresh file in the working directory, fsync of it, rename to its final name
// (io_floor_result.tmp, replaced if there), fsync of the directory.
//
// The floor of a whole process for the start-up: no2avk_run_bench runs it as it runs the
// program (fork, exec, the same dynamic libraries of the C++ runtime, wait), on the same
// input files, so that a one-measurement run can be set against a process that pays the
// same exec and reads the same bytes but converts nothing.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr const char* kTempName = "io_floor_result.part";
constexpr const char* kResultName = "io_floor_result.tmp";

bool read_whole(const char* path, std::vector<char>& buffer) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      return got == 0;
    }
  }
}

bool write_durably(long long bytes, const std::vector<char>& buffer) {
  const int fd = ::open(kTempName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  while (bytes > 0) {
    const auto size = static_cast<std::size_t>(
        bytes < static_cast<long long>(buffer.size()) ? bytes : buffer.size());
    const ssize_t put = ::write(fd, buffer.data(), size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes -= put;
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return false;
  if (::rename(kTempName, kResultName) != 0) return false;
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) return false;
  return ::close(dir) == 0;
}

int fail(const char* what) {
  std::fprintf(stderr, "no2avk_read_inputs: %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char> buffer(kChunk, 'x');
  int first = 1;
  long long result_bytes = -1;
  if (argc > 2 && std::string_view(argv[1]) == "--result") {
    result_bytes = std::atoll(argv[2]);
    first = 3;
  }
  for (int i = first; i < argc; ++i) {
    if (!read_whole(argv[i], buffer)) return fail(argv[i]);
  }
  if (result_bytes >= 0 && !write_durably(result_bytes, buffer)) return fail("the result");
  return 0;
}
