#include "run/netcdf_loading.hpp"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "io/error.hpp"
#include "safety/termination_cleanup.hpp"

namespace no2avk::run {
namespace {

constexpr const char* kNetcdfResultFile = "no2_avk_output.nc";
constexpr const char* kModuleFile = NO2AVK_NETCDF_MODULE_FILE;
// Empty where the program is built without ISA-L (the module then deflates with zlib).
constexpr const char* kZlibModuleFile = NO2AVK_NETCDF_ZLIB_MODULE_FILE;

// The address space the module and its libraries take when they are loaded and started
// (some 60 MiB: the netCDF library brings HDF5, curl, XML, crypto and ICU's data), with
// room for the run beside them. Under a tighter limit (ulimit -v) the libraries' own
// start-up fails in ways they do not report (a crash inside H5open, an abort in GnuTLS's),
// so the module is not loaded at all.
constexpr std::size_t kLoadingHeadroom = std::size_t{128} << 20;

io::FileError out_of_memory() {
  return io::out_of_memory_error(kNetcdfResultFile, "the NetCDF writer and its libraries",
                                 kLoadingHeadroom);
}

io::FileError cannot_load(const std::string& reason) {
  // The loader's words for an address space that is full.
  if (reason.find("failed to map segment") != std::string::npos ||
      reason.find("annot allocate memory") != std::string::npos) {
    return out_of_memory();
  }
  return io::FileError(kNetcdfResultFile, 0, "cannot load the NetCDF writer (" + reason + ")");
}

// Whether the address space left under the process's limit, if it has one, holds the
// module and its libraries. Judged once, on the main thread before the loading thread
// starts: the address space a thread reserves for its own allocations would count too.
bool address_space_for_the_module() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  std::ifstream statm("/proc/self/statm");  // the size of the address space, in pages
  std::size_t pages = 0;
  if (!(statm >> pages)) return true;
  const std::size_t used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return limit.rlim_cur > used && limit.rlim_cur - used >= kLoadingHeadroom;
}

bool room_for_the_module() {
  static const bool room = address_space_for_the_module();
  return room;
}

std::string loader_error(const std::filesystem::path& file) {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : file.string();
}

record::OpenNetcdfWriter* open_module(const std::filesystem::path& file, std::string& failure) {
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    failure = loader_error(file);
    return nullptr;
  }
  void* entry = ::dlsym(handle, record::kOpenNetcdfWriterSymbol);
  if (entry == nullptr) {
    failure = loader_error(file);
    return nullptr;
  }
  return reinterpret_cast<record::OpenNetcdfWriter*>(entry);
}

record::OpenNetcdfWriter& load_module(const std::filesystem::path& module) {
  if (!room_for_the_module()) throw out_of_memory();
  std::string failure;
  if (record::OpenNetcdfWriter* entry = open_module(module, failure)) return *entry;
  const std::filesystem::path twin = module.parent_path() / kZlibModuleFile;
  if (*kZlibModuleFile != '\0' && std::filesystem::exists(twin)) {
    if (record::OpenNetcdfWriter* entry = open_module(twin, failure)) return *entry;
  }
  throw cannot_load(failure);
}

// Where the package installs the module, and the build tree's place beside the program.
std::filesystem::path find_module() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw cannot_load("cannot find the program's directory: " + error.message());
  const std::filesystem::path dir = program.parent_path();
  const std::filesystem::path installed = dir / NO2AVK_NETCDF_MODULE_DIR / kModuleFile;
  for (const std::filesystem::path& candidate : {installed, dir / kModuleFile}) {
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  throw cannot_load(installed.lexically_normal().string() + ": no such file");
}

// The netCDF library reads, when it starts, run-control files in the home and current
// directories (.ncrc, .daprc, .dodsrc) and cloud credentials in the home directory
// (~/.aws/config, ~/.aws/credentials): a named pipe there would hang the run, a large file
// slow it, and none of them has anything to say about a file written in memory. The run
// opens the files of its directory and the libraries, nothing else: the library is told
// to ignore its run-control files, and its home, which the program has no other use for,
// is /dev/null, in which no file can be opened. Set on the main thread before the library
// is loaded, as the environment is not safe to change while other threads read it.
void confine_netcdf_library() {
  ::setenv("NCRCENV_IGNORE", "1", 1);
  ::setenv("HOME", "/dev/null", 1);
}

}  // namespace

bool netcdf_supported() noexcept {
  return *kModuleFile != '\0';
}

record::OpenNetcdfWriter& load_netcdf_writer(const std::filesystem::path& module) {
  static record::OpenNetcdfWriter& entry = load_module(module);
  return entry;
}

record::OpenNetcdfWriter& netcdf_writer_entry() {
  static record::OpenNetcdfWriter& entry = load_module(find_module());
  return entry;
}

std::jthread preload_netcdf_writer() {
  confine_netcdf_library();
  if (!room_for_the_module()) return {};
  try {
    return io::start_thread_with_termination_signals_blocked<std::jthread>([] {
      try {
        netcdf_writer_entry();
      } catch (...) {  // reported again, and then, by the first NetCDF result
      }
    });
  } catch (const std::system_error&) {
    // No thread can be started (a limit on processes): the first NetCDF result loads the
    // module on the main thread.
    return {};
  }
}

}  // namespace no2avk::run
