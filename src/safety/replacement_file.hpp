#pragma once

#include <filesystem>
#include <string>

namespace no2avk::io {

// The safe replacement of one file: whatever writes the new content (this program's own
// writer, or a library that is given a path to write to) writes it into a temporary file
// ".NAME.tmp.XXXXXX" beside the target, and commit() puts it in place. Until then an
// existing target stays byte-identical, and a failed or interrupted run leaves nothing:
//  - an exception, or destruction without commit(), removes the temporary file;
//  - SIGHUP, SIGINT, SIGQUIT and SIGTERM remove every temporary file of the process and
//    then end it as the signal does by default (a signal ignored when the program started
//    stays ignored, as under nohup);
//  - SIGXFSZ is ignored, so that a write beyond the file-size limit fails like any write
//    the file system refuses instead of killing the process with the file left behind;
//  - a temporary file of a run that was killed outright (SIGKILL, a power loss) is removed
//    by the next replacement of the same target; each live one holds a lock on its file
//    (an open-file-description lock: neither a library's flock() of the same file, as
//    HDF5 takes one, nor its closing of its own descriptors of it touches that lock), and
//    a file that is locked is never removed.
// commit() is the standard safe replacement: fsync of the file, rename over the target,
// fsync of the directory, so that after a power loss the directory holds either the old
// or the new file, never an empty or partial one.
class ReplacementFile {
 public:
  // Removes abandoned temporary files of `target`, then creates and locks a new one.
  // Throws FileError: "cannot write (Is a directory)" when the target is a directory (it
  // could never be replaced: found here rather than after all the writing), "cannot
  // create (<reason>)" when the temporary file cannot be created. `display_name` is the
  // name used in reports; empty means the target path as given.
  explicit ReplacementFile(std::filesystem::path target, std::string display_name = {});
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The temporary file, for a writer that opens it by name. Whoever writes it must close
  // it again before commit(); it may truncate it, but not remove or replace it.
  const std::filesystem::path& temporary_path() const noexcept { return temp_path_; }
  // The descriptor that holds the lock, open for writing at offset 0; -1 once committed
  // or discarded.
  int descriptor() const noexcept { return fd_; }
  const std::string& name() const noexcept { return name_; }

  // The target's permission bits, when it exists, given to the temporary file (a read-only
  // result is replaced as any other and stays read-only), fsync of the temporary file,
  // then the rename over the target, then fsync of the directory. From just before the rename on,
  // the termination signals above stay blocked for the rest of the process, so that a replaced
  // result is always reported as such: commit the outputs of a run last. Throws FileError ("cannot
  // write (<reason>)") when the data cannot be synced or the rename fails, after which the
  // temporary file is gone and the target unchanged.
  void commit();

  // Removes the temporary file (nothing happens once committed or discarded).
  void discard() noexcept;

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_path_;
  std::string name_;
  int fd_ = -1;
  int cleanup_slot_ = -1;  // where the signal handler finds temp_path_
};

}  // namespace no2avk::io
