#include "Files.h"

#include "FileOpening.h"

#include "devicelink/SystemReason.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

namespace kdm::operations {

namespace {

using fileopening::createNewFile;
using fileopening::openForReading;
using sequence::ErrorKind;
using sequence::failure;

// Names run from ".part0" to ".part99".
constexpr int TemporaryNameAttempts = 100;

struct FileCloser {
    // Lets a FileHandle close its file. writeWholeFile releases the handle to close it by hand and
    // see fclose's result.
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

std::string displayedPath(const std::filesystem::path &path)
{
    std::filesystem::path shown = path;
    // On Windows forward slashes become backslashes. Elsewhere the path stays as given.
    shown.make_preferred();
    const std::u8string text = shown.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path pathFromUtf8(std::string_view text)
{
    // Building from u8string makes the bytes read as UTF-8 on every system.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

namespace {

// A new file beside `file`, created so that nothing of anyone else's is
// overwritten; its path goes to `created`, or the system's error to `error`.
FileHandle createBeside(const std::filesystem::path &file, std::filesystem::path &created, int &error)
{
    // For "shot.bmp" this tries "shot.bmp.part0", then ".part1" and so on while the name exists.
    // Any other error stops at once. After 100 taken names `error` is EEXIST.
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        std::filesystem::path candidate = file;
        candidate += ".part" + std::to_string(attempt);
        // errno is cleared so a stale value is never taken as this attempt's reason.
        errno = 0;
        if (std::FILE *out = createNewFile(candidate)) {
            created = candidate;
            return FileHandle(out);
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    return nullptr;
}

} // namespace

sequence::Outcome<sequence::Done> checkWritable(const std::filesystem::path &file)
{
    const std::string shown = displayedPath(file);
    const sequence::Subject about = sequence::Subject::ofOutput(shown);
    std::error_code ignored;
    // A failure to examine the path is ignored. The probe below then reports whatever the system
    // says.
    if (std::filesystem::is_directory(file, ignored))
        return failure(ErrorKind::FileError, "cannot write " + shown + ": it is a folder", about);
    std::filesystem::path probe;
    int error = 0;
    if (!createBeside(file, probe, error))
        return failure(ErrorKind::FileError, "cannot write " + shown + ": " + systemReason(error), about);
    // The probe's removal is best-effort. A leftover ".partN" only moves the next attempt to a
    // later name.
    std::filesystem::remove(probe, ignored);
    return sequence::Done{};
}

sequence::Outcome<sequence::Done> writeWholeFile(const std::filesystem::path &file,
                                                 std::initializer_list<std::span<const std::uint8_t>> parts)
{
    const std::string shown = displayedPath(file);
    const sequence::Subject about = sequence::Subject::ofOutput(shown);
    std::filesystem::path temporary;
    int createError = 0;
    FileHandle out = createBeside(file, temporary, createError);
    if (!out)
        return failure(ErrorKind::FileError, "cannot create " + shown + ": " + systemReason(createError), about);

    errno = 0;
    bool written = true;
    for (const std::span<const std::uint8_t> bytes : parts)
        written = written && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
    int writeError = errno;
    // Closing flushes what is buffered: a full disk may only show here.
    if (std::fclose(out.release()) != 0 && written) {
        written = false;
        writeError = errno;
    }
    std::error_code ignored;
    if (!written) {
        std::filesystem::remove(temporary, ignored);
        return failure(ErrorKind::FileError,
                       "cannot write " + shown + ": " + (writeError ? systemReason(writeError) : "write failed"), about);
    }
    std::error_code renameError;
    // std::filesystem::rename replaces an existing file of that name, so the old file stays whole
    // until this point.
    std::filesystem::rename(temporary, file, renameError);
    if (renameError) {
        std::filesystem::remove(temporary, ignored);
        return failure(ErrorKind::FileError, "cannot replace " + shown + ": " + systemReason(renameError), about);
    }
    return sequence::Done{};
}

sequence::Outcome<std::vector<std::uint8_t>> readFileStart(const std::filesystem::path &file, std::size_t count)
{
    const std::string shown = displayedPath(file);
    const sequence::Subject about = sequence::Subject::ofFile(shown);
    std::error_code error;
    // A missing file already fails here with the system's reason.
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error)
        return failure(ErrorKind::FileError, "cannot open " + shown + ": " + systemReason(error), about);
    if (std::filesystem::is_directory(status))
        return failure(ErrorKind::FileError, "cannot open " + shown + ": it is a folder, not a file", about);
    errno = 0;
    FileHandle in(openForReading(file));
    if (!in)
        return failure(ErrorKind::FileError, "cannot open " + shown + ": " + systemReason(errno), about);
    std::vector<std::uint8_t> bytes(count);
    const std::size_t read = std::fread(bytes.data(), 1, count, in.get());
    // A short read without the error flag is end of file, so the vector is shrunk to what was
    // read. A count of 0 gives an empty vector.
    if (read < count && std::ferror(in.get()))
        return failure(ErrorKind::FileError, "cannot read " + shown + ": " + systemReason(errno), about);
    bytes.resize(read);
    return bytes;
}

} // namespace kdm::operations
