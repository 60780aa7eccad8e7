#pragma once

#include <ctime>
#include <string>

#include "io/error.hpp"

namespace no2avk::io {

// What the readers saw of their files: the first file that changed while it was read and
// the file being read.

// Throws FileError ("FILE: changed while being read") when a reader has seen its file
// change while it was read (see safety/input_text.hpp); the first such file is named, and
// the note is then cleared.
void throw_if_an_input_changed();

// The name of the file that a reader had open when the exception now being handled
// began (a reader destroyed by the unwinding keeps its name here); empty when none.
const std::string& file_being_read() noexcept;

// A file time in nanoseconds, to compare a file's times when it was opened and at the end.
long long nanoseconds(const timespec& t) noexcept;

// Notes `name` as changed unless an earlier file was noted and not yet reported.
void note_changed_input(const std::string& name) noexcept;

// The file a reader now reads; cleared when the reader ends, except while an exception
// unwinds (the report of a failed allocation names it).
void note_file_being_read(const std::string& name);
void clear_file_being_read() noexcept;

}  // namespace no2avk::io
