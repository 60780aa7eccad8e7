#pragma once

#include <filesystem>
#include <string>

#include "io/record_reader.hpp"

namespace no2avk::io {

// An input file opened for its records. Its whole text is in memory from the moment it is
// opened: a regular file is mapped read-only (its pages come straight from the page cache,
// nothing is copied), anything else (a pipe) or a file that cannot be mapped is read into a
// buffer.
//
// A mapped file shows what another process does to it while it is read. A file truncated
// then would end the process with SIGBUS at the first page past its new end; instead
// those pages read as zeros, and the next record handed out throws "changed while being
// read". A file rewritten in place (its size or change time differs when the reader is
// destroyed from when it was opened) is noted, and throw_if_an_input_changed()
// (safety/input_changes.hpp) reports it: a result made from such a read is never reported
// as a success.
//
// A named pipe that nobody writes to yet is waited for, after the notice set with
// set_wait_notice() (safety/input_file.hpp) has said so.
//
// Opens `path` for reading only and reads it whole. Throws FileError (open_error) when
// the file does not exist, is a directory or cannot be read, out_of_memory_error when its
// text cannot be held; nothing is ever created. `display_name` is the name used in
// reports; empty means the path as given.
RecordReader open_records(const std::filesystem::path& path, std::string display_name = {});

}  // namespace no2avk::io
