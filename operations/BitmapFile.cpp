/*
 * Builds the 54-byte header of a 24-bit, top-down, uncompressed bitmap and writes it together with
 * a caller's frame buffer through writeWholeFile. HeaderWriter fills the header array in the order
 * its calls are chained, and bitmapHeader derives the file size from width x height x 3.
 * WriteBitmapFile checks the buffer size before anything is written. withBitmapExtension only
 * reshapes a path and touches no file.
 */
#include "BitmapFile.h"

#include "Files.h"

namespace kdm::operations {

namespace {

constexpr std::uint32_t FileHeaderBytes = 14;
constexpr std::uint32_t InfoHeaderBytes = 40;

class HeaderWriter {
public:
    explicit HeaderWriter(std::array<std::uint8_t, BitmapHeaderBytes> &bytes) : m_bytes(bytes) {}

    // Every field is written least significant byte first, so u32(54) puts 36 00 00 00 into the
    // array.
    HeaderWriter &u16(std::uint32_t value) { return put(value, 2); }
    HeaderWriter &u32(std::uint32_t value) { return put(value, 4); }
    HeaderWriter &s32(std::int32_t value) { return put(static_cast<std::uint32_t>(value), 4); }

private:
    HeaderWriter &put(std::uint32_t value, int bytes)
    {
        // m_offset carries over from call to call, so each chained call continues where the
        // previous one stopped.
        for (int i = 0; i < bytes; ++i)
            m_bytes[m_offset++] = static_cast<std::uint8_t>(value >> (8 * i));
        return *this;
    }

    std::array<std::uint8_t, BitmapHeaderBytes> &m_bytes;
    std::size_t m_offset = 0;
};

} // namespace

std::array<std::uint8_t, BitmapHeaderBytes> bitmapHeader(std::int32_t width, std::int32_t height)
{
    const auto pixelBytes = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 3;
    std::array<std::uint8_t, BitmapHeaderBytes> bytes{};
    // The chained fields add up to 14 bytes of file header and 40 of info header, filling all 54.
    // 'B' | 'M' << 8 puts 'B' first. For 640 x 480 the pixel data is 921600 bytes and the file
    // size is 921654.
    HeaderWriter(bytes)
        .u16('B' | ('M' << 8))
        .u32(pixelBytes + BitmapHeaderBytes) // file size
        .u16(0)
        .u16(0)
        .u32(BitmapHeaderBytes) // offset of the pixel data
        .u32(InfoHeaderBytes)
        .s32(width)
        .s32(-height) // negative: rows from the top
        .u16(1)       // planes
        .u16(24)      // bits per pixel
        .u32(0)       // no compression
        .u32(0)       // image size, may be 0 when uncompressed
        .s32(BitmapPixelsPerMetre)
        .s32(BitmapPixelsPerMetre)
        .u32(0)  // colours used
        .u32(0); // important colours
    static_assert(FileHeaderBytes + InfoHeaderBytes == BitmapHeaderBytes);
    return bytes;
}

std::filesystem::path withBitmapExtension(const std::filesystem::path &chosen)
{
    // Only the file name is searched, so "scan.v2.png" becomes "scan.v2.bmp" and "scan" becomes
    // "scan.bmp".
    auto name = chosen.filename().native();
    if (const auto dot = name.rfind('.'); dot != decltype(name)::npos)
        name.erase(dot);
    std::filesystem::path result = chosen;
    result.replace_filename(std::filesystem::path(name) += ".bmp");
    return result;
}

sequence::Outcome<sequence::Done> WriteBitmapFile(const std::filesystem::path &file, std::int32_t width,
                                                  std::int32_t height, std::span<const std::uint8_t> frameBuffer)
{
    // Negative sizes are turned away before the multiplication converts them to size_t.
    if (width < 0 || height < 0 ||
        frameBuffer.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
        return sequence::failure(sequence::ErrorKind::Refused, "the frame does not hold width x height pixels");
    const auto header = bitmapHeader(width, height);
    return writeWholeFile(file, {header, frameBuffer});
}

} // namespace kdm::operations
