#include "OwnFlash.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kdm::sim {

namespace {

// A file of no name, in memory where the system has memfd_create, else an
// unlinked temporary file. -1 when neither can be made.
int namelessFile()
{
    const int memory = ::memfd_create("kdm9-erased-flash", MFD_CLOEXEC);
    if (memory >= 0)
        return memory;
    std::error_code unknown;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(unknown);
    std::string name = ((unknown ? std::filesystem::path("/tmp") : folder) / "kdm9-erased-flash-XXXXXX").string();
    const int file = ::mkostemp(name.data(), O_CLOEXEC);
    if (file >= 0)
        ::unlink(name.c_str());
    return file;
}

// Writes `size` erased bytes from the file's start, through a buffer rather
// than a mapping, so that the image is never counted as this process's own.
bool writeErased(int descriptor, std::size_t size)
{
    std::array<std::uint8_t, 4096> erased;
    erased.fill(0xFF);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written =
            ::pwrite(descriptor, erased.data(), std::min(erased.size(), size - done), static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The erased image every unit's flash starts as: made once, by whichever
// thread makes the first unit, and kept open for the units still to come.
// -1 when it could not be made.
int erasedImage()
{
    static const int image = [] {
        const int descriptor = namelessFile();
        if (descriptor < 0 || writeErased(descriptor, OwnFlash::Size))
            return descriptor;
        ::close(descriptor);
        return -1;
    }();
    return image;
}

// A private, writable view of the erased image: pages that are only read
// stay the image's, a page written to becomes this view's alone. Null when
// there is no image or no view.
std::uint8_t *privateView()
{
    const int image = erasedImage();
    if (image < 0)
        return nullptr;
    void *view = ::mmap(nullptr, OwnFlash::Size, PROT_READ | PROT_WRITE, MAP_PRIVATE, image, 0);
    return view == MAP_FAILED ? nullptr : static_cast<std::uint8_t *>(view);
}

} // namespace

OwnFlash::OwnFlash() : m_bytes(privateView())
{
    if (m_bytes)
        return;
    m_plain.assign(Size, 0xFF);
    m_bytes = m_plain.data();
}

OwnFlash::~OwnFlash()
{
    if (m_plain.empty())
        ::munmap(m_bytes, Size);
}

} // namespace kdm::sim
