#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace no2avk::io {

// The names, locks and sweep of the temporary files ".NAME.tmp.XXXXXX" that a
// ReplacementFile writes beside its target NAME.

// ".NAME.tmp." for the target NAME.
std::string temporary_stem(const std::filesystem::path& target);
// The six characters that make a temporary name unique, drawn from a weak random state.
std::string random_suffix();

// An open-file-description lock (F_RDLCK or F_WRLCK) on the whole file: held as long as any
// descriptor of this open lives, unaffected by other opens of the same file (a library that
// opens, locks and closes the file by its name releases nothing of it), and gone when the
// process dies.
bool try_lock(int fd, short type) noexcept;

bool same_file(const struct stat& a, const struct stat& b) noexcept;

// Removes the temporary files of earlier replacements of the same target that nobody
// holds any more: their writer was killed before it could remove them. A file whose lock
// is held belongs to a run that is still writing and stays.
void remove_abandoned_temporaries(const std::filesystem::path& dir, std::string_view stem) noexcept;

}  // namespace no2avk::io
