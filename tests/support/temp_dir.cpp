/*
 * Creates a uniquely named directory, resolves names below it and deletes the whole tree when the
 * object goes. The path set by the constructor is the one state the methods share. Contents pass
 * through the two free functions, which move whole files in binary mode, so the bytes stay
 * unchanged.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace no2avk::testing {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view tag) {
  std::string pattern =
      (fs::temp_directory_path() / ("no2avk-" + std::string(tag) + "-XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so the string must be writable and afterwards holds the
  // real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the test program.
  fs::remove_all(path_, ignored);
}

fs::path TempDir::subdir(std::string_view name) const {
  const fs::path dir = path_ / name;
  fs::create_directories(dir);
  return dir;
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  write_file(path_ / name, bytes);
}

std::string TempDir::read(std::string_view name) const {
  return read_file(path_ / name);
}

bool TempDir::exists(std::string_view name) const {
  return fs::exists(fs::symlink_status(path_ / name));
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opened at the end, the stream's position is the file size; a failed open gives -1.
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) throw std::runtime_error("cannot read " + path.string());
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows in the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace no2avk::testing
