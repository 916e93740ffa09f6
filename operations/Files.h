// Files the operations read and write: whole writes that never leave a
// truncated file, reads that say why they failed, paths as the texts show
// them. Errors carry the system's reason.
#pragma once

#include "sequence/Outcome.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kdm::operations {

// A path as texts show it: UTF-8, with the platform's own folder separator.
std::string displayedPath(const std::filesystem::path &path);

// The path a UTF-8 text names (a command line's, a package's), on every
// system: on Windows a std::string makes a path through the C library's
// narrow encoding, which is not UTF-8.
std::filesystem::path pathFromUtf8(std::string_view text);

// Writes `parts`, one after the other, to `file`. They go to a new file beside it, created so that
// nothing of anyone else's is overwritten, which takes the file's place only
// once every byte is written: a failure leaves neither a truncated file nor a
// damaged earlier file of that name behind.
[[nodiscard]] sequence::Outcome<sequence::Done> writeWholeFile(const std::filesystem::path &file,
                                                               std::initializer_list<std::span<const std::uint8_t>> parts);

// Whether writeWholeFile could put a file at `file`, found by creating (and
// removing) a file beside it: FileError with the system's reason when not.
// Lets a long operation refuse at once what it could not save at its end.
[[nodiscard]] sequence::Outcome<sequence::Done> checkWritable(const std::filesystem::path &file);

// The first `count` bytes of a regular file, or fewer when it is shorter.
[[nodiscard]] sequence::Outcome<std::vector<std::uint8_t>> readFileStart(const std::filesystem::path &file,
                                                                         std::size_t count);

} // namespace kdm::operations
