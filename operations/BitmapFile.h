// Captured frames as 24-bit uncompressed Windows bitmaps, without the window.
//
// The file is the 14-byte file header, the 40-byte info header and the
// FrameBuffer unchanged: the height is stored negative, so the first row in
// the file is the top row, and FrameBuffer rows (blue, green, red, a multiple
// of 4 bytes long) are already bitmap rows.
#pragma once

#include "sequence/Outcome.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace kdm::operations {

inline constexpr std::size_t BitmapHeaderBytes = 54;
inline constexpr std::int32_t BitmapPixelsPerMetre = 3780; // 96 dots per inch

// The two headers of a width x height frame.
std::array<std::uint8_t, BitmapHeaderBytes> bitmapHeader(std::int32_t width, std::int32_t height);

// The chosen path with its file name ending in ".bmp": everything from the
// last "." of the file name on is replaced, or ".bmp" is appended when the
// file name has no ".". A "." in a folder name is never touched.
std::filesystem::path withBitmapExtension(const std::filesystem::path &chosen);

// Writes the frame to `file` whole (see writeWholeFile): a failure leaves
// neither a truncated file nor a damaged earlier file of that name behind.
// Refused, with nothing written, when frameBuffer does not hold width x
// height x 3 bytes; a FileError with the system's reason when it cannot be
// written.
[[nodiscard]] sequence::Outcome<sequence::Done> WriteBitmapFile(const std::filesystem::path &file, std::int32_t width,
                                                                std::int32_t height,
                                                                std::span<const std::uint8_t> frameBuffer);

} // namespace kdm::operations
