#include "safety/input_changes.hpp"

#include <utility>

namespace no2avk::io {
namespace {

std::string g_changed_input;    // the first file seen to change while it was read
std::string g_file_being_read;  // see file_being_read()

}  // namespace

long long nanoseconds(const timespec& t) noexcept {
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void note_changed_input(const std::string& name) noexcept {
  if (!g_changed_input.empty()) return;
  try {
    g_changed_input = name;
  } catch (...) {
    g_changed_input = "an input file";  // short enough to need no allocation
  }
}

void throw_if_an_input_changed() {
  if (g_changed_input.empty()) return;
  const std::string name = std::exchange(g_changed_input, {});  // reported once
  throw changed_error(name);
}

void note_file_being_read(const std::string& name) {
  g_file_being_read = name;
}

void clear_file_being_read() noexcept {
  g_file_being_read.clear();
}

const std::string& file_being_read() noexcept {
  return g_file_being_read;
}

}  // namespace no2avk::io
