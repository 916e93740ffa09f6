// Paths reach the C library as UTF-16, through its wide functions.
#include "FileOpening.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace kdm::operations::fileopening {

std::FILE *openForReading(const std::filesystem::path &path)
{
    return _wfopen(path.c_str(), L"rb");
}

std::FILE *createNewFile(const std::filesystem::path &path)
{
    // msvcrt's fopen knows no "x" and would truncate the file that is there:
    // the file is created by _wopen, which refuses one that exists.
    const int descriptor = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0)
        return nullptr;
    std::FILE *file = _fdopen(descriptor, "wb");
    if (!file) {
        const int error = errno;
        _close(descriptor);
        _wremove(path.c_str());
        errno = error;
    }
    return file;
}

} // namespace kdm::operations::fileopening
