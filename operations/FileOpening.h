// How Files.cpp opens a file on this system: one implementation per system
// (FilesPosix.cpp, FilesWindows.cpp). Internal to operations/.
#pragma once

#include <cstdio>
#include <filesystem>

namespace kdm::operations::fileopening {

// The file opened for reading in binary, or null with errno set.
std::FILE *openForReading(const std::filesystem::path &path);

// A new file, or null with errno EEXIST when one of that name is there already.
std::FILE *createNewFile(const std::filesystem::path &path);

} // namespace kdm::operations::fileopening
