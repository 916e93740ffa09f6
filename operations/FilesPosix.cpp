/*
 * Opens files in binary mode: for reading, or for writing a new file, which fopen's "x" refuses if
 * it exists.
 */
#include "FileOpening.h"

namespace kdm::operations::fileopening {

std::FILE *openForReading(const std::filesystem::path &path)
{
    return std::fopen(path.c_str(), "rb");
}

std::FILE *createNewFile(const std::filesystem::path &path)
{
    return std::fopen(path.c_str(), "wbx");
}

} // namespace kdm::operations::fileopening
