// The NetCDF writer module as the program finds it beside itself: missing, unloadable
// because a library it needs is missing, and with the ISA-L runtime missing, where the
// module's twin without ISA-L writes the result with zlib.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "reliability/work_dir.hpp"

namespace no2avk::reliability {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNetcdfFile = "no2_avk_output.nc";
constexpr const char* kModule = "no2avk_netcdf.so";
constexpr const char* kZlibModule = "no2avk_netcdf_zlib.so";
constexpr bool kWithIsal = *NO2AVK_TEST_NETCDF_ZLIB_MODULE != '\0';

// A copy of the program in a directory of its own, with the given files beside it under
// the given names (the build tree's place of the modules), and a demo working directory.
using ModuleFiles = std::vector<std::pair<fs::path, std::string>>;  // file, name beside

class ModuleLayout {
 public:
  explicit ModuleLayout(const ModuleFiles& modules) : root_("netcdf-module") {
    fs::create_directory(root_ / "bin");
    fs::copy_file(NO2AVK_BINARY, program());
    for (const auto& [file, name] : modules) fs::copy_file(file, root_ / "bin" / name);
    fs::create_directory(work());
    generate_demo(work(), {"--measurements", "300"});
  }
  fs::path program() const { return root_ / "bin" / "no2avk"; }
  fs::path work() const { return root_ / "work"; }
  ProcessResult run() const { return run_program(program(), {"--netcdf"}, work()); }

 private:
  TempDir root_;
};

struct FailureRow {
  const char* name;
  ModuleFiles modules;
  const char* reason;  // what the loader says, as a regular expression
};

void PrintTo(const FailureRow& row, std::ostream* out) {
  *out << row.name;
}

class UnloadableModuleTest : public ::testing::TestWithParam<FailureRow> {};

// One line naming the cause, status 2, and the working directory as it was.
TEST_P(UnloadableModuleTest, GivesOneLineAndStatus2) {
  if (!NO2AVK_TEST_NETCDF) GTEST_SKIP() << "no NetCDF support in this build";
  const ModuleLayout layout(GetParam().modules);
  write_file(layout.work() / kNetcdfFile, old_result_bytes(5000));
  const DirSnapshot before = snapshot(layout.work());

  const ProcessResult run = layout.run();

  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(std::regex_match(
      run.err,
      std::regex(std::string("no2avk: no2_avk_output\\.nc: cannot load the NetCDF writer \\(") +
                 GetParam().reason + "\\)\n")))
      << run.err;
  EXPECT_EQ(snapshot(layout.work()), before);
}

std::vector<FailureRow> failure_rows() {
  const fs::path unloadable = NO2AVK_TEST_UNLOADABLE_MODULE;
  const char* missing_library =
      "libno2avk_test_vanishing\\.so: cannot open shared object file: No such file or directory";
  std::vector<FailureRow> rows{
      {"NoModule", {}, "/[^\n]*/no2avk_netcdf\\.so: no such file"},
      {"LibraryOfTheModuleMissing", {{unloadable, kModule}}, missing_library},
  };
  // Where the twin without ISA-L cannot be loaded either, its reason is the one given.
  if (kWithIsal) {
    rows.push_back({"LibraryOfBothModulesMissing",
                    {{unloadable, kModule}, {unloadable, kZlibModule}},
                    missing_library});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Modules, UnloadableModuleTest, ::testing::ValuesIn(failure_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The content of a NetCDF result as ncdump shows it, without the history attribute, which
// holds the time of the run (and, as the file's metadata carries checksums, makes the
// bytes of two results of the same run differ).
std::string content_of(const fs::path& file) {
  const ProcessResult dump = run_program("/usr/bin/ncdump", {file.string()}, file.parent_path());
  EXPECT_EQ(dump.exit_status, 0) << dump.err;
  static const std::regex history("\n[^\n]*:history = [^\n]*");
  return std::regex_replace(dump.out, history, "");
}

// The module built with ISA-L cannot be loaded (its ISA-L runtime is missing): the twin
// without it writes the result, the one that twin writes alone.
TEST(NetcdfModule, IsalRuntimeMissingWritesTheResultWithZlib) {
  if (!NO2AVK_TEST_NETCDF) GTEST_SKIP() << "no NetCDF support in this build";
  if (!kWithIsal) GTEST_SKIP() << "the module is built without ISA-L";
  if (!fs::exists("/usr/bin/ncdump")) GTEST_SKIP() << "no ncdump (netcdf-bin)";
  const ModuleLayout fallback(ModuleFiles{{NO2AVK_TEST_UNLOADABLE_MODULE, kModule},
                                          {NO2AVK_TEST_NETCDF_ZLIB_MODULE, kZlibModule}});
  const ModuleLayout zlib_alone(ModuleFiles{{NO2AVK_TEST_NETCDF_ZLIB_MODULE, kModule}});

  const ProcessResult run = fallback.run();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(zlib_alone.run().exit_status, 0);
  const std::string result = read_file(fallback.work() / kNetcdfFile);
  EXPECT_EQ(result.substr(1, 3), "HDF");
  EXPECT_EQ(first_difference(content_of(zlib_alone.work() / kNetcdfFile),
                             content_of(fallback.work() / kNetcdfFile)),
            "");
}

}  // namespace
}  // namespace no2avk::reliability
