#include "SystemReason.h"

#include "WindowsText.h"

#include <cerrno>

#include <windows.h>

namespace kdm {

std::string systemReason(int error)
{
    // The C library keeps POSIX's numbers; Windows' own message for the
    // system error each stands for reads as the rest of the system does.
    struct Mapped {
        int error;
        DWORD windows;
    };
    static constexpr Mapped Errors[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},    {EEXIST, ERROR_FILE_EXISTS},
        {ENOSPC, ERROR_DISK_FULL},      {EMFILE, ERROR_TOO_MANY_OPEN_FILES}, {EINVAL, ERROR_INVALID_PARAMETER},
        {EBADF, ERROR_INVALID_HANDLE},  {EIO, ERROR_GEN_FAILURE},
    };
    for (const Mapped &mapped : Errors)
        if (mapped.error == error)
            return systemMessage(mapped.windows);
    return std::error_code(error, std::generic_category()).message();
}

} // namespace kdm
