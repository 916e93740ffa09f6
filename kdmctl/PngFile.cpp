/*
 * Encodes a frame of blue-green-red pixels as PNG in memory with stb_image_write, then hands the
 * bytes to writeWholeFile. The input is checked first, its channels are swapped to red-green-blue,
 * and it is encoded through a callback that appends to a vector. The file is touched only after
 * all of this, so a refused or unencodable frame leaves it as it was.
 */
#include "PngFile.h"

#include "operations/Files.h"

#include <vector>

// stb's encoder compiled here, its functions private to this file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace kdmctl {

kdm::sequence::Outcome<kdm::sequence::Done> writePng(const std::filesystem::path &file, int width, int height,
                                                     std::span<const std::uint8_t> bgr)
{
    // Multiplied in size_t, not int: 640 × 480 needs at least 921,600 bytes, and bytes beyond
    // width × height × 3 are ignored.
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (width <= 0 || height <= 0 || bgr.size() < pixels * 3)
        return kdm::sequence::failure(kdm::sequence::ErrorKind::Refused, "no frame to write to " + kdm::operations::displayedPath(file));
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        // Red and blue swap places; green stays in the middle.
        rgb[pixel * 3] = bgr[pixel * 3 + 2];
        rgb[pixel * 3 + 1] = bgr[pixel * 3 + 1];
        rgb[pixel * 3 + 2] = bgr[pixel * 3];
    }
    std::vector<std::uint8_t> encoded;
    // stb may call this several times; each chunk is appended after the last.
    const auto append = [](void *context, void *data, int size) {
        const auto *bytes = static_cast<const std::uint8_t *>(data);
        static_cast<std::vector<std::uint8_t> *>(context)->insert(
            static_cast<std::vector<std::uint8_t> *>(context)->end(), bytes, bytes + size);
    };
    // Three components per pixel and a row stride of width × 3: rows are packed, with no padding.
    if (!stbi_write_png_to_func(append, &encoded, width, height, 3, rgb.data(), width * 3))
        return kdm::sequence::failure(kdm::sequence::ErrorKind::FileError,
                                      "cannot write " + kdm::operations::displayedPath(file) +
                                          ": the frame could not be encoded",
                                      kdm::sequence::Subject::ofOutput(kdm::operations::displayedPath(file)));
    return kdm::operations::writeWholeFile(file, {encoded});
}

} // namespace kdmctl
